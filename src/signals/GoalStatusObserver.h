#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/services/GoalStatus.h"
#include "core/services/GoalStatusObserverError.h"
#include "core/support/Logger.h"
#include "core/support/Result.h"
#include "signals/SqliteDataVersionWatch.h"

namespace pellowynd {

// SQLITE_BUSY or SQLITE_LOCKED, with or without an extended code: another connection holds a
// lock that a read-only reader cannot wait out on the main thread.
bool isBusyLock(const GoalStatusObserverError& error);

// Reports changes of Codex goals from the goal database (table thread_goals), opened read-only
// once per query. A poll that finds the database's data version unchanged on a connection kept
// between polls reads no rows at all, so an idle poll costs the same at any table size. Each poll reads only the rows updated at or after a watermark and reports a
// row when its goal is new or its status or update time changed. A database file that was
// replaced (a new inode or device: deleted and made again, say) is read whole and compared
// with what was known of the old one: its rows updated at or after the newest update already
// seen are reported where they differ, the older ones are taken in silently.
//
// It has no timer: its owner takes the first baseline and then calls poll() once a second.
class GoalStatusObserver {
 public:
  // The identity of the database file: replacing the file (rename over it) changes it.
  struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
  };

  // One raw row of thread_goals; the status text is not interpreted yet.
  struct MetadataRow {
    std::string threadID;
    std::string goalID;
    std::string status;
    std::int64_t createdAtMS = 0;
    std::int64_t updatedAtMS = 0;
    friend bool operator==(const MetadataRow&, const MetadataRow&) = default;
  };

  // What the observer last saw of one goal.
  struct SeenGoal {
    GoalStatus status = GoalStatus::active;
    std::int64_t updatedAtMS = 0;
  };

  using Error = GoalStatusObserverError;
  // Wall-clock milliseconds, the clock of the rows' update times.
  using WallClock = std::function<std::int64_t()>;

  // The logger receives the "GoalStatusObserver" category and must outlive the observer.
  GoalStatusObserver(std::filesystem::path databaseURL, Logger& logger, WallClock wallClock = {});
  GoalStatusObserver(const GoalStatusObserver&) = delete;
  GoalStatusObserver& operator=(const GoalStatusObserver&) = delete;

  const std::filesystem::path& databaseURL() const { return databaseURL_; }

  // The transitions of one poll in row order. Takes stateLock() itself. A failed poll leaves
  // the state as it was; a database that another connection keeps busy or locked gives an empty
  // poll and leaves the state as it was, so the next poll reads the same rows again.
  Result<std::vector<GoalTransition>, Error> poll();

  // Guards the baseline state; hold it around fileIdentity() and resetBaseline() when taking
  // the first baseline.
  std::mutex& stateLock() { return stateLock_; }

  Result<FileIdentity, Error> fileIdentity() const;

  // Makes every current row the baseline, reporting nothing. The caller holds stateLock(). When
  // the state already belongs to this file and nothing was committed since, no row is read. On a
  // failure nothing changes, and the moment is kept for resumeBaseline().
  Status<Error> resetBaseline(FileIdentity identity);

  // The baseline after a failure: nothing changed after the fault is lost. After failed polls
  // the state known before them stays as it is, so the next poll reports every change since.
  // After a failed resetBaseline() the rows updated before that moment are taken in silently and
  // the later ones are left for the next poll, compared with what was known (a goal unknown
  // then counts only when it was created after that moment). The caller holds stateLock().
  Status<Error> resumeBaseline(FileIdentity identity);
  // A baseline that failed before resetBaseline() could run (no file identity): the moment is
  // kept as if it had failed. The caller holds stateLock().
  void noteFailedBaseline();

  // The rows updated at or after the given milliseconds, ordered by update time, thread and goal.
  Result<std::vector<MetadataRow>, Error> fetchRows(std::int64_t since) const;

  using GoalKey = std::pair<std::string, std::string>;  // thread id, goal id

