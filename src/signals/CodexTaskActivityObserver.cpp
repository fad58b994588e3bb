#include "signals/CodexTaskActivityObserver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "signals/SqliteDatabase.h"
#include "signals/Utf8.h"

namespace pellowynd {
namespace {

using PollFailure = CodexTaskActivityFailure;
using FileObservation = CodexTaskActivityObserver::FileObservation;
using ThreadState = CodexTaskActivityObserver::ThreadState;

constexpr std::string_view kRootThreadQuery =
    "SELECT t.id, t.rollout_path, t.created_at_ms\n"
    "FROM threads t\n"
    "LEFT JOIN thread_spawn_edges e ON e.child_thread_id = t.id\n"
    "WHERE e.child_thread_id IS NULL\n"
    "ORDER BY t.created_at_ms, t.id;";
// What tells that the list's rows are the same ones: rows are added at the end of their
// table, so a removal with an addition in between still moves the last row id.
constexpr std::string_view kListShapeQuery =
    "SELECT (SELECT count(*) FROM threads), (SELECT max(rowid) FROM threads),\n"
    "  (SELECT count(*) FROM thread_spawn_edges), (SELECT max(rowid) FROM thread_spawn_edges),\n"
    "  (SELECT max(updated_at) FROM threads);";
// After a commit, on the main thread: the last row of each table and the latest update, each
// found at once through an index. A count would read every page of a table again, since SQLite
// drops a connection's cached pages whenever another one commits: the counts are compared off
// the main thread instead (a row removed where the last row id does not tell), and at once for
// every row whose file is read.
constexpr std::string_view kListEndsQuery =
    "SELECT (SELECT max(rowid) FROM threads), (SELECT max(rowid) FROM thread_spawn_edges),\n"
    "  (SELECT max(updated_at) FROM threads);";
// One row of the kept list as it is now, found through the primary key.
constexpr std::string_view kRootRowQuery =
    "SELECT t.rollout_path, t.created_at_ms,\n"
    "  NOT EXISTS (SELECT 1 FROM thread_spawn_edges e WHERE e.child_thread_id = t.id)\n"
    "FROM threads t WHERE t.id = ?1;";
constexpr std::string_view kRootRowQueryWithParent =
    "SELECT t.rollout_path, t.created_at_ms,\n"
    "  NOT EXISTS (SELECT 1 FROM thread_spawn_edges e WHERE e.child_thread_id = t.id)\n"
    "  AND t.parent_thread_id IS NULL\n"
    "FROM threads t WHERE t.id = ?1;";
// The rows updated at or after a time, through Codex's index on updated_at, and whether each
// is a root thread by the same rule as the list.
constexpr std::string_view kChangedRowsQuery =
    "SELECT t.id, t.rollout_path, t.created_at_ms,\n"
    "  NOT EXISTS (SELECT 1 FROM thread_spawn_edges e WHERE e.child_thread_id = t.id)\n"
    "FROM threads t WHERE t.updated_at >= ?1;";
constexpr std::string_view kChangedRowsQueryWithParent =
    "SELECT t.id, t.rollout_path, t.created_at_ms,\n"
    "  NOT EXISTS (SELECT 1 FROM thread_spawn_edges e WHERE e.child_thread_id = t.id)\n"
    "  AND t.parent_thread_id IS NULL\n"
    "FROM threads t WHERE t.updated_at >= ?1;";
constexpr std::string_view kRootFilter = "WHERE e.child_thread_id IS NULL";
constexpr std::string_view kRootFilterWithParent =
    "WHERE e.child_thread_id IS NULL AND t.parent_thread_id IS NULL";

PollFailure sqliteFailure(const SqliteError& error) {
  return CodexTaskActivityObserverError::sqlite(error.code, error.message);
}

bool isFileNotFound(const PollFailure& failure) {
  const auto* error = std::get_if<std::error_code>(&failure);
  return error != nullptr && *error == std::errc::no_such_file_or_directory;
}

bool isBusyOrLocked(const PollFailure& failure) {
  const auto* error = std::get_if<CodexTaskActivityObserverError>(&failure);
  return error != nullptr && error->kind == CodexTaskActivityObserverError::Kind::sqlite &&
         SqliteError{error->code, {}}.isBusyOrLocked();
}

// Thread ids are text: invalid bytes are repaired. Ids are nearly always plain ASCII, which
// needs no copy.
std::string validText(std::string bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return utf8::toValid(bytes);
  }
  return bytes;
}

std::error_code lastErrno() {
  return {errno, std::generic_category()};
}

// An open rollout file. Closing never fails the caller: a failed close is ignored.
class FileHandle {
 public:
  static Result<FileHandle, PollFailure> open(const std::string& path) {
    // Non-blocking, so that a path that names a pipe can never hang the main thread.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fail(PollFailure(lastErrno()));
    return FileHandle(fd);
  }
  FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileHandle& operator=(FileHandle&&) = delete;
  ~FileHandle() {
    if (fd_ >= 0) (void)::close(fd_);
  }

  Result<FileObservation, PollFailure> observe() const {
    struct stat status {};
    if (::fstat(fd_, &status) != 0 || status.st_size < 0) {
      return fail(PollFailure(CodexTaskActivityObserverError::missingFileIdentity()));
    }
    return FileObservation{
        static_cast<std::uint64_t>(status.st_ino),
        {static_cast<std::int64_t>(status.st_mtim.tv_sec), static_cast<std::int64_t>(status.st_mtim.tv_nsec)},
        static_cast<std::int64_t>(status.st_size)};
  }

