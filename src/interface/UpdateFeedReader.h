#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "interface/UpdateFeed.h"

class QSettings;

namespace pellowynd {

class HttpClient;

// What the reader asks its owner before every check.
class UpdateFeedReaderDelegate {
 public:
  virtual ~UpdateFeedReaderDelegate() = default;
  // The channels whose items may be offered besides the items without a channel.
  virtual std::set<std::string> allowedChannels() const = 0;
  // The https address of the feed; none when the build has none.
  virtual std::optional<std::string> feedURLString() const = 0;
};

// The outcome of one check.
struct UpdateCheckResult {
  enum class Kind { upToDate, updateAvailable, failed };
  Kind kind = Kind::failed;
  std::optional<UpdateFeedItem> item;  // with updateAvailable
  QString message;                     // a sentence for the user
};

// The updater: reads the update feed over HTTPS and tells whether a newer release is offered.
// It never downloads or runs anything but the feed document. Started, it checks by itself once
// a day (the time of the last check is kept in the user defaults); a check started by the user
// and a scheduled one are the same check, and only one runs at a time.
class UpdateFeedReader final : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kCheckInterval{86400};
  static constexpr char lastCheckKey[] = "PellowyndLastUpdateCheckTime";

  UpdateFeedReader(UpdateFeedReaderDelegate& delegate, QSettings& defaults, QString currentVersion,
                   std::shared_ptr<HttpClient> http, QObject* parent = nullptr);
  ~UpdateFeedReader() override;

  // Begins the daily checks. Until started, no check can run.
  void startUpdater();
  bool isStarted() const { return started_; }

  // A check now, also when the daily one is not due. Does nothing when one cannot start now.
  void checkForUpdates() { check(true); }
  // True while started and no check runs.
  bool canCheckForUpdates() const { return started_ && !checking_; }
  // The daily schedule starts again from now, after a short delay that gathers several resets.
  void resetUpdateCycleAfterShortDelay();

  // When the next scheduled check is due to start (none before startUpdater()).
  std::optional<std::chrono::milliseconds> remainingUntilScheduledCheck() const;

 signals:
  void canCheckForUpdatesChanged();
  // `userInitiated` is false for the daily check.
  void checkFinished(const pellowynd::UpdateCheckResult& result, bool userInitiated);

 private:
  struct Shared;
  void check(bool userInitiated);
  void finish(const UpdateCheckResult& result, bool userInitiated);
  void scheduleNextCheck(std::chrono::milliseconds delay);

  UpdateFeedReaderDelegate& delegate_;
  QSettings& defaults_;
  QString currentVersion_;
  std::shared_ptr<HttpClient> http_;
  std::shared_ptr<Shared> shared_;  // outlives this object while a check's thread runs
  bool started_ = false;
  bool checking_ = false;
  QTimer scheduledCheck_;
  QTimer resetDelay_;
};

}  // namespace pellowynd
