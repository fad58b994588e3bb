#include "signals/GoalStatusObserver.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>

#include "signals/SqliteDatabase.h"
#include "signals/Utf8.h"

namespace pellowynd {

bool isBusyLock(const GoalStatusObserverError& error) {
  return error.kind == GoalStatusObserverError::Kind::sqlite &&
         SqliteError{error.code, error.message}.isBusyOrLocked();
}

namespace {

constexpr std::string_view logCategory = "GoalStatusObserver";
constexpr std::string_view unknownStatusMessage = "Ignored unknown goal status metadata";

constexpr std::string_view goalRowsQuery =
    "SELECT thread_id, goal_id, status, created_at_ms, updated_at_ms\n"
    "FROM thread_goals\n"
    "WHERE updated_at_ms >= ?\n"
    "ORDER BY updated_at_ms ASC, thread_id ASC, goal_id ASC;";

}  // namespace

GoalStatusObserver::GoalStatusObserver(std::filesystem::path databaseURL, Logger& logger, WallClock wallClock)
    : databaseURL_(std::move(databaseURL)),
      logger_(logger),
      wallClock_(wallClock ? std::move(wallClock) : [] {
        return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
      }) {}

Result<GoalStatusObserver::FileIdentity, GoalStatusObserver::Error> GoalStatusObserver::fileIdentity() const {
  // Follows a symbolic link, as SQLite does when it opens the path: the identity is that of the
  // file the queries read.
  struct stat status {};
  if (::stat(databaseURL_.c_str(), &status) != 0) return fail(Error::fileSystem(errno));
  // No file system gives inode 0 to a real file; a zero could not tell two files apart.
  if (status.st_ino == 0) return fail(Error::missingFileIdentity());
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

namespace {

GoalStatusObserverError sqliteError(const SqliteError& error) {
  return GoalStatusObserverError::sqlite(error.code, error.message);
}

Result<std::vector<GoalStatusObserver::MetadataRow>, GoalStatusObserverError> collectRows(SqliteStatement& statement,
                                                                                         std::int64_t since) {
  using Error = GoalStatusObserverError;
  if (auto bound = statement.bindInt64(1, since); !bound) return fail(sqliteError(bound.error()));
  std::vector<GoalStatusObserver::MetadataRow> rows;
  while (true) {
    auto stepped = statement.step();
    if (!stepped) return fail(sqliteError(stepped.error()));
    if (!stepped.value()) return rows;
    auto threadID = statement.columnText(0);
    auto goalID = statement.columnText(1);
    auto status = statement.columnText(2);
    if (!threadID || !goalID || !status) return fail(Error::invalidMetadata());
    rows.push_back(GoalStatusObserver::MetadataRow{
        utf8::toValid(*threadID),
        utf8::toValid(*goalID),
        utf8::toValid(*status),
        statement.columnInt64(3),
        statement.columnInt64(4),
    });
  }
}

Result<std::vector<GoalStatusObserver::MetadataRow>, GoalStatusObserverError> fetchRowsOf(
    const std::filesystem::path& path, std::int64_t since) {
  auto database = SqliteDatabase::openReadOnly(path, SqliteDatabase::Threading::fullMutex);
  if (!database) return fail(sqliteError(database.error()));
  auto prepared = database.value().prepare(goalRowsQuery);
  if (!prepared) return fail(sqliteError(prepared.error()));
  return collectRows(prepared.value(), since);
}

}  // namespace

// A connection in a read transaction whose snapshot is already taken, with the whole-table
// query prepared on it. The connection is opened with full mutex, so another thread may finish.
struct GoalStatusObserver::BegunRead {
  SqliteDatabase database;
  SqliteStatement rows;
  ~BegunRead() { (void)database.execute("COMMIT;"); }
};

Result<std::shared_ptr<GoalStatusObserver::BegunRead>, GoalStatusObserver::Error> GoalStatusObserver::beginWholeRead(
    const std::filesystem::path& path) {
  auto database = SqliteDatabase::openReadOnly(path, SqliteDatabase::Threading::fullMutex);
  if (!database) return fail(sqliteError(database.error()));
  if (auto began = database.value().execute("BEGIN;"); !began) return fail(sqliteError(began.error()));
  auto rows = database.value().prepare(goalRowsQuery);
  if (!rows) return fail(sqliteError(rows.error()));
  {
    // The first read of the transaction takes its snapshot: the rows read later, wherever they
    // are read, are those of this moment.
    auto probe = database.value().prepare("SELECT 1 FROM thread_goals LIMIT 1;");
    if (!probe) return fail(sqliteError(probe.error()));
    if (auto stepped = probe.value().step(); !stepped) return fail(sqliteError(stepped.error()));
  }
  return std::shared_ptr<BegunRead>(new BegunRead{std::move(database.value()), std::move(rows.value())});
}

Result<std::vector<GoalStatusObserver::MetadataRow>, GoalStatusObserver::Error> GoalStatusObserver::fetchRows(
    std::int64_t since) const {
  return fetchRowsOf(databaseURL_, since);
}

Result<GoalStatusObserver::WholeRead, GoalStatusObserver::Error> GoalStatusObserver::readWholeTable(
    const std::filesystem::path& path, std::optional<std::int64_t> after) {
  auto begun = beginWholeRead(path);
  if (!begun) return fail(begun.error());
  return finishWholeRead(*begun.value(), after);
}

Result<GoalStatusObserver::WholeRead, GoalStatusObserver::Error> GoalStatusObserver::finishWholeRead(
    BegunRead& begun, std::optional<std::int64_t> after) {
  auto rows = collectRows(begun.rows, 0);
  if (!rows) return fail(rows.error());
  WholeRead read;
  for (auto& row : rows.value()) {
    // Rows come in update order: the recent ones are the last.
    if (after && row.updatedAtMS >= *after) {
      read.recent.push_back(std::move(row));
      continue;
    }
    read.newestUpdate = std::max(read.newestUpdate, row.updatedAtMS);
    const auto status = goalStatusFromStoredText(row.status);
    if (!status) {
      ++read.unknownStatuses;
      continue;
    }
    read.goals.insert_or_assign(GoalKey{std::move(row.threadID), std::move(row.goalID)},
                                SeenGoal{*status, row.updatedAtMS});
  }
  return read;
}

bool GoalStatusObserver::holdsCurrentState(FileIdentity identity) {
  return databaseIdentity_ == identity && versionWatch_.unchanged();
}

void GoalStatusObserver::logUnknownStatuses(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) logger_.log(LogLevel::info, logCategory, unknownStatusMessage);
}

Status<GoalStatusObserver::Error> GoalStatusObserver::takeBaseline(Result<WholeRead, Error>& read,
                                                                   FileIdentity identity, std::int64_t began) {
  if (!read) {
    if (!failedBaselineAt_) failedBaselineAt_ = began;
    return fail(read.error());
  }
  logUnknownStatuses(read.value().unknownStatuses);
  std::swap(seenGoals_, read.value().goals);  // the goals let go of are the caller's to drop
  watermark_ = read.value().newestUpdate;
  databaseIdentity_ = identity;
  // Rows read without a version read before them: the next poll reads the rows again.
  versionWatch_.reset();
  failedBaselineAt_.reset();
  return Unit{};
}

Status<GoalStatusObserver::Error> GoalStatusObserver::resetBaseline(FileIdentity identity) {
  // The state already belongs to this file and nothing was committed since it was read: it is
  // what a whole read would give.
  if (holdsCurrentState(identity)) {
    failedBaselineAt_.reset();
    return Unit{};
  }
  const std::int64_t began = now();
  auto read = readWholeTable(databaseURL_);
  return takeBaseline(read, identity, began);
}

void GoalStatusObserver::noteFailedBaseline() {
  if (!failedBaselineAt_) failedBaselineAt_ = wallClock_();
}

Status<GoalStatusObserver::Error> GoalStatusObserver::resumeBaseline(FileIdentity identity) {
  if (!failedBaselineAt_) {
    if (!databaseIdentity_) return resetBaseline(identity);
    return Unit{};  // failed polls: the known state is the one from before them
  }
  auto read = readWholeTable(databaseURL_, *failedBaselineAt_);
  return takeResumedBaseline(read, identity, *failedBaselineAt_);
}

Status<GoalStatusObserver::Error> GoalStatusObserver::takeResumedBaseline(Result<WholeRead, Error>& read,
                                                                          FileIdentity identity,
                                                                          std::int64_t fault) {
  if (!read) return fail(read.error());
  logUnknownStatuses(read.value().unknownStatuses);
  // Rows from before the fault become the baseline; the later ones stay for the next poll, which
  // compares them with what was known.
  std::map<GoalKey, SeenGoal> goals = std::move(read.value().goals);
  std::int64_t maximum = read.value().newestUpdate;
  for (auto& row : read.value().recent) {
    GoalKey key{std::move(row.threadID), std::move(row.goalID)};
    const auto known = seenGoals_.find(key);
    if (known != seenGoals_.end() || row.createdAtMS >= fault) {
      if (known != seenGoals_.end()) goals.insert(*known);
      continue;
    }
    if (const auto status = admit(row, maximum)) goals.insert_or_assign(std::move(key), SeenGoal{*status, row.updatedAtMS});
  }
  std::swap(seenGoals_, goals);
  read.value().goals = std::move(goals);  // the goals let go of are the caller's to drop
  watermark_ = std::min(maximum, fault);
  databaseIdentity_ = identity;
  versionWatch_.reset();
  failedBaselineAt_.reset();
  return Unit{};
}

Result<std::vector<GoalTransition>, GoalStatusObserver::Error> GoalStatusObserver::poll() {
  std::lock_guard lock(stateLock_);
  // Nothing committed since the rows were last read (the watch also sees a replaced file).
  if (databaseIdentity_ && versionWatch_.unchanged()) return std::vector<GoalTransition>{};
  const auto before = fileIdentity();
  if (!before) return fail(before.error());
  if (databaseIdentity_ && *databaseIdentity_ != before.value()) return readReplacement(before.value());

  auto rows = fetchRows(watermark_);
  if (!rows) {
    if (isBusyLock(rows.error())) return std::vector<GoalTransition>{};
    return fail(rows.error());
  }

  const auto after = fileIdentity();
  if (!after) return fail(after.error());
  // The file was replaced while the query ran: the rows may belong to either file.
  if (after.value() != before.value()) return readReplacement(after.value());

  // Nothing below can fail, so the state is updated in place: the poll as a whole has succeeded.
  auto transitions = takeRows(rows.value());
  databaseIdentity_ = before.value();
  versionWatch_.keep();
  return transitions;
}

std::vector<GoalTransition> GoalStatusObserver::takeRows(std::vector<MetadataRow>& rows) {
  std::vector<GoalTransition> transitions;
  for (auto& row : rows) {
    const auto status = admit(row, watermark_);
    if (!status) continue;
    const SeenGoal seen{*status, row.updatedAtMS};
    auto [entry, inserted] = seenGoals_.try_emplace(GoalKey{row.threadID, row.goalID}, seen);
    std::optional<GoalStatus> previous;
    if (!inserted) {
      previous = entry->second.status;
      const bool unchanged =
          entry->second.status == seen.status && entry->second.updatedAtMS == seen.updatedAtMS;
      entry->second = seen;
      if (unchanged) continue;
    }
    transitions.push_back(GoalTransition{
        GoalSnapshot{std::move(row.threadID), std::move(row.goalID), *status, row.createdAtMS,
                     row.updatedAtMS},
        previous,
    });
  }
  return transitions;
}

// A file that took the old one's place (deleted and made again, or put back from a copy): its
// rows updated at or after the newest one seen before are compared with what was known, so a
// change made while the file was missing or being replaced is still reported; older rows are
// taken in silently.
Result<std::vector<GoalTransition>, GoalStatusObserver::Error> GoalStatusObserver::readReplacement(
    FileIdentity identity) {
  auto rows = fetchRows(0);
  if (!rows) {
    // A busy new file keeps the old identity, so the next poll tries again.
    if (isBusyLock(rows.error())) return std::vector<GoalTransition>{};
    return fail(rows.error());
  }
  const std::int64_t since = watermark_;
  std::vector<MetadataRow> recent;
  std::map<GoalKey, SeenGoal> goals;
  std::int64_t maximum = 0;
  for (auto& row : rows.value()) {
    GoalKey key{row.threadID, row.goalID};
    if (row.updatedAtMS >= since) {
      if (const auto known = seenGoals_.find(key); known != seenGoals_.end()) goals.insert(*known);
      recent.push_back(std::move(row));
    } else if (const auto status = admit(row, maximum)) {
      goals.insert_or_assign(std::move(key), SeenGoal{*status, row.updatedAtMS});
    }
  }
  seenGoals_ = std::move(goals);
  watermark_ = maximum;
  auto transitions = takeRows(recent);
  databaseIdentity_ = identity;
  versionWatch_.reset();
  return transitions;
}

std::optional<GoalStatus> GoalStatusObserver::admit(const MetadataRow& row, std::int64_t& watermark) {
  if (row.updatedAtMS > watermark) watermark = row.updatedAtMS;
  const auto status = goalStatusFromStoredText(row.status);
  if (!status) logger_.log(LogLevel::info, logCategory, unknownStatusMessage);
  return status;
}

}  // namespace pellowynd