  // Reads up to `count` bytes at `offset`; 0 at the end of the file.
  Result<std::size_t, PollFailure> readAt(char* buffer, std::size_t count, std::uint64_t offset) const {
    for (;;) {
      const ssize_t n = ::pread(fd_, buffer, count, static_cast<off_t>(offset));
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return fail(PollFailure(lastErrno()));
    }
  }

 private:
  explicit FileHandle(int fd) : fd_(fd) {}
  int fd_;
};

Result<FileObservation, PollFailure> observePath(const std::string& path) {
  auto file = FileHandle::open(path);
  if (!file) return fail(file.error());
  return file.value().observe();
}

// A state that starts at the file's current end, so the lines it already holds are never read.
// One read transaction, so that several queries see one state of the database; ended
// whichever way the caller leaves.
class ReadTransaction {
 public:
  explicit ReadTransaction(SqliteDatabase& database) : database_(database) {
    began_ = static_cast<bool>(database_.execute("BEGIN;"));
  }
  ~ReadTransaction() {
    if (began_) (void)database_.execute("COMMIT;");
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;
  bool began() const { return began_; }

 private:
  SqliteDatabase& database_;
  bool began_ = false;
};

// The root-thread list on an open connection, in its order.
// `orderKnown` tells whether every row's creation time is an integer or NULL: only then does the
// kept list know the place of a row it takes in.
Result<std::vector<CodexTaskActivityObserver::RootThread>, PollFailure> queryRoots(SqliteDatabase& database,
                                                                                 bool hasParent,
                                                                                 bool* orderKnown = nullptr) {
  std::string query(kRootThreadQuery);
  if (hasParent) {
    for (std::size_t at = query.find(kRootFilter); at != std::string::npos;
         at = query.find(kRootFilter, at + kRootFilterWithParent.size())) {
      query.replace(at, kRootFilter.size(), kRootFilterWithParent);
    }
  }
  auto statement = database.prepare(query);
  if (!statement) return fail(sqliteFailure(statement.error()));

  std::vector<CodexTaskActivityObserver::RootThread> rows;
  for (;;) {
    auto row = statement.value().step();
    if (!row) return fail(sqliteFailure(row.error()));
    if (!row.value()) return rows;
    auto id = statement.value().columnText(0);
    if (!id) return fail(PollFailure(CodexTaskActivityObserverError::invalidMetadata()));
    CodexTaskActivityObserver::RootThread thread{validText(std::move(*id)), std::nullopt,
                                                 statement.value().columnInteger(2)};
    // A path that is not there yet counts as a file that does not exist yet.
    if (auto path = statement.value().columnText(1)) thread.rolloutURL = std::move(*path);
    if (orderKnown != nullptr && !thread.createdAtMS && statement.value().columnText(2)) *orderKnown = false;
    rows.push_back(std::move(thread));
  }
}

Result<ThreadState, PollFailure> freshState(const std::string& path) {
  auto observation = observePath(path);
  if (!observation) return fail(observation.error());
  ThreadState state;
  state.rolloutURL = path;
  state.identity = observation.value().inode;
  state.generation = observation.value().modified;
  state.offset = static_cast<std::uint64_t>(observation.value().size);
  return state;
}

}  // namespace

CodexTaskActivityObserver::CodexTaskActivityObserver(MainQueue& mainQueue, std::filesystem::path databaseURL,
                                                     double pollInterval, FileAccessHook fileAccessHook,
                                                     std::int64_t preparationThreshold)
    : mainQueue_(mainQueue),
      databaseURL_(std::move(databaseURL)),
      pollInterval_(pollInterval),
      fileAccessHook_(std::move(fileAccessHook)),
      preparationThreshold_(preparationThreshold) {}

CodexTaskActivityObserver::~CodexTaskActivityObserver() = default;

void CodexTaskActivityObserver::start(Callback callback) {
  timer_.reset();
  callback_ = nullptr;
  failedStartAt_.reset();
  ++preparation_;
  preparing_ = false;
  preparationFailed_ = false;
  if (threads_.empty() && !rootsCurrent_ && listMayBeLarge()) {
    run(std::move(callback));
    prepareOffMainThread();
    return;
  }
  auto baseline = pollOnce(true);
  if (!baseline) {
    holdFilesAfterFailedStart();
    if (callback) callback(fail(baseline.error()));
    return;
  }
  run(std::move(callback));
}

void CodexTaskActivityObserver::run(Callback callback) {
  callback_ = std::move(callback);
  // The timer dies with the observer, and a tick queued before that does nothing.
  timer_ = mainQueue_.scheduleRepeating(MainQueue::Duration(pollInterval_), [this] { timerFired(); });
}

// The baseline could not read the thread list (the database locked or missing, say), but the
// kept files are where a baseline would have put them: the ones that changed since they were
// last read are taken at their ends now, so that resume() reads from here and a turn begun after
// this moment is reported. With nothing kept there is nothing to hold.
void CodexTaskActivityObserver::holdFilesAfterFailedStart() {
  if (threads_.empty()) {
    forgetBetweenPolls();
    return;
  }
  pendingChanges_.merge(watcher_->takeChanges());
  for (auto& [id, state] : threads_) {
    state.pendingTurns.clear();
    if (!needsCheck(id, state.rolloutURL)) continue;
    if (auto fresh = freshState(state.rolloutURL)) state = std::move(fresh.value());
  }
  failedStartAt_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
}

void CodexTaskActivityObserver::resume(Callback callback) {
  if (!failedStartAt_) {
    start(std::move(callback));
    return;
  }
  timer_.reset();
  callback_ = nullptr;
  auto result = pollOnce(false, failedStartAt_);
  if (!result) {
    // Still held where the failed start left them.
    if (callback) callback(result);
    return;
  }
  failedStartAt_.reset();
  run(callback);
  if (!result.value().empty() && callback) callback(result);
}

// What was written while stopped is never read: the next start re-baselines every file with
// a change report (and every file, when reports were lost), so stopping costs nothing.
void CodexTaskActivityObserver::stop() {
  timer_.reset();
  callback_ = nullptr;
  ++preparation_;
  preparing_ = false;
  preparationFailed_ = false;
}

void CodexTaskActivityObserver::timerFired() {
  if (preparing_) return;
  if (preparationFailed_) {
    prepareOffMainThread();
    return;
  }
  pollAndReport();
}

// Reads the data version the prepared list will belong to, and tells whether the list may be
// long enough to be read off the main thread: its largest row id bounds its length at once.
bool CodexTaskActivityObserver::listMayBeLarge() {
  forgetBetweenPolls();
  (void)versionWatch_.unchanged();
  SqliteDatabase* database = versionWatch_.connection();
  if (database == nullptr) return false;
  auto statement = database->prepare("SELECT max(rowid) FROM threads;");
  if (!statement) return false;
  auto row = statement.value().step();
  return row && row.value() && statement.value().columnInt64(0) >= preparationThreshold_;
}

// What a preparation hands to the main thread: everything a baseline with nothing kept makes.
// Each of its tables is built here whole, in the form the observer keeps, so that the main
// thread takes them in by moving them.
struct CodexTaskActivityObserver::Prepared {
  std::optional<CodexTaskActivityFailure> failure;
  std::vector<RootThread> rows;
  std::map<std::string, std::size_t> rowPosition;
  bool duplicateRows = false;
  std::map<std::string, ThreadState> states;
  std::map<std::string, std::optional<Watched>> watching;  // as found, one entry per thread
  std::map<std::string, Watched> watched;
  std::map<RolloutFolderWatcher::Token, std::set<std::string>> byToken;
  std::set<std::string> unwatched;
  std::unique_ptr<RolloutFolderWatcher> watcher = std::make_unique<RolloutFolderWatcher>();
  std::optional<ChangeCursor> cursor;
  std::pair<std::uint64_t, std::uint64_t> databaseFile;  // the file the list was read from
  std::size_t filesChecked = 0;
};

void CodexTaskActivityObserver::prepareOffMainThread() {
  // The version read before the list: a commit after it is seen by the first poll.
  (void)versionWatch_.unchanged();
  preparing_ = true;
  preparationFailed_ = false;
  if (!executor_) executor_ = std::make_unique<SerialExecutor>(&mainQueue_);
  auto prepared = std::make_shared<Prepared>();
  executor_->submit([self = this, prepared, path = databaseURL_, alive = std::weak_ptr<int>(alive_),
                     generation = preparation_](std::stop_token stop) -> MainQueue::Job {
    const auto fileOf = [&]() -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
      struct stat status {};
      if (::stat(path.c_str(), &status) != 0) return std::nullopt;
      return std::pair{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    };
    const auto before = fileOf();
    [&] {
      auto database = SqliteDatabase::openReadOnly(path, SqliteDatabase::Threading::fullMutex);
      if (!database) {
        prepared->failure = sqliteFailure(database.error());
        return;
      }
      auto rows = readWholeList(database.value(), 0, prepared->cursor);
      if (!rows) {
        prepared->failure = rows.error();
        return;
      }
      // Rows read from a file other than the one the version belongs to can never be brought up
      // to date through changed rows alone.
      if (!before || fileOf() != before) prepared->cursor.reset();
      if (before) prepared->databaseFile = *before;
      for (const RootThread& row : rows.value()) {
        if (stop.stop_requested()) return;
        if (!row.rolloutURL) {
          prepared->watching.insert_or_assign(row.id, std::nullopt);
          prepared->states.erase(row.id);
          continue;
        }
        // Watched before the file is looked at, as a baseline on the main thread does.
        prepared->watching.insert_or_assign(row.id,
                                            Watched{*row.rolloutURL, prepared->watcher->watch(*row.rolloutURL)});
        ++prepared->filesChecked;
        auto state = freshState(*row.rolloutURL);
        if (!state) {
          if (isFileNotFound(state.error())) {
            prepared->states.erase(row.id);  // new again once the file exists
            continue;
          }
          prepared->failure = state.error();
          return;
        }
        prepared->states.insert_or_assign(row.id, std::move(state.value()));
      }
      for (auto& [id, watching] : prepared->watching) {
        if (!watching) continue;
        if (watching->token) {
          prepared->byToken[*watching->token].insert(id);
        } else {
          prepared->unwatched.insert(id);
        }
        prepared->watched.emplace(id, std::move(*watching));
      }
      prepared->watching.clear();
      prepared->rows = std::move(rows.value());
      for (std::size_t i = 0; i < prepared->rows.size(); ++i) {
        prepared->duplicateRows |= !prepared->rowPosition.emplace(prepared->rows[i].id, i).second;
      }
    }();
    return [self, prepared, alive, generation] {  // runs only while the observer is alive
      if (alive.expired() || generation != self->preparation_) return;
      self->adopt(*prepared);
    };
  });
}

void CodexTaskActivityObserver::pollAndReport() {
  if (!callback_) return;
  auto result = poll();
  if (result && result.value().empty()) return;
  // The receiver may stop this observer from inside the call.
  const Callback callback = callback_;
  callback(result);
}

Result<std::vector<CodexTaskActivityObserver::RootThread>, CodexTaskActivityFailure>
CodexTaskActivityObserver::fetchRootThreads() const {
  auto database = SqliteDatabase::openReadOnly(databaseURL_, SqliteDatabase::Threading::fullMutex);
  if (!database) return fail(sqliteFailure(database.error()));
  auto hasParent = database.value().columnExists("threads", "parent_thread_id");
  if (!hasParent) return fail(sqliteFailure(hasParent.error()));
  return queryRoots(database.value(), hasParent.value());
}

// The whole list, on the kept connection when there is one, with what a later poll needs to
// read only the rows that changed after it (when the database allows that).
Result<std::vector<CodexTaskActivityObserver::RootThread>, CodexTaskActivityFailure>
CodexTaskActivityObserver::fetchWholeList(std::optional<ChangeCursor>& cursor) {
  SqliteDatabase* database = versionWatch_.connection();
  if (database == nullptr) {
    cursor.reset();
    return fetchRootThreads();
  }
  return readWholeList(*database, versionWatch_.connectionNumber(), cursor);
}

Result<std::vector<CodexTaskActivityObserver::RootThread>, CodexTaskActivityFailure>
CodexTaskActivityObserver::readWholeList(SqliteDatabase& database, std::uint64_t connection,
                                         std::optional<ChangeCursor>& cursor) {
  cursor.reset();
  ReadTransaction transaction(database);
  auto hasParent = database.columnExists("threads", "parent_thread_id");
  if (!hasParent) return fail(sqliteFailure(hasParent.error()));
  bool orderKnown = true;
  auto rows = queryRoots(database, hasParent.value(), &orderKnown);
  if (!rows || !transaction.began() || !orderKnown) return rows;
  auto hasUpdated = database.columnExists("threads", "updated_at");
  if (!hasUpdated || !hasUpdated.value()) return rows;
  auto shape = database.prepare(kListShapeQuery);
  if (!shape) return rows;
  auto row = shape.value().step();
  if (!row || !row.value()) return rows;
  const SqliteStatement& values = shape.value();
  cursor = ChangeCursor{connection, hasParent.value(),
                        ListShape{values.columnInt64(0), values.columnInt64(1), values.columnInt64(2),
                                  values.columnInt64(3)},
                        values.columnInt64(4)};
  if (!values.columnInteger(4)) cursor.reset();  // no rows, or times that are no integers
  return rows;
}

// The root rows that changed since the kept list was read, each with its place in that list,
// and the watched folders of every root row that Codex touched; none when only the whole
// list can tell (see the class comment), or a query failed: the
// whole query then runs and reports what is wrong.
std::optional<std::vector<std::pair<std::size_t, CodexTaskActivityObserver::RootThread>>>
CodexTaskActivityObserver::fetchChangedRoots(std::int64_t& latestUpdate, std::set<int>& folders) {
  SqliteDatabase* database = versionWatch_.connection();
  if (!cursor_ || database == nullptr || cursor_->connection != versionWatch_.connectionNumber()) {
    return std::nullopt;
  }
  ReadTransaction transaction(*database);
  if (!transaction.began()) return std::nullopt;
  auto ends = database->prepare(kListEndsQuery);
  if (!ends) return std::nullopt;
  auto found = ends.value().step();
  if (!found || !found.value()) return std::nullopt;
  const auto latest = ends.value().columnInteger(2);
  if (ends.value().columnInt64(0) != cursor_->shape.lastThread ||
      ends.value().columnInt64(1) != cursor_->shape.lastEdge || !latest) {
    return std::nullopt;
  }

  auto statement = database->prepare(cursor_->hasParent ? kChangedRowsQueryWithParent : kChangedRowsQuery);
  if (!statement || !statement.value().bindInt64(1, cursor_->latestUpdate)) return std::nullopt;
  std::vector<std::pair<std::size_t, RootThread>> changed;
  for (;;) {
    auto row = statement.value().step();
    if (!row) return std::nullopt;
    if (!row.value()) break;
    auto id = statement.value().columnText(0);
    if (!id) return std::nullopt;
    const std::string valid = validText(std::move(*id));
    const auto known = rootPosition_.find(valid);
    const bool root = statement.value().columnInt64(3) != 0;
    if (!root) {
      if (known != rootPosition_.end()) return std::nullopt;  // a root became a subagent's thread
      continue;
    }
    if (known == rootPosition_.end()) return std::nullopt;  // a root the kept list lacks
    const auto created = statement.value().columnInteger(2);
    const RootThread& kept = roots_[known->second];
    // Another creation time moves the row; a creation time that is no integer has no place.
    if (created != kept.createdAtMS || (!created && statement.value().columnText(2))) return std::nullopt;
    if (const auto watched = watched_.find(valid); watched != watched_.end() && watched->second.token) {
      folders.insert(watched->second.token->folder);
    }
    RootThread fresh{valid, statement.value().columnText(1), created};
    if (fresh != kept) changed.emplace_back(known->second, std::move(fresh));
  }
  latestUpdate = *latest;
  return changed;
}

// After a commit, every kept row whose file is about to be read is looked up again: a thread
// removed (or made a subagent's, or moved) in that commit must not report what its file gained,
// and only the count could otherwise tell. False when one is not in the list as kept.
bool CodexTaskActivityObserver::stillListed(const std::set<std::size_t>& positions,
                                            const std::vector<std::pair<std::size_t, RootThread>>& changed) {
  SqliteDatabase* database = versionWatch_.connection();
  if (database == nullptr || !cursor_) return false;
  std::set<std::size_t> read = positions;
  for (const auto& [position, row] : changed) read.erase(position);  // looked at by the changed-rows query
  for (std::size_t position : read) {
    const RootThread& kept = roots_[position];
    auto statement = database->prepare(cursor_->hasParent ? kRootRowQueryWithParent : kRootRowQuery);
    if (!statement || !statement.value().bindText(1, kept.id)) return false;
    auto row = statement.value().step();
    if (!row || !row.value() || statement.value().columnInt64(2) == 0) return false;
    const auto created = statement.value().columnInteger(1);
    if (statement.value().columnText(0) != kept.rolloutURL || created != kept.createdAtMS) return false;
  }
  return true;
}

// Counts the rows of both tables on a thread of its own and compares them with the counts the
// kept list was read with; when they differ, the next poll reads the whole list. Only while
// running: the results come back through the main queue. One count at a time: commits seen
// while one runs are counted again once it is back.
void CodexTaskActivityObserver::countOffMainThread() {
  if (!timer_ || counting_ || !cursor_) return;
  counting_ = true;
  if (!executor_) executor_ = std::make_unique<SerialExecutor>(&mainQueue_);
  executor_->submit([self = this, path = databaseURL_, file = versionWatch_.fileIdentity(), list = listReads_,
                     commits = commitsSeen_, alive = std::weak_ptr<int>(alive_)](std::stop_token) -> MainQueue::Job {
    std::optional<ListShape> shape;
    const auto fileOf = [&] {
      struct stat status {};
      if (::stat(path.c_str(), &status) != 0) return std::pair<std::uint64_t, std::uint64_t>{};
      return std::pair{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    };
    if (fileOf() == file) {
      if (auto database = SqliteDatabase::openReadOnly(path, SqliteDatabase::Threading::fullMutex)) {
        auto statement = database.value().prepare(kListShapeQuery);
        if (statement) {
          if (auto row = statement.value().step(); row && row.value()) {
            const SqliteStatement& values = statement.value();
            shape = ListShape{values.columnInt64(0), values.columnInt64(1), values.columnInt64(2),
                              values.columnInt64(3)};
          }
        }
      }
      // Another file's counts say nothing of the kept list; the poll sees the new file itself.
      if (fileOf() != file) shape.reset();
    }
    return [self, alive, list, commits, shape] {
      if (alive.expired()) return;
      self->takeCount(list, commits, shape);
    };
  });
}

void CodexTaskActivityObserver::takeCount(std::uint64_t list, std::uint64_t commits, std::optional<ListShape> shape) {
  counting_ = false;
  if (list != listReads_ || !cursor_) return;  // a whole read since: its own counts stand
  // Any difference at all, a row added since included, is one that a whole read settles.
  if (shape && *shape != cursor_->shape) {
    rootsCurrent_ = false;
    return;
  }
  if (commits != commitsSeen_) countOffMainThread();  // again, for the commits seen meanwhile
}

Result<std::map<std::string, ThreadState>, CodexTaskActivityFailure> CodexTaskActivityObserver::makeBaseline()
    const {
  auto rows = fetchRootThreads();
  if (!rows) return fail(rows.error());
  std::map<std::string, ThreadState> states;
  for (const RootThread& row : rows.value()) {
    if (!row.rolloutURL) continue;
    auto state = freshState(*row.rolloutURL);
    if (!state) {
      if (isFileNotFound(state.error())) continue;
      return fail(state.error());
    }
    states.insert_or_assign(row.id, std::move(state.value()));
  }
  return states;
}

// The poll's changes, applied only when the whole poll succeeded.
struct CodexTaskActivityObserver::Work {
  std::map<std::string, std::optional<ThreadState>> updates;  // none: the state goes
  std::map<std::string, std::optional<Watched>> watched;      // none: nothing to watch
  std::vector<CodexTaskActivityEvent> events;
  std::size_t filesChecked = 0;
  bool baseline = false;  // files are taken at their ends, never read
  // Resuming after a failed start: only a thread made after it reports its creation.
  std::optional<std::int64_t> createdSince;
  std::vector<std::pair<std::size_t, RootThread>> changedRoots;  // rows of the kept list, changed in place
  std::optional<std::int64_t> latestUpdate;
  std::optional<ChangeCursor> cursor;  // with a whole list

  const ThreadState* current(const std::map<std::string, ThreadState>& threads, const std::string& id) const {
    if (const auto updated = updates.find(id); updated != updates.end()) {
      return updated->second ? &*updated->second : nullptr;
    }
    const auto known = threads.find(id);
    return known != threads.end() ? &known->second : nullptr;
  }
};

void CodexTaskActivityObserver::forgetBetweenPolls() {
  watcher_->reset();
  reportBytesAtLastPoll_ = 0;
  pendingChanges_ = {};
  versionWatch_.reset();
  cursor_.reset();
  rootsCurrent_ = false;
  duplicateRoots_ = false;
  roots_.clear();
  rootPosition_.clear();
  watched_.clear();
  byToken_.clear();
  unwatched_.clear();
}

bool CodexTaskActivityObserver::needsCheck(const std::string& id, const std::string& path) const {
  const auto watched = watched_.find(id);
  if (watched == watched_.end() || watched->second.path != path || !watched->second.token) return true;
  return pendingChanges_.touches(*watched->second.token);
}

CodexTaskActivityResult CodexTaskActivityObserver::poll() {
  return pollOnce(false);
}

// The positions in the kept list of the files with a change report, and of those that cannot
// be watched.
void CodexTaskActivityObserver::takeReported(std::set<std::size_t>& positions) const {
  const auto take = [&](const std::string& id) {
    if (const auto at = rootPosition_.find(id); at != rootPosition_.end()) positions.insert(at->second);
  };
  for (const std::string& id : unwatched_) take(id);
  for (const auto& token : pendingChanges_.files) {
    if (const auto found = byToken_.find(token); found != byToken_.end()) {
      for (const std::string& id : found->second) take(id);
    }
  }
  for (int folder : pendingChanges_.folders) {
    for (auto it = byToken_.lower_bound(RolloutFolderWatcher::Token{folder, {}});
         it != byToken_.end() && it->first.folder == folder; ++it) {
      for (const std::string& id : it->second) take(id);
    }
  }
}

// A poll; as a baseline, every file it looks at is taken at its end and nothing is reported,
// and a busy database fails it (a baseline cannot wait for the next tick).
CodexTaskActivityResult CodexTaskActivityObserver::pollOnce(bool baseline,
                                                            std::optional<std::int64_t> createdSince) {
  pendingChanges_.merge(watcher_->takeChanges());
  const bool unchanged = versionWatch_.unchanged();
  Work work;
  work.baseline = baseline;
  work.createdSince = createdSince;
  if (baseline) {
    // Turns that started before the baseline never complete after it.
    for (auto& [id, state] : threads_) state.pendingTurns.clear();
  }

  if (rootsCurrent_ && !pendingChanges_.everything) {
    // The thread list is the kept one, or differs from it only in rows changed in place: only
    // those rows, the files with a change report, and those that cannot be watched are looked
    // at, in the list's order.
    std::set<std::size_t> positions;
    std::int64_t latestUpdate = 0;
    std::optional<std::vector<std::pair<std::size_t, RootThread>>> changed;
    if (!unchanged) {
      // Codex commits at every turn: the moment to notice that the folder of a conversation it
      // resumed is no longer the one its path names (a folder above it renamed), before any row
      // is skipped. A commit that changes the list verifies every folder, below.
      std::set<int> folders;
      changed = fetchChangedRoots(latestUpdate, folders);
      if (changed) pendingChanges_.merge(watcher_->verifyFolders(folders));
    }
    if (unchanged || changed) takeReported(positions);
    if (unchanged || (changed && stillListed(positions, *changed))) {
      std::map<std::size_t, const RootThread*> rows;
      for (std::size_t position : positions) rows.emplace(position, &roots_[position]);
      if (changed) {
        for (const auto& [position, row] : *changed) rows.insert_or_assign(position, &row);
      }
      for (const auto& [position, row] : rows) {
        auto handled = handleRow(*row, work);
        if (!handled) return fail(handled.error());
      }
      if (changed) {
        work.changedRoots = std::move(*changed);
        work.latestUpdate = latestUpdate;
      }
      commit(work, nullptr, !unchanged);
      if (!unchanged) {
        ++commitsSeen_;
        countOffMainThread();
      }
      return std::move(work.events);
    }
  }
  pendingChanges_.merge(watcher_->verifyFolders());

  auto rows = fetchWholeList(work.cursor);
  if (!rows) {
    // Another connection holds a lock for a moment: try again at the next tick.
    if (!baseline && isBusyOrLocked(rows.error())) return std::vector<CodexTaskActivityEvent>();
    return fail(rows.error());
  }
  for (const RootThread& row : rows.value()) {
    auto handled = handleRow(row, work);
    if (!handled) return fail(handled.error());
  }
  commit(work, &rows.value(), true);
  return std::move(work.events);
}

Result<Unit, CodexTaskActivityFailure> CodexTaskActivityObserver::handleRow(const RootThread& row,
                                                                            Work& work) {
  const std::string& id = row.id;
  if (!row.rolloutURL) {
    if (work.current(threads_, id) != nullptr) work.updates.insert_or_assign(id, std::nullopt);
    work.watched.insert_or_assign(id, std::nullopt);
    return Unit{};
  }
  const std::string& path = *row.rolloutURL;
  const ThreadState* known = work.current(threads_, id);
  if (!needsCheck(id, path) && (known == nullptr || known->rolloutURL == path)) return Unit{};

  // Watched before the file is looked at, so that no change after the look goes unreported.
  work.watched.insert_or_assign(id, Watched{path, watcher_->watch(path)});
  ++work.filesChecked;

  if (known == nullptr) {
    auto state = freshState(path);
    if (!state) {
      if (isFileNotFound(state.error())) return Unit{};  // new again once the file exists
      return fail(state.error());
    }
    work.updates.insert_or_assign(id, std::move(state.value()));
    const bool made = !work.createdSince || (row.createdAtMS && *row.createdAtMS >= *work.createdSince);
    if (!work.baseline && made) work.events.push_back(CodexTaskActivityEvent::chatCreated(id));
    return Unit{};
  }

  // Another file, or a baseline: taken at its end, never read.
  if (known->rolloutURL != path || work.baseline) {
    auto state = freshState(path);
    if (!state) {
      if (!isFileNotFound(state.error())) return fail(state.error());
      work.updates.insert_or_assign(id, std::nullopt);
    } else {
      work.updates.insert_or_assign(id, std::move(state.value()));
    }
    return Unit{};
  }

  ThreadState followed = *known;
  bool remove = false;
  auto result = follow(id, followed, work.events, remove);
  if (!result) return fail(result.error());
  if (remove) {
    work.updates.insert_or_assign(id, std::nullopt);
  } else {
    work.updates.insert_or_assign(id, std::move(followed));
  }
  return Unit{};
}

void CodexTaskActivityObserver::index(const std::string& id, std::optional<Watched> watched) {
  if (const auto old = watched_.find(id); old != watched_.end()) {
    if (old->second.token) {
      const auto entry = byToken_.find(*old->second.token);
      if (entry != byToken_.end()) {
        entry->second.erase(id);
        if (entry->second.empty()) byToken_.erase(entry);
      }
    }
    unwatched_.erase(id);
    watched_.erase(old);
  }
  if (!watched) return;
  if (watched->token) {
    byToken_[*watched->token].insert(id);
  } else {
    unwatched_.insert(id);
  }
  watched_.emplace(id, std::move(*watched));
}

void CodexTaskActivityObserver::commit(Work& work, std::vector<RootThread>* fetched, bool queried) {
  for (auto& [id, state] : work.updates) {
    if (state) {
      threads_.insert_or_assign(id, std::move(*state));
    } else {
      threads_.erase(id);
    }
  }
  for (auto& [id, watched] : work.watched) index(id, std::move(watched));

  // The same list as before (only other columns changed, as after each of Codex's turns): the
  // kept order, states and watches all stand.
  if (fetched != nullptr && (!rootsCurrent_ || *fetched != roots_)) {
    roots_ = std::move(*fetched);
    rootPosition_.clear();
    bool duplicate = false;
    for (std::size_t i = 0; i < roots_.size(); ++i)
      duplicate |= !rootPosition_.emplace(roots_[i].id, i).second;
    std::erase_if(threads_, [&](const auto& entry) { return !rootPosition_.contains(entry.first); });
    std::vector<std::string> gone;
    for (const auto& [id, watched] : watched_) {
      if (!rootPosition_.contains(id)) gone.push_back(id);
    }
    for (const std::string& id : gone) index(id, std::nullopt);
    std::set<int> folders;
    for (const auto& [token, ids] : byToken_) folders.insert(token.folder);
    watcher_->retain(folders);
    // Two rows of one thread would make the list's order matter beyond one row per thread.
    duplicateRoots_ = duplicate;
  }
  for (auto& [position, row] : work.changedRoots) roots_[position] = std::move(row);
  if (work.latestUpdate && cursor_) cursor_->latestUpdate = *work.latestUpdate;
  if (fetched != nullptr) {
    cursor_ = duplicateRoots_ ? std::nullopt : std::move(work.cursor);
    ++listReads_;
  }
  if (queried) {
    versionWatch_.keep();
    rootsCurrent_ = versionWatch_.hasKept() && !duplicateRoots_;
  }
  pendingChanges_ = {};
  lastPoll_ = PollStatistics{queried, fetched != nullptr, work.filesChecked,
                             watcher_->reportBytesRead() - reportBytesAtLastPoll_};
  reportBytesAtLastPoll_ = watcher_->reportBytesRead();
}

// Reads what one known rollout file gained. `state` is the poll's working copy.
Result<Unit, CodexTaskActivityFailure> CodexTaskActivityObserver::follow(
    const std::string& threadID, ThreadState& state, std::vector<CodexTaskActivityEvent>& events,
    bool& remove) const {
  const std::string& path = state.rolloutURL;
  auto opened = FileHandle::open(path);
  if (!opened) {
    if (!isFileNotFound(opened.error())) return fail(opened.error());
    remove = true;
    return Unit{};
  }
  const FileHandle& file = opened.value();
  auto observed = file.observe();
  if (!observed) return fail(observed.error());
  const FileObservation first = observed.value();

  // Everything up to `seen` has been read: complete lines up to `offset`, then a partial line.
  const std::uint64_t seen = state.offset + state.partialLine.size();
  const auto size = static_cast<std::uint64_t>(first.size);
  const auto rebaseline = [&]() -> Result<Unit, CodexTaskActivityFailure> {
    auto fresh = freshState(path);
    if (!fresh) return fail(fresh.error());
    state = std::move(fresh.value());
    return Unit{};
  };
  if (first.inode != state.identity || size < seen || (size == seen && first.modified != state.generation)) {
    return rebaseline();  // replaced, truncated or rewritten in place
  }
  if (size == seen) return Unit{};

  if (fileAccessHook_) {
    if (const std::error_code error = fileAccessHook_(path)) return fail(PollFailure(error));
  }

  std::vector<std::string> pending = state.pendingTurns;
  std::string partial = state.partialLine;
  std::uint64_t consumed = state.offset;
  std::vector<CodexTaskActivityEvent> found;
  std::optional<CodexTaskObservationError> rejected;

  bool skipping = state.skippingLongLine;
  const auto takeLine = [&](std::string_view line) {
    if (line.empty() || line.size() > maximumLineBytes) return;
    auto outcome = parser_.parse(line, false);
    if (!outcome) {
      rejected = outcome.error();
      return;
    }
    if (!outcome.value()) return;
    auto& turn = *outcome.value();
    const auto at = std::find(pending.begin(), pending.end(), turn.turnID);
    switch (turn.kind) {
      case CodexTaskEventParser::TaskTurnEvent::Kind::started:
        if (at != pending.end()) break;
        pending.push_back(turn.turnID);
        if (pending.size() > maximumPendingTurns) pending.erase(pending.begin());
        found.push_back(CodexTaskActivityEvent::promptSubmitted(threadID, std::move(turn.turnID)));
        break;
      case CodexTaskEventParser::TaskTurnEvent::Kind::completed:
        if (at == pending.end()) break;
        pending.erase(at);
        found.push_back(CodexTaskActivityEvent::responseCompleted(threadID, std::move(turn.turnID)));
        break;
      case CodexTaskEventParser::TaskTurnEvent::Kind::aborted:
        // An interrupted turn never completes: it ends here, without a reaction.
        if (at != pending.end()) pending.erase(at);
        break;
    }
  };

  // Bounded pieces: memory stays at one piece plus at most one partial line however much the
  // file grew. A line is parsed as soon as its line feed arrives.
  std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(readChunkBytes, size - seen)), '\0');
  std::uint64_t position = seen;
  bool shortRead = false;
  while (position < size && !rejected) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - position));
    auto read = file.readAt(buffer.data(), want, position);
    if (!read) return fail(read.error());
    const std::size_t got = read.value();
    if (got == 0) {
      shortRead = true;
      break;
    }
    std::string_view piece(buffer.data(), got);
    while (!piece.empty() && !rejected) {
      const std::size_t feed = piece.find('\n');
      if (skipping) {
        // No turn lives in a line this long: dropped, and the lines after it are read.
        const std::size_t dropped = feed == std::string_view::npos ? piece.size() : feed + 1;
        consumed += dropped;
        piece.remove_prefix(dropped);
        skipping = feed == std::string_view::npos;
        continue;
      }
      if (feed == std::string_view::npos) {
        if (partial.size() + piece.size() > maximumLineBytes) {
          consumed += partial.size() + piece.size();
          partial.clear();
          skipping = true;
        } else {
          partial.append(piece);
        }
        break;
      }
      if (partial.empty()) {
        takeLine(piece.substr(0, feed));
        consumed += feed + 1;
      } else {
        partial.append(piece.substr(0, feed));
        takeLine(partial);
        consumed += partial.size() + 1;
        partial.clear();
      }
      piece.remove_prefix(feed + 1);
    }
    position += got;
  }

  // Bytes appended while the read ran are no reason to distrust it; only a file that shrank
  // or that the path no longer names is.
  auto second = file.observe();
  if (!second) return fail(second.error());
  auto third = observePath(path);
  if (!third) return fail(third.error());
  const bool trusted = !shortRead && second.value().inode == first.inode &&
                       third.value().inode == first.inode && second.value().size >= first.size &&
                       third.value().size >= first.size;
  if (!trusted) return rebaseline();
  if (rejected) return fail(PollFailure(*rejected));

  state.offset = consumed;
  state.partialLine = std::move(partial);
  state.skippingLongLine = skipping;
  state.generation = first.modified;
  state.pendingTurns = std::move(pending);
  events.insert(events.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  return Unit{};
}

