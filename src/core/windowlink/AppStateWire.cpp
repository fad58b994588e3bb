/*
 * Converts AppState to JSON and back, one field at a time or as a whole snapshot.
 * appStateFieldValue() and applyAppStateField() mirror each other: the form one writes for a field
 * is the form the other accepts, so a change to either needs its counterpart. A snapshot runs
 * through the fields by index, names each from a single table and adds the values that AppState
 * takes at construction. Reading is strict: a value of the wrong form is refused, and one refused
 * field rejects the whole snapshot.
 */
#include "core/windowlink/AppStateWire.h"

#include <array>
#include <limits>

namespace pellowynd {
namespace {

using json = nlohmann::json;
using Date = AppState::Date;

// The position in this list is the numeric value of the AppStateField case, so the order must
// follow the enumeration. Too many names do not compile, but too few do, leaving empty names at
// the end.
constexpr std::array<std::string_view, kAppStateFieldCount> kNames = {
    "isOverlayVisible", "isPaused",        "statusText",      "activeDesktopApplication",
    "isTemporarilyHidden", "accessibilityStatus", "settings", "currentReactionCategory",
    "reactionDeadline", "isSyncingZAVI",   "zaviAssetCount",  "zaviSyncError",
    "zaviLastSuccess",  "zaviSyncPhase",   "goalStatusAvailable", "goalStatusText",
    "taskReactionStatusText", "attributionText", "characterError", "characterSearch",
    "characterRecords", "desktopIntegrationStatusText", "desktopIntegrationAction",
};

// Null stands for no text, which keeps it distinct from an empty string.
json optionalText(const std::optional<std::string>& value) {
  return value ? json(*value) : json(nullptr);
}

// Milliseconds since the epoch of Date's clock, as an integer. Finer parts are cut off, so a date
// of 1.5009 s travels as 1500 and does not compare equal to the original when it returns.
json optionalDate(const std::optional<Date>& value) {
  if (!value) return nullptr;
  return std::chrono::duration_cast<std::chrono::milliseconds>(value->time_since_epoch()).count();
}

// The fallback after the switch serves both the unknown case and any value outside the
// enumeration.
std::string_view accessibilityText(AccessibilityAuthorizationStatus status) {
  switch (status) {
    case AccessibilityAuthorizationStatus::authorized:
      return "authorized";
    case AccessibilityAuthorizationStatus::denied:
      return "denied";
    case AccessibilityAuthorizationStatus::unknown:
      break;
  }
  return "unknown";
}

// Searches by the texts accessibilityText() produces, so the spellings exist in one place. A new
// status must join this list as well, or it could be written but not read. Unfamiliar text gives
// none rather than the unknown status.
std::optional<AccessibilityAuthorizationStatus> accessibilityFromText(std::string_view text) {
  for (auto status : {AccessibilityAuthorizationStatus::unknown, AccessibilityAuthorizationStatus::authorized,
                      AccessibilityAuthorizationStatus::denied})
    if (accessibilityText(status) == text) return status;
  return std::nullopt;
}

// Each reader gives none for a value of the wrong form; the outer optional is "well formed".
std::optional<std::optional<std::string>> readOptionalText(const json& value) {
  // Null yields a filled outer optional around an empty inner one, which tells the caller to clear
  // the field. A number, by contrast, leaves the outer one empty and the field is refused.
  if (value.is_null()) return std::optional<std::string>();
  if (value.is_string()) return std::optional<std::string>(value.get<std::string>());
  return std::nullopt;
}

std::optional<std::optional<Date>> readOptionalDate(const json& value) {
  if (value.is_null()) return std::optional<Date>();
  // Only integers pass: 1500 is a date, 1500.0 is not.
  if (!value.is_number_integer()) return std::nullopt;
  return std::optional<Date>(Date(std::chrono::duration_cast<Date::duration>(
      std::chrono::milliseconds(value.get<std::int64_t>()))));
}

}  // namespace

std::string_view appStateFieldName(AppStateField field) {
  return kNames[static_cast<std::size_t>(field)];
}

// Exact, case-sensitive search; a name outside the table gives none.
std::optional<AppStateField> appStateFieldFromName(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<AppStateField>(i);
  return std::nullopt;
}

// Reads the state without changing it. Optional values without content become null, which the
// matching case of applyAppStateField() takes as "clear this".
json appStateFieldValue(const AppState& state, AppStateField field) {
  switch (field) {
    case AppStateField::isOverlayVisible:
      return state.isOverlayVisible();
    case AppStateField::isPaused:
      return state.isPaused();
    case AppStateField::statusText:
      return state.statusText();
    case AppStateField::activeDesktopApplication: {
      const auto application = state.activeDesktopApplication();
      return application ? json(std::string(rawValue(*application))) : json(nullptr);
    }
    case AppStateField::isTemporarilyHidden:
      return state.isTemporarilyHidden();
    case AppStateField::accessibilityStatus:
      return std::string(accessibilityText(state.accessibilityStatus()));
    case AppStateField::settings: {
      auto document = state.settings().toJson();
      // Null here does not mean "no settings": applyAppStateField() wants an object, so a snapshot
      // taken in this condition is rejected when read.
      if (!document.ok()) return nullptr;
      return json::parse(document.value().dump());
    }
    case AppStateField::currentReactionCategory:
      return optionalText(state.currentReactionCategory());
    case AppStateField::reactionDeadline:
      return optionalDate(state.reactionDeadline());
    case AppStateField::isSyncingZAVI:
      return state.isSyncingZAVI();
    case AppStateField::zaviAssetCount:
      return state.zaviAssetCount();
    case AppStateField::zaviSyncError:
      return optionalText(state.zaviSyncError());
    case AppStateField::zaviLastSuccess:
      return optionalDate(state.zaviLastSuccess());
    case AppStateField::zaviSyncPhase:
      return optionalText(state.zaviSyncPhase());
    case AppStateField::goalStatusAvailable:
      return state.goalStatusAvailable();
    case AppStateField::goalStatusText:
      return state.goalStatusText();
    case AppStateField::taskReactionStatusText:
      return state.taskReactionStatusText();
    case AppStateField::attributionText:
      return optionalText(state.attributionText());
    case AppStateField::characterError:
      return optionalText(state.characterError());
    case AppStateField::desktopIntegrationStatusText:
      return optionalText(state.desktopIntegrationStatusText());
    case AppStateField::desktopIntegrationAction:
      return optionalText(state.desktopIntegrationAction());
    case AppStateField::characterSearch:
      return state.characterSearch();
    case AppStateField::characterRecords: {
      json records = json::array();
      // Invalid UTF-8 in a record becomes U+FFFD instead of making dump() throw, so one damaged
      // text does not cost the whole list.
      for (const CharacterRecord& record : state.characterRecords())
        records.push_back(json::parse(record.toJson().dump(-1, ' ', false, json::error_handler_t::replace)));
      return records;
    }
  }
  // Reached only by a value that matches no case, since each case returns.
  return nullptr;
}

// Returns whether the value was accepted. Every case checks the form, and decodes where needed,
// before it calls a setter, so a refused value leaves the state as it was.
bool applyAppStateField(AppState& state, AppStateField field, const json& value) {
  switch (field) {
    case AppStateField::isOverlayVisible:
      if (!value.is_boolean()) return false;
      state.setIsOverlayVisible(value.get<bool>());
      return true;
    case AppStateField::isPaused:
      if (!value.is_boolean()) return false;
      state.setIsPaused(value.get<bool>());
      return true;
    case AppStateField::statusText:
      if (!value.is_string()) return false;
      state.setStatusText(value.get<std::string>());
      return true;
    case AppStateField::activeDesktopApplication: {
      // Null clears the application, whereas a string that names no known application is refused,
      // not treated as null.
      if (value.is_null()) {
        state.setActiveDesktopApplication(std::nullopt);
        return true;
      }
      if (!value.is_string()) return false;
      const auto application = tovrelDesktopApplicationFromRawValue(value.get<std::string>());
      if (!application) return false;
      state.setActiveDesktopApplication(application);
      return true;
    }
    case AppStateField::isTemporarilyHidden:
      if (!value.is_boolean()) return false;
      state.setIsTemporarilyHidden(value.get<bool>());
      return true;
    case AppStateField::accessibilityStatus: {
      if (!value.is_string()) return false;
      const auto status = accessibilityFromText(value.get<std::string>());
      if (!status) return false;
      state.setAccessibilityStatus(*status);
      return true;
    }
    case AppStateField::settings: {
      if (!value.is_object()) return false;
      auto settings = TovrelSettings::fromJson(value);
      // The object form alone is not enough; the settings must also decode before they replace the
      // present ones.
      if (!settings.ok()) return false;
      state.setSettings(std::move(settings).value());
      return true;
    }
    // These fields share one form, text or null. `field` equals just one of the cases, so a single
    // setter runs and the text is moved from once.
    case AppStateField::currentReactionCategory:
    case AppStateField::zaviSyncError:
    case AppStateField::zaviSyncPhase:
    case AppStateField::attributionText:
    case AppStateField::characterError:
    case AppStateField::desktopIntegrationStatusText:
    case AppStateField::desktopIntegrationAction: {
      auto text = readOptionalText(value);
      if (!text) return false;
      if (field == AppStateField::currentReactionCategory) state.setCurrentReactionCategory(std::move(*text));
      if (field == AppStateField::zaviSyncError) state.setZaviSyncError(std::move(*text));
      if (field == AppStateField::zaviSyncPhase) state.setZaviSyncPhase(std::move(*text));
      if (field == AppStateField::attributionText) state.setAttributionText(std::move(*text));
      if (field == AppStateField::characterError) state.setCharacterError(std::move(*text));
      if (field == AppStateField::desktopIntegrationStatusText)
        state.setDesktopIntegrationStatusText(std::move(*text));
      if (field == AppStateField::desktopIntegrationAction) state.setDesktopIntegrationAction(std::move(*text));
      return true;
    }
    // Both dates accept null, which clears them.
    case AppStateField::reactionDeadline:
    case AppStateField::zaviLastSuccess: {
      const auto date = readOptionalDate(value);
      if (!date) return false;
      if (field == AppStateField::reactionDeadline) state.setReactionDeadline(*date);
      if (field == AppStateField::zaviLastSuccess) state.setZaviLastSuccess(*date);
      return true;
    }
    case AppStateField::isSyncingZAVI:
      if (!value.is_boolean()) return false;
      state.setIsSyncingZAVI(value.get<bool>());
      return true;
    case AppStateField::zaviAssetCount:
      // A count must be written as an integer; 3.0 is refused.
      if (!value.is_number_integer()) return false;
      state.setZaviAssetCount(value.get<std::int64_t>());
      return true;
    case AppStateField::goalStatusAvailable:
      if (!value.is_boolean()) return false;
      state.setGoalStatusAvailable(value.get<bool>());
      return true;
    case AppStateField::goalStatusText:
    case AppStateField::taskReactionStatusText:
    case AppStateField::characterSearch:
      if (!value.is_string()) return false;
      if (field == AppStateField::goalStatusText) state.setGoalStatusText(value.get<std::string>());
      if (field == AppStateField::taskReactionStatusText) state.setTaskReactionStatusText(value.get<std::string>());
      if (field == AppStateField::characterSearch) state.setCharacterSearch(value.get<std::string>());
      return true;
    case AppStateField::characterRecords: {
      if (!value.is_array()) return false;
      // The list is replaced as a whole or, when decoding fails, left alone.
      auto records = decodeCharacterRecords(value);
      if (!records.ok()) return false;
      state.setCharacterRecords(std::move(records).value());
      return true;
    }
  }
  return false;
}

// Builds the document that appStateFromSnapshot() reads. Version, build and summary stand beside
// "fields" because they are constructor arguments there, not fields with a setter.
json appStateSnapshot(const AppState& state) {
  json fields = json::object();
  for (int i = 0; i < kAppStateFieldCount; ++i) {
    // Counting up relies on the cases being numbered from 0 without gaps.
    const auto field = static_cast<AppStateField>(i);
    fields[std::string(appStateFieldName(field))] = appStateFieldValue(state, field);
  }
  // Pairs that begin with a string make nlohmann::json build an object here, not an array of
  // arrays.
  return {{"version", state.releaseDiagnostics().version},
          {"build", state.releaseDiagnostics().build},
          {"cloudCompatibilitySummary", state.cloudCompatibilitySummary()},
          {"fields", std::move(fields)}};
}

// Gives a complete state or nullptr, never one that is partly filled. The outer structure is
// checked first, then the state is built and its fields applied in enumeration order, whatever
// their order in the document.
std::unique_ptr<AppState> appStateFromSnapshot(const json& snapshot) {
  if (!snapshot.is_object()) return nullptr;
  for (const char* key : {"version", "build", "cloudCompatibilitySummary"}) {
    const auto found = snapshot.find(key);
    if (found == snapshot.end() || !found->is_string()) return nullptr;
  }
  const auto fields = snapshot.find("fields");
  if (fields == snapshot.end() || !fields->is_object()) return nullptr;
  ReleaseDiagnosticsSnapshot release;
  // operator[] on a const json needs the key to exist, which the loop above has established for
  // all three.
  release.version = snapshot["version"].get<std::string>();
  release.build = snapshot["build"].get<std::string>();
  auto state = std::make_unique<AppState>(std::move(release), snapshot["cloudCompatibilitySummary"].get<std::string>());
  for (int i = 0; i < kAppStateFieldCount; ++i) {
    const auto field = static_cast<AppStateField>(i);
    const auto value = fields->find(std::string(appStateFieldName(field)));
    // A missing field counts as a failure, just like a refused one, so a snapshot from a sender
    // that knows one field fewer gives nullptr. Names outside the table are not looked at, so
    // extra fields do no harm.
    if (value == fields->end() || !applyAppStateField(*state, field, *value)) return nullptr;
  }
  return state;
}

}  // namespace pellowynd
