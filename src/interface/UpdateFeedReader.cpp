/*
 * Checks the feed on a timer or on request and reports each outcome through checkFinished. A check
 * begins on the reader's thread, where the delegate is asked for address and channels, and then
 * downloads and parses on a detached thread. The result comes back as a queued call to finish. The
 * two threads meet only in Shared, whose mutex decides whether the reader still exists. One check
 * runs at a time, and starting it also sets the timer for the next.
 */
#include "interface/UpdateFeedReader.h"

#include <QDateTime>
#include <QFile>
#include <QMetaObject>
#include <QSettings>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <thread>

#include "core/support/HttpClient.h"
#include "core/support/ServiceHost.h"

namespace pellowynd {
namespace {

// One mebibyte, 1048576 bytes, applied to the announced length, to the bytes as they arrive and to
// the file when it is read.
constexpr std::int64_t kMaximumFeedBytes = 1024 * 1024;
// The first check of a process waits a little, so that a start is never slowed by it.
constexpr std::chrono::milliseconds kEarliestScheduledCheck{60'000};
constexpr std::chrono::milliseconds kResetDelay{1'000};

QString noFeedMessage() {
  return QStringLiteral("No update feed is configured for this build.");
}

// A private folder for one download; removed with its content.
class DownloadFolder {
 public:
  // mkdtemp writes the chosen name over the X's, so it needs a writable string. If it fails, path_
  // stays empty, which readFeed tests for.
  DownloadFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pellowynd-update-XXXXXX").string();
    if (char* made = ::mkdtemp(pattern.data())) path_ = made;
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor; the folder
  // is then left behind.
  ~DownloadFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the folder while the other object still uses it.
  DownloadFolder(const DownloadFolder&) = delete;
  DownloadFolder& operator=(const DownloadFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

UpdateCheckResult failed(QString message) {
  return {UpdateCheckResult::Kind::failed, std::nullopt, std::move(message)};
}

// Runs on the check's thread and blocks until the download ends. Network, size and parsing
// failures all become a result with a sentence for the user.
UpdateCheckResult readFeed(HttpClient& http, const std::string& url, const std::set<std::string>& channels,
                           const QString& currentVersion, std::stop_token stop) {
  // Declared before the QFile below, so it is destroyed after it and the file is closed when the
  // folder goes.
  DownloadFolder folder;
  if (folder.path().empty())
    return failed(QStringLiteral("Unable to check for updates: no temporary folder."));
  const auto file = folder.path() / "feed.xml";

  HttpRequest request;
  request.url = url;
  request.timeout = std::chrono::seconds(60);
  request.idleTimeout = std::chrono::seconds(20);
  // Turns away a feed whose announced length is over the limit before its body is fetched. A
  // missing or unreadable length passes, leaving the limit to the progress callback.
  request.acceptResponse = [](const HttpResponse& head) {
    if (head.status != 200) return true;  // the status is reported below
    const auto length = head.header("Content-Length");
    const auto bytes = length ? parseDecimalContentLength(*length) : std::nullopt;
    return !bytes || *bytes <= kMaximumFeedBytes;
  };
  bool tooLarge = false;
  const auto progress = [&tooLarge](std::int64_t written) {
    tooLarge = written > kMaximumFeedBytes;
    return !tooLarge;
  };
  auto response = http.download(request, file, progress, stop);
  if (!response) {
    const auto& error = response.error();
    // A cancellation that was not requested through the stop token is taken to come from the size
    // checks above, hence this message.
    if (error.kind == HttpError::Kind::cancelled && !stop.stop_requested())
      return failed(QStringLiteral("The update feed is too large."));
    return failed(
        QStringLiteral("Unable to check for updates: %1").arg(QString::fromStdString(error.message)));
  }
  if (response.value().status != 200)
    return failed(QStringLiteral("The update server answered with status %1.").arg(response.value().status));
  if (tooLarge) return failed(QStringLiteral("The update feed is too large."));

  QFile document(QString::fromStdString(file.string()));
  if (!document.open(QIODevice::ReadOnly)) return failed(QStringLiteral("Unable to read the update feed."));
  // Asking for one byte over the limit tells a file of exactly 1048576 bytes, which is accepted,
  // from a larger one.
  const QByteArray bytes = document.read(kMaximumFeedBytes + 1);
  if (bytes.size() > kMaximumFeedBytes) return failed(QStringLiteral("The update feed is too large."));

  auto items = UpdateFeed::parse(bytes);
  if (!items) return failed(items.error());
  if (auto newest = UpdateFeed::newestOffered(items.value(), channels, currentVersion))
    return {UpdateCheckResult::Kind::updateAvailable, newest,
            QStringLiteral("Version %1 is available.").arg(newest->displayVersion())};
  return {UpdateCheckResult::Kind::upToDate, std::nullopt, QStringLiteral("Pellowynd is up to date.")};
}

}  // namespace

// What a check's thread shares with the reader: it may outlive the reader, which only clears
// `owner` and asks the thread to stop; quitting never waits for the network.
struct UpdateFeedReader::Shared {
  // Guards owner: the thread holds it while it tests and uses the pointer, the destructor while it
  // clears it.
  std::mutex mutex;
  UpdateFeedReader* owner = nullptr;
  std::stop_source stop;
};

UpdateFeedReader::UpdateFeedReader(UpdateFeedReaderDelegate& delegate, QSettings& defaults,
                                   QString currentVersion, std::shared_ptr<HttpClient> http, QObject* parent)
    : QObject(parent),
      delegate_(delegate),
      defaults_(defaults),
      currentVersion_(std::move(currentVersion)),
      http_(std::move(http)),
      shared_(std::make_shared<Shared>()) {
  shared_->owner = this;
  scheduledCheck_.setSingleShot(true);
  // Accuracy to a second is plenty for waits this long.
  scheduledCheck_.setTimerType(Qt::VeryCoarseTimer);
  connect(&scheduledCheck_, &QTimer::timeout, this, [this] { check(false); });
  resetDelay_.setSingleShot(true);
  resetDelay_.setInterval(kResetDelay);
  // A channel change on a reader that was not started must not set off scheduled checks, hence the
  // test.
  connect(&resetDelay_, &QTimer::timeout, this, [this] {
    if (started_) scheduleNextCheck(kCheckInterval);
  });
}

// Taking the lock waits at most for a thread that is just posting its result, not for a download.
// A call already queued is dropped by Qt along with this object.
UpdateFeedReader::~UpdateFeedReader() {
  std::lock_guard lock(shared_->mutex);
  shared_->owner = nullptr;
  shared_->stop.request_stop();
}

// Continues the cycle of the previous run. A check two hours ago leaves the interval less two
// hours; one longer ago than the interval gives a zero or negative wait, which is raised to one
// minute. A missing or unreadable time also means one minute, as does one in the future, for
// instance after the clock was set back.
void UpdateFeedReader::startUpdater() {
  if (started_) return;
  started_ = true;
  const auto now = QDateTime::currentSecsSinceEpoch();
  bool known = false;
  const qint64 last = defaults_.value(QLatin1String(lastCheckKey)).toLongLong(&known);
  std::chrono::milliseconds delay = kEarliestScheduledCheck;
  if (known && last <= now) {
    const auto due = std::chrono::seconds(last) + kCheckInterval - std::chrono::seconds(now);
    delay = std::max(kEarliestScheduledCheck, std::chrono::duration_cast<std::chrono::milliseconds>(due));
  }
  scheduleNextCheck(delay);
  emit canCheckForUpdatesChanged();
}

// Each call restarts the delay, so several changes within a second count as one. When it runs out,
// the next check moves a full interval away; none starts at once.
void UpdateFeedReader::resetUpdateCycleAfterShortDelay() {
  resetDelay_.start();
}

std::optional<std::chrono::milliseconds> UpdateFeedReader::remainingUntilScheduledCheck() const {
  if (!scheduledCheck_.isActive()) return std::nullopt;
  return scheduledCheck_.remainingTimeAsDuration();
}

// Starting an active timer replaces its wait, so at most one scheduled check is pending. The cap
// keeps a wait from exceeding one interval.
void UpdateFeedReader::scheduleNextCheck(std::chrono::milliseconds delay) {
  scheduledCheck_.start(std::min(delay, std::chrono::milliseconds(kCheckInterval)));
}

void UpdateFeedReader::check(bool userInitiated) {
  if (!canCheckForUpdates()) return;
  checking_ = true;
  emit canCheckForUpdatesChanged();
  // Stored before the outcome is known, so a failed check also counts and is not repeated until
  // the interval has passed. A check by the user postpones the scheduled one in the same way.
  defaults_.setValue(QLatin1String(lastCheckKey), QDateTime::currentSecsSinceEpoch());
  scheduleNextCheck(kCheckInterval);

  // Asked anew for each check, so a channel change applies from the next one on.
  const auto feed = delegate_.feedURLString();
  const QUrl url = feed ? QUrl(QString::fromStdString(*feed), QUrl::StrictMode) : QUrl();
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
      isUnconfiguredHost(url.host().toStdString())) {
    // Reports synchronously: checkFinished is emitted before check returns, so callers must have
    // their state ready beforehand.
    finish(failed(noFeedMessage()), userInitiated);
    return;
  }

  // The thread keeps what it needs; it never touches this object except through `shared`.
  std::thread([shared = shared_, http = http_, address = *feed, channels = delegate_.allowedChannels(),
               version = currentVersion_, userInitiated] {
    // Done before the lock is taken, or the destructor would have to wait for the network.
    UpdateCheckResult result = readFeed(*http, address, channels, version, shared->stop.get_token());
    std::lock_guard lock(shared->mutex);
    if (UpdateFeedReader* owner = shared->owner) {
      // Posted with the lock held, so the reader cannot be destroyed between the test and the
      // call. Queuing makes finish run on the reader's own thread, where its signals and members
      // belong.
      QMetaObject::invokeMethod(
          owner, [owner, result = std::move(result), userInitiated] { owner->finish(result, userInitiated); },
          Qt::QueuedConnection);
    }
  }).detach();
}

// The flag is cleared before the signals, so a listener that reacts to them already sees the check
// as over.
void UpdateFeedReader::finish(const UpdateCheckResult& result, bool userInitiated) {
  checking_ = false;
  emit canCheckForUpdatesChanged();
  emit checkFinished(result, userInitiated);
}

}  // namespace pellowynd
