/*
 * Connects AppState to the windows in both directions. Reads convert the current state to Qt types
 * on each call, with nothing cached here; changes come back through one subscription, which
 * announce turns into signals. Setting edits go through write to the coordinator's commit, while
 * quick actions call the coordinator, the state or both. Because a change is signalled only when
 * the state reports it, the methods that act emit nothing themselves.
 */
#include "interface/AppStateBridge.h"

#include <filesystem>

#include "core/characters/CharacterKinds.h"

namespace pellowynd {
namespace {

QString text(const std::string& value) {
  return QString::fromStdString(value);
}

QVariant optionalText(const std::optional<std::string>& value) {
  // An invalid QVariant stands for absence, which keeps it distinct from a text that is present
  // but empty.
  return value ? QVariant(text(*value)) : QVariant();
}

template <typename TimePoint>
QDateTime dateOf(const std::optional<TimePoint>& value) {
  // A default-made QDateTime is invalid, so absence cannot be mistaken for the epoch itself.
  if (!value) return {};
  // The cast drops any fraction of a millisecond: 1500.7 ms after the epoch becomes 1500.
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(value->time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

QVariantMap recordForViews(const CharacterRecord& record) {
  const std::string_view source = storedText(record.source);
  // The keys are the names the views read, so renaming one breaks them without a compile error.
  // The source text is passed with its length because a string_view need not end in a null
  // character.
  return {{"id", text(record.id)},
          {"displayName", text(record.displayName)},
          {"series", text(record.series)},
          {"source", QString::fromUtf8(source.data(), static_cast<qsizetype>(source.size()))},
          {"stickerPath", optionalText(record.stickerPath)},
          {"wallpaperPath", optionalText(record.wallpaperPath)},
          {"attribution", text(record.attribution)}};
}

QVariantList recordsForViews(const std::vector<CharacterRecord>& records) {
  QVariantList list;
  list.reserve(static_cast<qsizetype>(records.size()));
  for (const CharacterRecord& record : records) list.append(recordForViews(record));
  return list;
}

QString accessibilityText(AccessibilityAuthorizationStatus status) {
  switch (status) {
    case AccessibilityAuthorizationStatus::unknown:
      return QStringLiteral("unknown");
    case AccessibilityAuthorizationStatus::authorized:
      return QStringLiteral("authorized");
    case AccessibilityAuthorizationStatus::denied:
      return QStringLiteral("denied");
  }
  // Reached only by a value outside the enum, which then reads as unknown.
  return QStringLiteral("unknown");
}

}  // namespace

AppStateBridge::AppStateBridge(AppState& state, AppCoordinating& coordinator, QObject* parent)
    : QObject(parent), state_(state), coordinator_(coordinator) {
  // The callback captures this, so the subscription is held in a member and must not outlive the
  // bridge.
  subscription_ = state_.subscribe([this](AppStateField field) { announce(field); });
}

// subscription_ is declared last and so is released first, while the references and the QObject
// base still exist.
AppStateBridge::~AppStateBridge() = default;

// Maps one changed field to its own signal, then to the signals of values derived from it. There
// is no default case, so a field added to the enum stays silent until it gets a case here.
void AppStateBridge::announce(AppStateField field) {
  switch (field) {
    case AppStateField::isOverlayVisible:
      emit isOverlayVisibleChanged();
      break;
    case AppStateField::isPaused:
      emit isPausedChanged();
      break;
    case AppStateField::statusText:
      emit statusTextChanged();
      break;
    case AppStateField::activeDesktopApplication:
      emit activeDesktopApplicationChanged();
      break;
    case AppStateField::isTemporarilyHidden:
      emit isTemporarilyHiddenChanged();
      break;
    case AppStateField::accessibilityStatus:
      emit accessibilityStatusChanged();
      break;
    case AppStateField::settings:
      // The selected and the filtered records are announced too, so a single settings change emits
      // three signals.
      emit settingsChanged();
      emit selectedCharacterRecordChanged();
      emit filteredCharacterRecordsChanged();
      break;
    case AppStateField::currentReactionCategory:
      emit currentReactionCategoryChanged();
      break;
    case AppStateField::reactionDeadline:
      emit reactionDeadlineChanged();
      break;
    case AppStateField::isSyncingZAVI:
      emit isSyncingZAVIChanged();
      break;
    case AppStateField::zaviAssetCount:
      emit zaviAssetCountChanged();
      break;
    case AppStateField::zaviSyncError:
      emit zaviSyncErrorChanged();
      break;
    case AppStateField::zaviLastSuccess:
      emit zaviLastSuccessChanged();
      break;
    case AppStateField::zaviSyncPhase:
      emit zaviSyncPhaseChanged();
      break;
    case AppStateField::goalStatusAvailable:
      emit goalStatusAvailableChanged();
      break;
    case AppStateField::goalStatusText:
      emit goalStatusTextChanged();
      break;
    case AppStateField::taskReactionStatusText:
      emit taskReactionStatusTextChanged();
      break;
    case AppStateField::attributionText:
      emit attributionTextChanged();
      break;
    case AppStateField::characterError:
      emit characterErrorChanged();
      break;
    case AppStateField::characterSearch:
      // Searching narrows the filtered list but leaves the selection alone, so only two signals go
      // out.
      emit characterSearchChanged();
      emit filteredCharacterRecordsChanged();
      break;
    case AppStateField::characterRecords:
      // New records can alter both the selected record and the filtered list, even when settings
      // and search text stay the same.
      emit characterRecordsChanged();
      emit selectedCharacterRecordChanged();
      emit filteredCharacterRecordsChanged();
      break;
    case AppStateField::desktopIntegrationStatusText:
      emit desktopIntegrationStatusTextChanged();
      break;
    case AppStateField::desktopIntegrationAction:
      emit desktopIntegrationActionChanged();
      break;
  }
}

bool AppStateBridge::isOverlayVisible() const {
  return state_.isOverlayVisible();
}
bool AppStateBridge::isPaused() const {
  return state_.isPaused();
}
QString AppStateBridge::statusText() const {
  return text(state_.statusText());
}

QString AppStateBridge::activeDesktopApplication() const {
  const auto& application = state_.activeDesktopApplication();
  // The property is a plain string, so no application reads as an empty text and not as null.
  if (!application) return {};
  // Every application but the one tested gets the second text; a further enumerator would need its
  // own branch.
  return *application == TovrelDesktopApplication::codex ? QStringLiteral("codex") : QStringLiteral("claude");
}

bool AppStateBridge::isTemporarilyHidden() const {
  return state_.isTemporarilyHidden();
}
QString AppStateBridge::accessibilityStatus() const {
  return accessibilityText(state_.accessibilityStatus());
}
QVariantMap AppStateBridge::settings() const {
  return settingsForViews(state_.settings());
}
QVariant AppStateBridge::currentReactionCategory() const {
  return optionalText(state_.currentReactionCategory());
}
QDateTime AppStateBridge::reactionDeadline() const {
  return dateOf(state_.reactionDeadline());
}
bool AppStateBridge::isSyncingZAVI() const {
  return state_.isSyncingZAVI();
}
int AppStateBridge::zaviAssetCount() const {
  return static_cast<int>(state_.zaviAssetCount());
}
QVariant AppStateBridge::zaviSyncError() const {
  return optionalText(state_.zaviSyncError());
}
QDateTime AppStateBridge::zaviLastSuccess() const {
  return dateOf(state_.zaviLastSuccess());
}
QVariant AppStateBridge::zaviSyncPhase() const {
  return optionalText(state_.zaviSyncPhase());
}
bool AppStateBridge::goalStatusAvailable() const {
  return state_.goalStatusAvailable();
}
QString AppStateBridge::goalStatusText() const {
  return text(state_.goalStatusText());
}
QString AppStateBridge::taskReactionStatusText() const {
  return text(state_.taskReactionStatusText());
}
QVariant AppStateBridge::attributionText() const {
  return optionalText(state_.attributionText());
}

QVariant AppStateBridge::desktopIntegrationStatusText() const {
  return optionalText(state_.desktopIntegrationStatusText());
}

QVariant AppStateBridge::desktopIntegrationAction() const {
  return optionalText(state_.desktopIntegrationAction());
}

void AppStateBridge::takeDesktopIntegrationAction() {
  state_.takeDesktopIntegrationAction();
}
QVariant AppStateBridge::characterError() const {
  return optionalText(state_.characterError());
}
QString AppStateBridge::characterSearch() const {
  return text(state_.characterSearch());
}
void AppStateBridge::setCharacterSearch(const QString& value) {
  // No signal is emitted here: it follows through announce once the state reports the field.
  state_.setCharacterSearch(value.toStdString());
}
QVariantList AppStateBridge::characterRecords() const {
  return recordsForViews(state_.characterRecords());
}
QString AppStateBridge::activeApplicationName() const {
  return text(state_.activeApplicationName());
}

QVariant AppStateBridge::selectedCharacterRecord() const {
  // The lookup is left to AppState; a missing record becomes null, so views must test for it
  // before reading its keys.
  const auto record = state_.selectedCharacterRecord();
  return record ? QVariant(recordForViews(*record)) : QVariant();
}

QVariantList AppStateBridge::filteredCharacterRecords() const {
  return recordsForViews(state_.filteredCharacterRecords());
}

QString AppStateBridge::version() const {
  return text(state_.releaseDiagnostics().version);
}
QString AppStateBridge::build() const {
  return text(state_.releaseDiagnostics().build);
}
QString AppStateBridge::cloudCompatibilitySummary() const {
  return text(state_.cloudCompatibilitySummary());
}

// Shared path of the five invokable bindings, which differ only in the kind they pass. The kind
// decides which fields are covered and how the value is treated.
bool AppStateBridge::write(SettingsBindingKind kind, const QString& field, const QVariant& value) {
  // Always from the settings published now, so an edit made elsewhere meanwhile survives.
  const auto next = settingsAfterWrite(kind, state_.settings(), field, value);
  // An empty result is a refusal. The log names the field but not the value, and commit is not
  // reached.
  if (!next) {
    qWarning("Settings binding refused the field %s", qPrintable(field));
    return false;
  }
  // The whole settings value is committed, not just the field. True means it was handed to the
  // coordinator, so a control should wait for settingsChanged before showing the new value.
  coordinator_.commit(*next);
  return true;
}

bool AppStateBridge::writeSanitized(const QString& field, const QVariant& value) {
  return write(SettingsBindingKind::sanitized, field, value);
}
bool AppStateBridge::writeDuration(const QString& field, const QVariant& value) {
  return write(SettingsBindingKind::duration, field, value);
}
bool AppStateBridge::writeDirect(const QString& field, const QVariant& value) {
  return write(SettingsBindingKind::direct, field, value);
}
bool AppStateBridge::writeCharacter(const QString& field, const QVariant& value) {
  return write(SettingsBindingKind::character, field, value);
}
bool AppStateBridge::writeCharacterDuration(const QString& field, const QVariant& value) {
  return write(SettingsBindingKind::characterDuration, field, value);
}

void AppStateBridge::nextReaction() {
  coordinator_.nextReaction();
}

void AppStateBridge::hideTemporarily() {
  // The flag goes first, so that the presentation update already finds it set.
  state_.setIsTemporarilyHidden(true);
  coordinator_.updatePresentation(false);
}

void AppStateBridge::togglePause() {
  // Resuming is done step by step here, whereas pausing is left entirely to the coordinator.
  if (state_.isPaused()) {
    state_.setIsPaused(false);
    // Resuming also ends a temporary hide. Both flags are cleared before the observers start and
    // the presentation is updated, so neither runs against the old paused state.
    state_.setIsTemporarilyHidden(false);
    coordinator_.startSignalObservers();
    coordinator_.updatePresentation(false);
  } else {
    coordinator_.pause();
  }
}

void AppStateBridge::syncZAVI() {
  coordinator_.startZAVISync(true);
}

void AppStateBridge::nextFavoriteCharacter() {
  coordinator_.rotateCharacter(true);
}

void AppStateBridge::resetSavedPosition() {
  // Works on a copy, since the published settings change only through a commit. Emptying
  // customPosition leaves the other fields at their current values.
  TovrelSettings copy = state_.settings();
  copy.customPosition.reset();
  coordinator_.commit(copy);
}

void AppStateBridge::resetToDefaults() {
  // Unlike resetSavedPosition, this starts from the defaults and not from the current settings, so
  // no earlier choice is carried over.
  coordinator_.commit(TovrelSettings::defaultValue());
}

void AppStateBridge::selectCharacter(const QString& id) {
  state_.selectCharacter(id.toStdString());
}

void AppStateBridge::importCustomCharacter(const QUrl& file) {
  // Only a local file has a path to import. Any other URL ends here with a character error, and
  // the state's import is never called.
  if (!file.isLocalFile()) {
    reportCharacterImportFailure(QStringLiteral("The chosen file is not on this computer."));
    return;
  }
  // toLocalFile turns the URL into a plain path; passing the URL's own text would leave the scheme
  // in it.
  state_.importCustomCharacter(std::filesystem::path(file.toLocalFile().toStdString()));
}

void AppStateBridge::reportCharacterImportFailure(const QString& description) {
  // Both the file chooser's failure and the refusal of a non-local file pass through here, so they
  // get the same message form. The error is stored in the state, and the windows learn of it
  // through characterErrorChanged.
  state_.setCharacterError(AppState::characterImportErrorMessage(description.toStdString()));
}

}  // namespace pellowynd
