#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

#include "core/coordinator/AppCoordinating.h"
#include "core/state/AppState.h"
#include "interface/SettingsBindings.h"

namespace pellowynd {

// The one QObject through which the windows see AppState and act on the coordinator. Each
// published value of AppState is a property whose NOTIFY signal is emitted after the value is
// stored, on every assignment (also of an equal value). Optional texts read as null when absent,
// optional dates as an invalid date, the desktop app and the statuses as their stored texts.
//
// Settings are never edited here: a control writes one field through one of the five bindings,
// which copy the current settings, write the field, normalise or clamp as the binding says and
// commit the copy through the coordinator. The new value shows once the coordinator publishes it.
// Main thread only.
class AppStateBridge : public QObject {
  Q_OBJECT
  // Published values of AppState.
  Q_PROPERTY(bool isOverlayVisible READ isOverlayVisible NOTIFY isOverlayVisibleChanged)
  Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)
  Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
  Q_PROPERTY(
      QString activeDesktopApplication READ activeDesktopApplication NOTIFY activeDesktopApplicationChanged)
  Q_PROPERTY(bool isTemporarilyHidden READ isTemporarilyHidden NOTIFY isTemporarilyHiddenChanged)
  Q_PROPERTY(QString accessibilityStatus READ accessibilityStatus NOTIFY accessibilityStatusChanged)
  Q_PROPERTY(QVariantMap settings READ settings NOTIFY settingsChanged)
  Q_PROPERTY(
      QVariant currentReactionCategory READ currentReactionCategory NOTIFY currentReactionCategoryChanged)
  Q_PROPERTY(QDateTime reactionDeadline READ reactionDeadline NOTIFY reactionDeadlineChanged)
  Q_PROPERTY(bool isSyncingZAVI READ isSyncingZAVI NOTIFY isSyncingZAVIChanged)
  Q_PROPERTY(int zaviAssetCount READ zaviAssetCount NOTIFY zaviAssetCountChanged)
  Q_PROPERTY(QVariant zaviSyncError READ zaviSyncError NOTIFY zaviSyncErrorChanged)
  Q_PROPERTY(QDateTime zaviLastSuccess READ zaviLastSuccess NOTIFY zaviLastSuccessChanged)
  Q_PROPERTY(QVariant zaviSyncPhase READ zaviSyncPhase NOTIFY zaviSyncPhaseChanged)
  Q_PROPERTY(bool goalStatusAvailable READ goalStatusAvailable NOTIFY goalStatusAvailableChanged)
  Q_PROPERTY(QString goalStatusText READ goalStatusText NOTIFY goalStatusTextChanged)
  Q_PROPERTY(QString taskReactionStatusText READ taskReactionStatusText NOTIFY taskReactionStatusTextChanged)
  Q_PROPERTY(QVariant attributionText READ attributionText NOTIFY attributionTextChanged)
  Q_PROPERTY(QVariant desktopIntegrationStatusText READ desktopIntegrationStatusText NOTIFY
                 desktopIntegrationStatusTextChanged)
  Q_PROPERTY(QVariant desktopIntegrationAction READ desktopIntegrationAction NOTIFY desktopIntegrationActionChanged)
  Q_PROPERTY(QVariant characterError READ characterError NOTIFY characterErrorChanged)
  Q_PROPERTY(
      QString characterSearch READ characterSearch WRITE setCharacterSearch NOTIFY characterSearchChanged)
  Q_PROPERTY(QVariantList characterRecords READ characterRecords NOTIFY characterRecordsChanged)
  // Derived from the published values; announced whenever one of their sources is.
  Q_PROPERTY(QString activeApplicationName READ activeApplicationName NOTIFY activeDesktopApplicationChanged)
  Q_PROPERTY(
      QVariant selectedCharacterRecord READ selectedCharacterRecord NOTIFY selectedCharacterRecordChanged)
  Q_PROPERTY(QVariantList filteredCharacterRecords READ filteredCharacterRecords NOTIFY
                 filteredCharacterRecordsChanged)
  // Fixed when AppState was made.
  Q_PROPERTY(QString version READ version CONSTANT)
  Q_PROPERTY(QString build READ build CONSTANT)
  Q_PROPERTY(QString cloudCompatibilitySummary READ cloudCompatibilitySummary CONSTANT)

