#include "signals/CodexTaskActivityObserver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

std::error_code lastErrno() {
  return {errno, std::generic_category()};
}

// An open rollout file. Closing never fails the caller: a failed close is ignored.
class FileHandle {
 public:
  static Result<FileHandle, PollFailure> open(const std::filesystem::path& path) {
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

Result<FileObservation, PollFailure> observePath(const std::filesystem::path& path) {
  auto file = FileHandle::open(path);
  if (!file) return fail(file.error());
  return file.value().observe();
}

// A state that starts at the file's current end, so the lines it already holds are never read.
Result<ThreadState, PollFailure> freshState(const std::filesystem::path& path) {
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
                                                     double pollInterval, FileAccessHook fileAccessHook)
    : mainQueue_(mainQueue),
      databaseURL_(std::move(databaseURL)),
      pollInterval_(pollInterval),
      fileAccessHook_(std::move(fileAccessHook)) {}

CodexTaskActivityObserver::~CodexTaskActivityObserver() = default;

void CodexTaskActivityObserver::start(Callback callback) {
  timer_.reset();
  auto baseline = makeBaseline();
  if (!baseline) {
    callback_ = nullptr;
    threads_.clear();
    if (callback) callback(fail(baseline.error()));
    return;
  }
  threads_ = std::move(baseline.value());
  callback_ = std::move(callback);
  // The timer dies with the observer, and a tick queued before that does nothing.
  timer_ = mainQueue_.scheduleRepeating(MainQueue::Duration(pollInterval_), [this] { timerFired(); });
}

void CodexTaskActivityObserver::stop() {
  timer_.reset();
  callback_ = nullptr;
  auto baseline = makeBaseline();
  if (baseline) {
    threads_ = std::move(baseline.value());
  } else {
    threads_.clear();
  }
}

void CodexTaskActivityObserver::timerFired() {
  pollAndReport();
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

  std::string query(kRootThreadQuery);
  if (hasParent.value()) {
    for (std::size_t at = query.find(kRootFilter); at != std::string::npos;
         at = query.find(kRootFilter, at + kRootFilterWithParent.size())) {
      query.replace(at, kRootFilter.size(), kRootFilterWithParent);
    }
  }
  auto statement = database.value().prepare(query);
  if (!statement) return fail(sqliteFailure(statement.error()));

  std::vector<RootThread> rows;
  for (;;) {
    auto row = statement.value().step();
    if (!row) return fail(sqliteFailure(row.error()));
    if (!row.value()) return rows;
    auto id = statement.value().columnText(0);
    if (!id) return fail(PollFailure(CodexTaskActivityObserverError::invalidMetadata()));
    RootThread thread{utf8::toValid(*id), std::nullopt};
    // A path that is not there yet counts as a file that does not exist yet.
    if (auto path = statement.value().columnText(1)) thread.rolloutURL = std::filesystem::path(*path);
    rows.push_back(std::move(thread));
  }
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

CodexTaskActivityResult CodexTaskActivityObserver::poll() {
  auto rows = fetchRootThreads();
  if (!rows) {
    // Another connection holds a lock for a moment: try again at the next tick.
    if (isBusyOrLocked(rows.error())) return std::vector<CodexTaskActivityEvent>();
    return fail(rows.error());
  }

  std::map<std::string, ThreadState> next = threads_;
  std::vector<CodexTaskActivityEvent> events;
  std::set<std::string> roots;
  for (const RootThread& row : rows.value()) {
    roots.insert(row.id);
    auto known = next.find(row.id);
    if (!row.rolloutURL) {
      if (known != next.end()) next.erase(known);
      continue;
    }
    const std::filesystem::path& path = *row.rolloutURL;

    if (known == next.end()) {
      auto state = freshState(path);
      if (!state) {
        if (isFileNotFound(state.error())) continue;
        return fail(state.error());
      }
      next.emplace(row.id, std::move(state.value()));
      events.push_back(CodexTaskActivityEvent::chatCreated(row.id));
      continue;
    }

    if (known->second.rolloutURL != path) {
      auto state = freshState(path);
      if (!state) {
        if (!isFileNotFound(state.error())) return fail(state.error());
        next.erase(known);
      } else {
        known->second = std::move(state.value());
      }
      continue;
    }

    bool remove = false;
    auto followed = follow(row.id, known->second, events, remove);
    if (!followed) return fail(followed.error());
    if (remove) next.erase(known);
  }

  std::erase_if(next, [&](const auto& entry) { return !roots.contains(entry.first); });
  threads_ = std::move(next);
  return events;
}

// Reads what one known rollout file gained. `state` is the poll's working copy.
Result<Unit, CodexTaskActivityFailure> CodexTaskActivityObserver::follow(
    const std::string& threadID, ThreadState& state, std::vector<CodexTaskActivityEvent>& events,
    bool& remove) const {
  const std::filesystem::path& path = state.rolloutURL;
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

  std::set<std::string> pending = state.pendingTurns;
  std::string partial = state.partialLine;
  std::uint64_t consumed = state.offset;
  std::vector<CodexTaskActivityEvent> found;
  std::optional<CodexTaskObservationError> rejected;

  const auto takeLine = [&](std::string_view line) {
    if (line.size() > maximumLineBytes) {
      rejected = CodexTaskObservationError::malformedEnvelope;
      return;
    }
    if (line.empty()) return;
    auto outcome = parser_.parse(line, false);
    if (!outcome) {
      rejected = outcome.error();
      return;
    }
    if (!outcome.value()) return;
    auto& turn = *outcome.value();
    if (turn.kind == CodexTaskEventParser::TaskTurnEvent::Kind::started) {
      if (pending.insert(turn.turnID).second) {
        found.push_back(CodexTaskActivityEvent::promptSubmitted(threadID, std::move(turn.turnID)));
      }
    } else if (pending.erase(turn.turnID) > 0) {
      found.push_back(CodexTaskActivityEvent::responseCompleted(threadID, std::move(turn.turnID)));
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
      if (feed == std::string_view::npos) {
        if (partial.size() + piece.size() > maximumLineBytes) {
          rejected = CodexTaskObservationError::malformedEnvelope;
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
  state.generation = first.modified;
  state.pendingTurns = std::move(pending);
  events.insert(events.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  return Unit{};
}

}  // namespace pellowynd
