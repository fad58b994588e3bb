#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "interface/UpdateFeedReader.h"

class QSettings;

namespace pellowynd {

class HttpClient;

// The update channel the user chose; stored as "stable" or "beta".
enum class UpdateChannel { stable, beta };
std::string_view storedText(UpdateChannel channel);
std::optional<UpdateChannel> updateChannelFromStoredText(std::string_view text);

// Connects the application to its updater: whether this build may update itself at all, the
// channel the user chose (kept in the user defaults), the updater's start, its questions about
// the allowed channels and the feed address, and the "Check for Updates" action. One instance
// for the whole process, shared by the management and the settings window. Main thread only.
class UpdateController final : public QObject, public UpdateFeedReaderDelegate {
  Q_OBJECT
  // "stable" or "beta"; every assignment, also of the same value, stores it and resets the
  // updater's cycle.
  Q_PROPERTY(QString channel READ channelText WRITE setChannelText NOTIFY channelChanged)
  Q_PROPERTY(bool updatesEnabled READ updatesEnabled CONSTANT)
  Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
  Q_PROPERTY(bool checking READ isChecking NOTIFY canCheckForUpdatesChanged)
  // The outcome of the last check, for the Updates section: empty before the first check.
  Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
  Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY statusChanged)
  Q_PROPERTY(QUrl downloadPage READ downloadPage NOTIFY statusChanged)
  Q_PROPERTY(QUrl releaseNotes READ releaseNotes NOTIFY statusChanged)

 public:
  static constexpr char updatesEnabledKey[] = "PellowyndUpdatesEnabled";
  static constexpr char channelKey[] = "PellowyndUpdateChannel";
  static constexpr char stableFeedKey[] = "PellowyndStableFeedURL";
  static constexpr char betaFeedKey[] = "PellowyndBetaFeedURL";
  static constexpr char checkForUpdatesArgument[] = "--check-for-updates";

  // The information dictionary of the running application, read at every feed question.
  using InfoDictionaryReader = std::function<nlohmann::json()>;

  // `defaults` outlives the controller. `http` reaches the feed; `runningInfoDictionary`
  // defaults to the build's own map.
  UpdateController(QSettings& defaults, bool startingUpdater, const QStringList& arguments,
                   const nlohmann::json& infoDictionary, std::shared_ptr<HttpClient> http,
                   InfoDictionaryReader runningInfoDictionary = {}, QObject* parent = nullptr);
  ~UpdateController() override;

  UpdateChannel channel() const { return channel_; }
  void setChannel(UpdateChannel channel);
  bool updatesEnabled() const { return updatesEnabled_; }
  // The updater; always present, started only when allowed.
  UpdateFeedReader& updaterController() { return *updaterController_; }
  const UpdateFeedReader& updaterController() const { return *updaterController_; }

  // Asks the updater to check now when updates are enabled; otherwise nothing.
  Q_INVOKABLE void checkForUpdates();
  // Opens the download page of the release found by the last check, when there is one.
  Q_INVOKABLE void openDownloadPage() const;

  // The updater's questions.
  std::set<std::string> allowedChannels() const override;
  std::optional<std::string> feedURLString() const override { return configuredFeedURLString(); }

  static bool readUpdatesEnabled(const nlohmann::json& infoDictionary);
  std::optional<std::string> configuredFeedURLString() const;

  QString channelText() const { return QString::fromUtf8(storedText(channel_).data()); }
  void setChannelText(const QString& text);
  bool canCheckForUpdates() const { return updaterController_->canCheckForUpdates(); }
  bool isChecking() const { return updaterController_->isStarted() && !canCheckForUpdates(); }
  QString statusText() const { return statusText_; }
  QString availableVersion() const { return availableVersion_; }
  QUrl downloadPage() const { return downloadPage_; }
  QUrl releaseNotes() const { return releaseNotes_; }

 signals:
  void channelChanged();
  void canCheckForUpdatesChanged();
  void statusChanged();
  // The user should hear of a check's outcome that no window shows: the start-up check's
  // (`askedByUser`), or a daily check's that found a release (not asked for: it must not take
  // the focus). A check started from a window shows its outcome there (statusText).
  void userAttentionNeeded(const pellowynd::UpdateCheckResult& result, bool askedByUser);

 private:
  void channelDidChange();
  void checkFinished(const UpdateCheckResult& result, bool userInitiated);
  void checkForUpdatesAtStart();

  QSettings& defaults_;
  bool updatesEnabled_ = true;
  UpdateChannel channel_ = UpdateChannel::stable;
  InfoDictionaryReader runningInfoDictionary_;
  std::unique_ptr<UpdateFeedReader> updaterController_;
  QString statusText_;
  QString availableVersion_;
  QUrl downloadPage_;
  QUrl releaseNotes_;
  bool startUpCheckRunning_ = false;  // its outcome is told, as no window asked for it
};

}  // namespace pellowynd