 public:
  AppStateBridge(AppState& state, AppCoordinating& coordinator, QObject* parent = nullptr);
  ~AppStateBridge() override;

  bool isOverlayVisible() const;
  bool isPaused() const;
  QString statusText() const;
  QString activeDesktopApplication() const;
  bool isTemporarilyHidden() const;
  QString accessibilityStatus() const;
  QVariantMap settings() const;
  QVariant currentReactionCategory() const;
  QDateTime reactionDeadline() const;
  bool isSyncingZAVI() const;
  int zaviAssetCount() const;
  QVariant zaviSyncError() const;
  QDateTime zaviLastSuccess() const;
  QVariant zaviSyncPhase() const;
  bool goalStatusAvailable() const;
  QString goalStatusText() const;
  QString taskReactionStatusText() const;
  QVariant attributionText() const;
  QVariant desktopIntegrationStatusText() const;
  QVariant desktopIntegrationAction() const;
  QVariant characterError() const;
  QString characterSearch() const;
  void setCharacterSearch(const QString& text);
  QVariantList characterRecords() const;
  QString activeApplicationName() const;
  QVariant selectedCharacterRecord() const;
  QVariantList filteredCharacterRecords() const;
  QString version() const;
  QString build() const;
  QString cloudCompatibilitySummary() const;

  // The five settings bindings: write `value` into `field` and commit. False when the binding
  // does not cover the field or the value has the wrong type; nothing is committed then.
  Q_INVOKABLE bool writeSanitized(const QString& field, const QVariant& value);
  Q_INVOKABLE bool writeDuration(const QString& field, const QVariant& value);
  Q_INVOKABLE bool writeDirect(const QString& field, const QVariant& value);
  Q_INVOKABLE bool writeCharacter(const QString& field, const QVariant& value);
  Q_INVOKABLE bool writeCharacterDuration(const QString& field, const QVariant& value);
  bool write(SettingsBindingKind kind, const QString& field, const QVariant& value);

  // For the C++ side of the views that hold the bridge (the character library browser).
  AppState& state() const { return state_; }
  AppCoordinating& coordinator() const { return coordinator_; }

  // Quick actions of the windows.
  Q_INVOKABLE void nextReaction();
  Q_INVOKABLE void takeDesktopIntegrationAction();
  Q_INVOKABLE void hideTemporarily();
  Q_INVOKABLE void togglePause();
  Q_INVOKABLE void syncZAVI();
  Q_INVOKABLE void nextFavoriteCharacter();
  Q_INVOKABLE void resetSavedPosition();
  // Commits the default settings, every field at once.
  Q_INVOKABLE void resetToDefaults();

  // The character library's operations of AppState.
  Q_INVOKABLE void selectCharacter(const QString& id);
  // Imports the chosen image file as a custom character; the outcome arrives in the records,
  // the character error and the selection.
  Q_INVOKABLE void importCustomCharacter(const QUrl& file);
  // The file chooser itself failed: its description becomes the character error.
  Q_INVOKABLE void reportCharacterImportFailure(const QString& description);

 signals:
  void isOverlayVisibleChanged();
  void isPausedChanged();
  void statusTextChanged();
  void activeDesktopApplicationChanged();
  void isTemporarilyHiddenChanged();
  void accessibilityStatusChanged();
  void settingsChanged();
  void currentReactionCategoryChanged();
  void reactionDeadlineChanged();
  void isSyncingZAVIChanged();
  void zaviAssetCountChanged();
  void zaviSyncErrorChanged();
  void zaviLastSuccessChanged();
  void zaviSyncPhaseChanged();
  void goalStatusAvailableChanged();
  void goalStatusTextChanged();
  void taskReactionStatusTextChanged();
  void attributionTextChanged();
  void desktopIntegrationStatusTextChanged();
  void desktopIntegrationActionChanged();
  void characterErrorChanged();
  void characterSearchChanged();
  void characterRecordsChanged();
  void selectedCharacterRecordChanged();
  void filteredCharacterRecordsChanged();

 private:
  void announce(AppStateField field);

  AppState& state_;
  AppCoordinating& coordinator_;
  std::shared_ptr<void> subscription_;
};

}  // namespace pellowynd