// On the main thread: the prepared list becomes the kept one, and a poll at once reads what was
// written after each file was taken.
void CodexTaskActivityObserver::adopt(Prepared& prepared) {
  preparing_ = false;
  if (prepared.failure) {
    preparationFailed_ = true;
    forgetBetweenPolls();
    if (const Callback callback = callback_) callback(fail(*prepared.failure));
    return;
  }
  // Everything below moves or is constant: the main thread's share does not grow with the list.
  watcher_ = std::move(prepared.watcher);
  threads_ = std::move(prepared.states);
  watched_ = std::move(prepared.watched);
  byToken_ = std::move(prepared.byToken);
  unwatched_ = std::move(prepared.unwatched);
  roots_ = std::move(prepared.rows);
  rootPosition_ = std::move(prepared.rowPosition);
  duplicateRoots_ = prepared.duplicateRows;
  cursor_.reset();
  ++listReads_;
  // The version read at the start belongs to the kept connection; the list is the same file's.
  if (!duplicateRoots_ && prepared.cursor && versionWatch_.connection() != nullptr &&
      versionWatch_.fileIdentity() == prepared.databaseFile) {
    cursor_ = std::move(prepared.cursor);
    cursor_->connection = versionWatch_.connectionNumber();
  }
  versionWatch_.keep();
  rootsCurrent_ = versionWatch_.hasKept() && !duplicateRoots_;
  pendingChanges_ = {};
  lastPoll_ = PollStatistics{true, true, prepared.filesChecked, 0};
  reportBytesAtLastPoll_ = watcher_->reportBytesRead();
  pollAndReport();
}

}  // namespace pellowynd