  // Everything a baseline reads from the table, made without the observer's state so that it
  // can be read on any thread and taken in on the main thread by moving it.
  struct WholeRead {
    // Every row updated before `after` (every row without it), each goal's last row with a
    // known status, and the newest update among those rows.
    std::map<GoalKey, SeenGoal> goals;
    std::int64_t newestUpdate = 0;
    std::size_t unknownStatuses = 0;  // logged when the read is taken in
    // Only with `after`: the rows updated at or after it, in row order, for the resumed baseline
    // to weigh against what was known.
    std::vector<MetadataRow> recent;
  };
  // Reads the whole table of the database at `path`; touches nothing of any observer.
  static Result<WholeRead, Error> readWholeTable(const std::filesystem::path& path,
                                                 std::optional<std::int64_t> after = std::nullopt);
  // The same read in two halves: the first opens the database and takes the snapshot the rows
  // will come from, so that the moment of the read is the caller's; the second, on any thread,
  // reads the rows. Either may fail.
  struct BegunRead;
  static Result<std::shared_ptr<BegunRead>, Error> beginWholeRead(const std::filesystem::path& path);
  static Result<WholeRead, Error> finishWholeRead(BegunRead& read, std::optional<std::int64_t> after = std::nullopt);

  // Whether resetBaseline(identity) would read no row: the state belongs to this file and
  // nothing was committed since it was read. The caller holds stateLock().
  bool holdsCurrentState(FileIdentity identity);
  // Whether a baseline was taken (the goals of some file are known). The caller holds stateLock().
  bool hasBaseline() const { return databaseIdentity_.has_value(); }
  // When the baseline that resumeBaseline() would make after a failed one is counted from; none
  // when no baseline failed since the last one succeeded. The caller holds stateLock().
  std::optional<std::int64_t> failedBaselineAt() const { return failedBaselineAt_; }
  // Wall-clock milliseconds by the observer's clock.
  std::int64_t now() const { return wallClock_(); }

  // resetBaseline() with the table read elsewhere (readWholeTable(path) of this observer's
  // file, which had `identity` when the read began). A failure is kept for resumeBaseline() as
  // of `began`, the moment the read began. Afterwards `read` holds the goals known before, for
  // the caller to drop where it costs nothing. The caller holds stateLock().
  Status<Error> takeBaseline(Result<WholeRead, Error>& read, FileIdentity identity, std::int64_t began);
  // resumeBaseline() after a failed baseline, with the table read elsewhere
  // (readWholeTable(path, fault) with fault = *failedBaselineAt()). The caller holds stateLock().
  Status<Error> takeResumedBaseline(Result<WholeRead, Error>& read, FileIdentity identity, std::int64_t fault);

 private:

  // The rows of `rows` as transitions against the known state, which they update; the
  // watermark rises to the newest row.
  std::vector<GoalTransition> takeRows(std::vector<MetadataRow>& rows);
  void logUnknownStatuses(std::size_t count);
  Result<std::vector<GoalTransition>, Error> readReplacement(FileIdentity identity);
  // Raises the watermark for every row, whatever its status, and gives the row's status; a
  // status text that is none of the six is logged and gives none.
  std::optional<GoalStatus> admit(const MetadataRow& row, std::int64_t& watermark);

  const std::filesystem::path databaseURL_;
  Logger& logger_;
  const WallClock wallClock_;
  std::mutex stateLock_;
  // Guarded by stateLock_. One entry per goal, so that two goals of one thread that share the
  // watermark timestamp are not reported again on every poll.
  std::map<GoalKey, SeenGoal> seenGoals_;
  std::int64_t watermark_ = 0;
  std::optional<FileIdentity> databaseIdentity_;
  // When the last resetBaseline() failed: a resumed baseline reports what changed after it.
  std::optional<std::int64_t> failedBaselineAt_;
  SqliteDataVersionWatch versionWatch_{databaseURL_};  // guarded by stateLock_
};

}  // namespace pellowynd
