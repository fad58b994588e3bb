#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/characters/CharacterKinds.h"
#include "core/characters/CharacterRecord.h"
#include "core/diagnostics/ReleaseDiagnosticsSnapshot.h"
#include "core/services/AccessibilityAuthorizationStatus.h"
#include "core/services/TovrelDesktopApplication.h"
#include "core/services/VornCatalogError.h"
#include "core/settings/TovrelSettings.h"
#include "core/state/CharacterImportSerializer.h"
#include "core/state/CharacterSearch.h"
#include "core/support/Result.h"

namespace pellowynd {

// The published values of AppState, in declaration order.
enum class AppStateField {
  isOverlayVisible,
  isPaused,
  statusText,
  activeDesktopApplication,
  isTemporarilyHidden,
  accessibilityStatus,
  settings,
  currentReactionCategory,
  reactionDeadline,
  isSyncingZAVI,
  zaviAssetCount,
  zaviSyncError,
  zaviLastSuccess,
  zaviSyncPhase,
  goalStatusAvailable,
  goalStatusText,
  taskReactionStatusText,
  attributionText,
  characterError,
  characterSearch,
  characterRecords,
  desktopIntegrationStatusText,
  desktopIntegrationAction,
};

inline constexpr int kAppStateFieldCount = static_cast<int>(AppStateField::desktopIntegrationAction) + 1;

// Everything the windows show, and the character-library operations they call. Main thread
// only. Each published value has one setter, which stores the value and then tells every
// subscriber which field changed, on every call, also when the value is equal to the old one
// (the views read it again then).
class AppState {
 public:
  using Date = std::chrono::system_clock::time_point;
  using ChangeHandler = std::function<void(AppStateField)>;
  using PersistHook = std::function<void(const TovrelSettings&)>;
  using PreviewResolver = std::function<Result<std::filesystem::path, VornCatalogFailure>(
      const CharacterRecord&, CharacterLayout)>;

  // The first two never change: the build and system the program runs on, and the sentence on
  // whether the local Codex database can supply task signals.
  explicit AppState(ReleaseDiagnosticsSnapshot releaseDiagnostics = {},
                    std::string cloudCompatibilitySummary = {});
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  const ReleaseDiagnosticsSnapshot& releaseDiagnostics() const { return releaseDiagnostics_; }
  const std::string& cloudCompatibilitySummary() const { return cloudCompatibilitySummary_; }

  // Subscribers hear of every assignment after the value is stored. The subscription lasts as
  // long as the returned token is held.
  [[nodiscard]] std::shared_ptr<void> subscribe(ChangeHandler handler);

  bool isOverlayVisible() const { return isOverlayVisible_; }
  void setIsOverlayVisible(bool value);
  bool isPaused() const { return isPaused_; }
  void setIsPaused(bool value);
  const std::string& statusText() const { return statusText_; }
  void setStatusText(std::string value);
  std::optional<TovrelDesktopApplication> activeDesktopApplication() const {
    return activeDesktopApplication_;
  }
  void setActiveDesktopApplication(std::optional<TovrelDesktopApplication> value);
  bool isTemporarilyHidden() const { return isTemporarilyHidden_; }
  void setIsTemporarilyHidden(bool value);
  AccessibilityAuthorizationStatus accessibilityStatus() const { return accessibilityStatus_; }
  void setAccessibilityStatus(AccessibilityAuthorizationStatus value);
  const TovrelSettings& settings() const { return settings_; }
  void setSettings(TovrelSettings value);
  const std::optional<std::string>& currentReactionCategory() const { return currentReactionCategory_; }
  void setCurrentReactionCategory(std::optional<std::string> value);
  std::optional<Date> reactionDeadline() const { return reactionDeadline_; }
  void setReactionDeadline(std::optional<Date> value);
  bool isSyncingZAVI() const { return isSyncingZAVI_; }
  void setIsSyncingZAVI(bool value);
  std::int64_t zaviAssetCount() const { return zaviAssetCount_; }
  void setZaviAssetCount(std::int64_t value);
  const std::optional<std::string>& zaviSyncError() const { return zaviSyncError_; }
  void setZaviSyncError(std::optional<std::string> value);
  std::optional<Date> zaviLastSuccess() const { return zaviLastSuccess_; }
  void setZaviLastSuccess(std::optional<Date> value);
  const std::optional<std::string>& zaviSyncPhase() const { return zaviSyncPhase_; }
  void setZaviSyncPhase(std::optional<std::string> value);
  bool goalStatusAvailable() const { return goalStatusAvailable_; }
  void setGoalStatusAvailable(bool value);
  const std::string& goalStatusText() const { return goalStatusText_; }
  void setGoalStatusText(std::string value);
  const std::string& taskReactionStatusText() const { return taskReactionStatusText_; }
  void setTaskReactionStatusText(std::string value);
  const std::optional<std::string>& attributionText() const { return attributionText_; }
  void setAttributionText(std::optional<std::string> value);
  // Why the desktop's windows cannot be followed (a Wayland session without our compositor
  // helper); none when they can.
  const std::optional<std::string>& desktopIntegrationStatusText() const { return desktopIntegrationStatusText_; }
  void setDesktopIntegrationStatusText(std::optional<std::string> value);
  // What the user can do about it here (a button's words, such as enabling our GNOME Shell
  // extension); none when nothing can be done from the program.
  const std::optional<std::string>& desktopIntegrationAction() const { return desktopIntegrationAction_; }
  void setDesktopIntegrationAction(std::optional<std::string> value);
  // The user took that action: the hook does it (in the tray program), or takes it there (in
  // the window program).
  void takeDesktopIntegrationAction() {
    if (onDesktopIntegrationAction) onDesktopIntegrationAction();
  }
  const std::optional<std::string>& characterError() const { return characterError_; }
  void setCharacterError(std::optional<std::string> value);
  const std::string& characterSearch() const { return characterSearch_; }
  void setCharacterSearch(std::string value);
  const std::vector<CharacterRecord>& characterRecords() const { return characterRecords_; }
  void setCharacterRecords(std::vector<CharacterRecord> value);

