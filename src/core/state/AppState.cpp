/*
 * Holds observable application state and tells subscribers which field changed. Each setter goes
 * through assign, which stores the value and then calls announce. The character records have a
 * parallel list of folded search texts, matched by index, so setCharacterRecords replaces both
 * together. An image import runs through characterImporter; a successful result joins the records,
 * and the latest import also sets the error or selects the new character. A selection is handed to
 * persistCharacterSettings as a changed copy of the settings.
 */
#include "core/state/AppState.h"

#include <algorithm>
#include <utility>

#include "core/state/CharacterSearch.h"
#include "core/support/TextNormalization.h"

namespace pellowynd {

AppState::AppState(ReleaseDiagnosticsSnapshot releaseDiagnostics, std::string cloudCompatibilitySummary)
    : releaseDiagnostics_(std::move(releaseDiagnostics)),
      cloudCompatibilitySummary_(std::move(cloudCompatibilitySummary)),
      settings_(TovrelSettings::defaultValue()) {}

// The returned pointer is the subscription: the list keeps just a weak reference, so the handler
// lives as long as the caller holds the pointer, and discarding it unsubscribes at once.
std::shared_ptr<void> AppState::subscribe(ChangeHandler handler) {
  auto entry = std::make_shared<ChangeHandler>(std::move(handler));
  subscribers_.push_back(entry);
  return entry;
}

// A handler that joins during the walk is not in the copy and misses this change; one released
// before its turn fails to lock and is skipped. The lock also keeps a handler alive through its
// own call, even if it drops its subscription there.
void AppState::announce(AppStateField field) {
  const auto current = subscribers_;  // a handler may subscribe or unsubscribe while we walk
  for (const auto& weak : current) {
    if (const auto handler = weak.lock()) (*handler)(field);
  }
  std::erase_if(subscribers_, [](const auto& weak) { return weak.expired(); });
}

// The value is stored first, so handlers read the new one. Equal values are announced too, so a
// handler that unconditionally sets the very field it was called for would recurse without end.
template <typename T, typename V>
void AppState::assign(T& field, V&& value, AppStateField which) {
  field = std::forward<V>(value);
  announce(which);
}

void AppState::setIsOverlayVisible(bool value) {
  assign(isOverlayVisible_, value, AppStateField::isOverlayVisible);
}
void AppState::setIsPaused(bool value) {
  assign(isPaused_, value, AppStateField::isPaused);
}
void AppState::setStatusText(std::string value) {
  assign(statusText_, std::move(value), AppStateField::statusText);
}
void AppState::setActiveDesktopApplication(std::optional<TovrelDesktopApplication> value) {
  assign(activeDesktopApplication_, value, AppStateField::activeDesktopApplication);
}
void AppState::setIsTemporarilyHidden(bool value) {
  assign(isTemporarilyHidden_, value, AppStateField::isTemporarilyHidden);
}
void AppState::setAccessibilityStatus(AccessibilityAuthorizationStatus value) {
  assign(accessibilityStatus_, value, AppStateField::accessibilityStatus);
}
void AppState::setSettings(TovrelSettings value) {
  assign(settings_, std::move(value), AppStateField::settings);
}
void AppState::setCurrentReactionCategory(std::optional<std::string> value) {
  assign(currentReactionCategory_, std::move(value), AppStateField::currentReactionCategory);
}
void AppState::setReactionDeadline(std::optional<Date> value) {
  assign(reactionDeadline_, value, AppStateField::reactionDeadline);
}
void AppState::setIsSyncingZAVI(bool value) {
  assign(isSyncingZAVI_, value, AppStateField::isSyncingZAVI);
}
void AppState::setZaviAssetCount(std::int64_t value) {
  assign(zaviAssetCount_, value, AppStateField::zaviAssetCount);
}
void AppState::setZaviSyncError(std::optional<std::string> value) {
  assign(zaviSyncError_, std::move(value), AppStateField::zaviSyncError);
}
void AppState::setZaviLastSuccess(std::optional<Date> value) {
  assign(zaviLastSuccess_, value, AppStateField::zaviLastSuccess);
}
void AppState::setZaviSyncPhase(std::optional<std::string> value) {
  assign(zaviSyncPhase_, std::move(value), AppStateField::zaviSyncPhase);
}
void AppState::setGoalStatusAvailable(bool value) {
  assign(goalStatusAvailable_, value, AppStateField::goalStatusAvailable);
}
void AppState::setGoalStatusText(std::string value) {
  assign(goalStatusText_, std::move(value), AppStateField::goalStatusText);
}
void AppState::setTaskReactionStatusText(std::string value) {
  assign(taskReactionStatusText_, std::move(value), AppStateField::taskReactionStatusText);
}
void AppState::setAttributionText(std::optional<std::string> value) {
  assign(attributionText_, std::move(value), AppStateField::attributionText);
}
void AppState::setDesktopIntegrationStatusText(std::optional<std::string> value) {
  assign(desktopIntegrationStatusText_, std::move(value), AppStateField::desktopIntegrationStatusText);
}
void AppState::setDesktopIntegrationAction(std::optional<std::string> value) {
  assign(desktopIntegrationAction_, std::move(value), AppStateField::desktopIntegrationAction);
}
void AppState::setCharacterError(std::optional<std::string> value) {
  assign(characterError_, std::move(value), AppStateField::characterError);
}
void AppState::setCharacterSearch(std::string value) {
  assign(characterSearch_, std::move(value), AppStateField::characterSearch);
}
// The folded texts are built before the records are assigned because assign calls handlers, which
// may ask for filteredCharacterIndices; that method reads both lists by the same index and needs
// them equally long.
void AppState::setCharacterRecords(std::vector<CharacterRecord> value) {
  foldedCharacterTexts_.clear();
  foldedCharacterTexts_.reserve(value.size());
  for (const CharacterRecord& record : value) foldedCharacterTexts_.emplace_back(record);
  assign(characterRecords_, std::move(value), AppStateField::characterRecords);
}

std::string AppState::activeApplicationName() const {
  if (!activeDesktopApplication_) return "No supported app";
  switch (*activeDesktopApplication_) {
    case TovrelDesktopApplication::codex:
      return "Codex";
    case TovrelDesktopApplication::claude:
      return "Claude";
  }
  return "No supported app";
}

std::vector<CharacterRecord> AppState::filteredCharacterRecords() const {
  std::vector<CharacterRecord> kept;
  for (const std::size_t index : filteredCharacterIndices()) kept.push_back(characterRecords_[index]);
  return kept;
}

// The results are positions in characterRecords_, in ascending order, and go stale when
// setCharacterRecords replaces the list.
std::vector<std::size_t> AppState::filteredCharacterIndices() const {
  const std::string query = foldedForSearch(trimmedWhitespace(characterSearch_));
  const CharacterSourceFilter filter = settings_.character.sourceFilter;
  const auto passesFilter = [filter](const CharacterRecord& record) {
    switch (filter) {
      case CharacterSourceFilter::all:
        return true;
      case CharacterSourceFilter::vorn:
        return record.source == CharacterSource::vorn;
      case CharacterSourceFilter::custom:
        return record.source == CharacterSource::custom;
    }
    return false;
  };
  std::vector<std::size_t> kept;
  for (std::size_t index = 0; index < characterRecords_.size(); ++index) {
    const CharacterRecord& record = characterRecords_[index];
    if (passesFilter(record) && matchesCharacterSearch(foldedCharacterTexts_[index], query))
      kept.push_back(index);
  }
  return kept;
}

// Empty both when nothing is selected and when the selected ID has no record in the list; the
// result does not tell the two apart.
std::optional<CharacterRecord> AppState::selectedCharacterRecord() const {
  const auto& selected = settings_.character.selectedID;
  if (!selected) return std::nullopt;
  const auto found = std::find_if(characterRecords_.begin(), characterRecords_.end(),
                                  [&](const CharacterRecord& record) { return record.id == *selected; });
  if (found == characterRecords_.end()) return std::nullopt;
  return *found;
}

bool AppState::hasRecord(const std::string& id) const {
  return std::any_of(characterRecords_.begin(), characterRecords_.end(),
                     [&](const CharacterRecord& record) { return record.id == id; });
}

// When forwardCharacterImport is set it takes over the whole import and no generation is counted;
// with neither it nor an importer, the call does nothing. The name is the file name without its
// last extension: "mira.v2.png" gives "mira.v2".
void AppState::importCustomCharacter(const std::filesystem::path& file) {
  if (forwardCharacterImport) {
    forwardCharacterImport(file);
    return;
  }
  if (!characterImporter) return;
  const std::int64_t generation = ++characterImportGeneration_;
  const std::string name = file.stem().string();
  characterImporter->importCharacter(
      file, name,
      [this, alive = std::weak_ptr<int>(lifetime_), generation](const CharacterImportResult& result) {
        // The importer may call back after this object is gone; the weak pointer has then expired
        // and no member may be touched.
        if (alive.expired()) return;
        // Every successful import joins the library, even one that a later import superseded.
        if (result.ok() && !hasRecord(result.value().id)) {
          auto records = characterRecords_;
          records.push_back(result.value());
          setCharacterRecords(std::move(records));
        }
        // Say imports 1 and 2 are started and 1 ends last. Its record has joined the list above,
        // but 1 is no longer the current generation, so it changes neither the selection nor the
        // error; had it failed, the failure would be dropped.
        if (characterImportGeneration_ == generation) applyCharacterImportResult(result);
      });
}

void AppState::applyCharacterImportResult(const CharacterImportResult& result) {
  if (!result.ok()) {
    setCharacterError(characterImportErrorMessage(result.error()));
    return;
  }
  const CharacterRecord& record = result.value();
  // After the callback in importCustomCharacter the record is already listed; the check prevents a
  // duplicate there and adds the record for a result that arrives without that step.
  if (!hasRecord(record.id)) {
    auto records = characterRecords_;
    records.push_back(record);
    setCharacterRecords(std::move(records));
  }
  setCharacterError(std::nullopt);
  selectCharacter(record.id);
}

// Changes a copy and hands it on; nothing here assigns settings_. The ID is not checked against
// the records.
void AppState::selectCharacter(const std::string& id) {
  TovrelSettings copy = settings_;
  copy.character.selectedID = id;
  copy.character = copy.character.normalized();
  persistCharacterSettings(copy);
}

// Failures of another kind, and catalog errors that match no case, fall through to the general
// message with the failure's own description.
std::string AppState::characterImportErrorMessage(const VornCatalogFailure& failure) {
  if (failure.kind == VornCatalogFailure::Kind::catalog) {
    switch (failure.catalogError) {
      case VornCatalogError::disallowedURL:
        return "The character image location is not allowed.";
      case VornCatalogError::invalidManifest:
        return "The character catalog is invalid.";
      case VornCatalogError::invalidImage:
        return "The selected file is not a valid image.";
      case VornCatalogError::responseTooLarge:
        return "The selected image is too large.";
      case VornCatalogError::integrityMismatch:
        return "The image failed its integrity check.";
    }
  }
  return characterImportErrorMessage(failure.description());
}

std::string AppState::characterImportErrorMessage(std::string_view failureDescription) {
  return "Unable to import the selected image: " + std::string(failureDescription);
}

}  // namespace pellowynd
