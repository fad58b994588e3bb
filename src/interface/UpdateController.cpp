/*
 * Keeps the user's update channel and the build's update switch, and stands between the user
 * interface and an UpdateFeedReader. A check goes to the reader, which asks back for the feed
 * address and allowed channels through the delegate methods. The outcome returns through
 * checkFinished, which fills the status fields before it emits statusChanged and then decides
 * whether to emit userAttentionNeeded. The channel is written to the settings on each change,
 * while the update switch is read once at construction.
 */
#include "interface/UpdateController.h"

#include <QDesktopServices>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <utility>

#include "platform/linux/BuildInfo.h"

namespace pellowynd {

std::string_view storedText(UpdateChannel channel) {
  return channel == UpdateChannel::beta ? "beta" : "stable";
}

// The match is exact and case-sensitive. Other text gives nullopt, which setChannelText uses to
// ignore it.
std::optional<UpdateChannel> updateChannelFromStoredText(std::string_view text) {
  if (text == "stable") return UpdateChannel::stable;
  if (text == "beta") return UpdateChannel::beta;
  return std::nullopt;
}

namespace {

// A non-object, a missing key and a value that is not a string all come back as an empty string,
// so callers need only one test for "not configured".
QString textValue(const nlohmann::json& dictionary, const char* key) {
  if (!dictionary.is_object()) return {};
  const auto found = dictionary.find(key);
  return found != dictionary.end() && found->is_string() ? QString::fromStdString(found->get<std::string>())
                                                         : QString();
}

}  // namespace

UpdateController::UpdateController(QSettings& defaults, bool startingUpdater, const QStringList& arguments,
                                   const nlohmann::json& infoDictionary, std::shared_ptr<HttpClient> http,
                                   InfoDictionaryReader runningInfoDictionary, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      updatesEnabled_(readUpdatesEnabled(infoDictionary)),
      runningInfoDictionary_(runningInfoDictionary
                                 ? std::move(runningInfoDictionary)
                                 : InfoDictionaryReader([] { return buildInfoDictionary(); })) {
  // Exactly "beta"; anything else, also "Beta", is the stable channel.
  channel_ = defaults_.value(QLatin1String(channelKey)).toString() == QLatin1String("beta")
                 ? UpdateChannel::beta
                 : UpdateChannel::stable;

  // With "unknown" as the running version, a feed version that begins with a digit counts as
  // newer, since compareVersions ranks a number above text: "7" against "unknown" gives 1.
  QString build = textValue(infoDictionary, "CFBundleVersion");
  updaterController_ = std::make_unique<UpdateFeedReader>(
      *this, defaults_, build.isEmpty() ? QStringLiteral("unknown") : build, std::move(http));
  connect(updaterController_.get(), &UpdateFeedReader::canCheckForUpdatesChanged, this,
          &UpdateController::canCheckForUpdatesChanged);
  connect(updaterController_.get(), &UpdateFeedReader::checkFinished, this, &UpdateController::checkFinished);
  // Comes after the connects because startUpdater emits canCheckForUpdatesChanged at once.
  if (startingUpdater && updatesEnabled_) updaterController_->startUpdater();

  if (startingUpdater && updatesEnabled_ && arguments.contains(QLatin1String(checkForUpdatesArgument))) {
    // The timer's context is this controller: it does nothing once the controller is gone.
    QTimer::singleShot(1000, this, [this] { checkForUpdatesAtStart(); });
  }
}

UpdateController::~UpdateController() = default;

// Updates stay enabled when the key is missing or holds null, an array or an object. A string
// enables them only as "true", "yes" or "1" in any case, so "on" and an empty string disable them.
bool UpdateController::readUpdatesEnabled(const nlohmann::json& infoDictionary) {
  if (!infoDictionary.is_object()) return true;
  const auto found = infoDictionary.find(updatesEnabledKey);
  if (found == infoDictionary.end()) return true;
  const auto& value = *found;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer()) return value.get<std::int64_t>() != 0;
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() != 0;
  if (value.is_number_float()) return value.get<double>() != 0.0;
  if (value.is_string()) {
    const QString lower = QString::fromStdString(value.get<std::string>()).toLower();
    return lower == QLatin1String("true") || lower == QLatin1String("yes") || lower == QLatin1String("1");
  }
  return true;
}

// The member is set before channelDidChange, which reads it to decide what to store.
void UpdateController::setChannel(UpdateChannel channel) {
  channel_ = channel;
  channelDidChange();
  // Announced on every assignment, also of the same value: views re-read then.
  emit channelChanged();
}

void UpdateController::setChannelText(const QString& text) {
  if (const auto channel = updateChannelFromStoredText(text.toStdString())) setChannel(*channel);
}

void UpdateController::channelDidChange() {
  // Passing data() alone is enough because storedText returns views of whole string literals,
  // which end in a zero byte.
  defaults_.setValue(QLatin1String(channelKey), QString::fromUtf8(storedText(channel_).data()));
  updaterController_->resetUpdateCycleAfterShortDelay();
}

void UpdateController::checkForUpdates() {
  if (!updatesEnabled_) return;
  updaterController_->checkForUpdates();
}

// The flag is set only when a check can begin, or a later check would be taken for the start-up
// one. It is set before the call because the reader reports a missing feed address synchronously,
// so checkFinished may run before checkForUpdates returns.
void UpdateController::checkForUpdatesAtStart() {
  if (!updatesEnabled_ || !canCheckForUpdates()) return;
  startUpCheckRunning_ = true;
  updaterController_->checkForUpdates();
}

// An empty set still admits items that name no channel. Beta users are offered those and the items
// marked "beta".
std::set<std::string> UpdateController::allowedChannels() const {
  if (channel_ == UpdateChannel::beta) return {"beta"};
  return {};
}

// A beta user whose build has no beta address gets nullopt; the stable address is not used in its
// place. The reader then ends the check with its "no feed" message.
std::optional<std::string> UpdateController::configuredFeedURLString() const {
  const nlohmann::json dictionary = runningInfoDictionary_();
  const QString text = textValue(dictionary, channel_ == UpdateChannel::beta ? betaFeedKey : stableFeedKey);
  if (text.isEmpty()) return std::nullopt;
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().toLower() != QLatin1String("https")) return std::nullopt;
  return url.toString(QUrl::FullyEncoded).toStdString();
}

void UpdateController::openDownloadPage() const {
  if (downloadPage_.isValid()) QDesktopServices::openUrl(downloadPage_);
}

// A failed check changes only the status text, so a release found earlier keeps its version and
// download page.
void UpdateController::checkFinished(const UpdateCheckResult& result, bool userInitiated) {
  statusText_ = result.message;
  if (result.item) {
    availableVersion_ = result.item->displayVersion();
    downloadPage_ = QUrl(result.item->downloadPage);
    releaseNotes_ = result.item->releaseNotesLink.isEmpty() ? QUrl() : QUrl(result.item->releaseNotesLink);
  } else if (result.kind == UpdateCheckResult::Kind::upToDate) {
    availableVersion_.clear();
    downloadPage_.clear();
    releaseNotes_.clear();
  }
  emit statusChanged();
  // The flag is cleared on each outcome, before the signals below go out. A scheduled check that
  // fails or finds nothing new raises no message.
  const bool atStart = std::exchange(startUpCheckRunning_, false);
  if (userInitiated) {
    if (atStart) emit userAttentionNeeded(result, true);
  } else if (result.kind == UpdateCheckResult::Kind::updateAvailable) {
    emit userAttentionNeeded(result, false);
  }
}

}  // namespace pellowynd