  // Hooks the composition root installs before the coordinator starts.
  PersistHook persistCharacterSettings = [](const TovrelSettings&) {};
  std::shared_ptr<CharacterImportSerializer> characterImporter;
  PreviewResolver resolveCharacterPreview;
  // In the window program, imports run in the tray program: this takes the picked file there
  // in place of the importer.
  std::function<void(const std::filesystem::path&)> forwardCharacterImport;
  std::function<void()> onDesktopIntegrationAction;
  std::int64_t characterImportGeneration() const { return characterImportGeneration_; }

  // "Codex", "Claude" or "No supported app".
  std::string activeApplicationName() const;
  // The records that pass the settings' source filter and the search text, in stored order.
  std::vector<CharacterRecord> filteredCharacterRecords() const;
  // The same as positions in characterRecords(), so a list view can update rows in place.
  std::vector<std::size_t> filteredCharacterIndices() const;
  // The record whose id is the settings' selected id, if there is one.
  std::optional<CharacterRecord> selectedCharacterRecord() const;

  // Imports the picked image as a custom character named after the file. Only the latest
  // import's outcome is shown and selected; every successful one joins the records.
  void importCustomCharacter(const std::filesystem::path& file);
  void applyCharacterImportResult(const CharacterImportResult& result);
  // Hands the settings with this character selected (and the character settings clamped) to
  // the persistence hook; the settings themselves change when the commit publishes them.
  void selectCharacter(const std::string& id);

  // The user text of a failed import.
  static std::string characterImportErrorMessage(const VornCatalogFailure& failure);
  // The same for a failure described by the platform (the file chooser's).
  static std::string characterImportErrorMessage(std::string_view failureDescription);

 private:
  template <typename T, typename V>
  void assign(T& field, V&& value, AppStateField which);
  void announce(AppStateField field);
  bool hasRecord(const std::string& id) const;

  const ReleaseDiagnosticsSnapshot releaseDiagnostics_;
  const std::string cloudCompatibilitySummary_;
  bool isOverlayVisible_ = false;
  bool isPaused_ = false;
  std::string statusText_ = "Waiting for Codex or Claude";
  std::optional<TovrelDesktopApplication> activeDesktopApplication_;
  bool isTemporarilyHidden_ = false;
  AccessibilityAuthorizationStatus accessibilityStatus_ = AccessibilityAuthorizationStatus::unknown;
  TovrelSettings settings_;
  std::optional<std::string> currentReactionCategory_;
  std::optional<Date> reactionDeadline_;
  bool isSyncingZAVI_ = false;
  std::int64_t zaviAssetCount_ = 0;
  std::optional<std::string> zaviSyncError_;
  std::optional<Date> zaviLastSuccess_;
  std::optional<std::string> zaviSyncPhase_;
  bool goalStatusAvailable_ = false;
  std::string goalStatusText_ = "Goal reactions inactive";
  std::string taskReactionStatusText_ = "Task reactions inactive";
  std::optional<std::string> attributionText_;
  std::optional<std::string> desktopIntegrationStatusText_;
  std::optional<std::string> desktopIntegrationAction_;
  std::optional<std::string> characterError_;
  std::string characterSearch_;
  std::vector<CharacterRecord> characterRecords_;
  std::vector<FoldedCharacterTexts> foldedCharacterTexts_;  // one per record, in the same order
  std::int64_t characterImportGeneration_ = 0;

  std::vector<std::weak_ptr<ChangeHandler>> subscribers_;
  // Held weakly by an import in flight, which does nothing once the state is gone.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace pellowynd
