#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/services/CodexTaskActivityEvent.h"
#include "core/services/CodexTaskActivityObserverError.h"
#include "core/services/CodexTaskActivityObserving.h"
#include "core/support/MainQueue.h"
#include "core/support/SerialExecutor.h"
#include "core/support/Result.h"
#include "signals/CodexTaskEventParser.h"
#include "signals/RolloutFolderWatcher.h"
#include "signals/SqliteDataVersionWatch.h"
#include "signals/SqliteDatabase.h"

namespace pellowynd {

// Follows the task lifecycle that Codex records on disk: its state database lists the root
// conversation threads and their rollout files, and each poll reads only the complete lines
// that those append-only files gained since the previous poll, through the privacy filter.
// Main thread only.
//
// An idle poll costs the same for ten threads or ten thousand: the thread list is queried
// again only when the database's data version says another connection committed, and a
// rollout file is looked at only when its folder's watch reports a change to it (or it cannot
// be watched). Every file is still checked whenever change reports were lost.
//
// A poll after Codex committed (it does at every turn) costs the same at any size too: it
// reads only the rows whose `updated_at` reached the last one seen, through Codex's own index
// on that column, and looks up again each kept row whose file it reads. The whole list is
// queried again when that cannot tell everything: the last row of the threads or spawn edges
// changed (a thread added), a changed or looked-up row is one the kept list does not hold or
// now holds elsewhere (removed, renamed, a subagent's), the file was replaced, or the table has
// no `updated_at`. Counting the rows would read every page again after each commit, so the
// counts are compared on a thread of its own while the observer runs: a row removed without
// any of the above is found there, and the poll after it reads the whole list.
class CodexTaskActivityObserver : public CodexTaskActivityObserving {
 public:
  using Callback = std::function<void(const CodexTaskActivityResult&)>;
  // Called with a rollout file's path just before new bytes are read from it; an error aborts
  // the poll.
  using FileAccessHook = std::function<std::error_code(const std::filesystem::path&)>;

  // Lines longer than this are refused as malformed rather than buffered without end.
  static constexpr std::size_t maximumLineBytes = 16u << 20;
  // Rollout files are read in pieces of this size, however much they grew.
  static constexpr std::size_t readChunkBytes = 64u << 10;
  // Turns that started and neither completed nor were aborted (Codex was killed mid-turn) are
  // forgotten oldest first beyond this many per thread, so the bookkeeping stays bounded.
  static constexpr std::size_t maximumPendingTurns = 16;

  struct FileGeneration {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    friend bool operator==(const FileGeneration&, const FileGeneration&) = default;
  };

  struct FileObservation {
    std::uint64_t inode = 0;
    FileGeneration modified;
    std::int64_t size = 0;
    friend bool operator==(const FileObservation&, const FileObservation&) = default;
  };

  struct ThreadState {
    std::string rolloutURL;                 // the path's bytes as the database holds them
    std::uint64_t identity = 0;             // inode when the state was made
    FileGeneration generation;              // modification time at the last accepted read
    std::uint64_t offset = 0;               // end of the last complete line consumed
    std::vector<std::string> pendingTurns;  // oldest first
    // The bytes after `offset` that do not yet end in a line feed: held only until the rest of
    // their line arrives, so that they are neither re-read nor re-scanned on every poll.
    std::string partialLine;
    // A line grew past maximumLineBytes (a pasted image, say): its bytes up to `offset` were
    // dropped unread, and so is the rest of it, up to its line feed.
    bool skippingLongLine = false;
  };

  struct RootThread {
    std::string id;
    // The path's bytes as stored (Linux paths are bytes); none when the row's path is NULL.
    // Kept as text: a poll compares thousands of them and opens only the few that changed.
    std::optional<std::string> rolloutURL;
    // Orders the list; none for NULL, and also for a value that is not an integer (the list
    // is then only ever queried whole).
    std::optional<std::int64_t> createdAtMS;
    friend bool operator==(const RootThread&, const RootThread&) = default;
  };

  // A first start with no thread list kept reads the list and takes every file at its end on a
  // thread of its own when the list may hold this many threads or more (its largest row id
  // tells), so that Codex coming to the front costs the main thread next to nothing at any size.
  static constexpr std::int64_t defaultPreparationThreshold = 1000;

  CodexTaskActivityObserver(MainQueue& mainQueue, std::filesystem::path databaseURL,
                            double pollInterval = 0.5, FileAccessHook fileAccessHook = {},
                            std::int64_t preparationThreshold = defaultPreparationThreshold);
  ~CodexTaskActivityObserver();
  CodexTaskActivityObserver(const CodexTaskActivityObserver&) = delete;
  CodexTaskActivityObserver& operator=(const CodexTaskActivityObserver&) = delete;

  // Takes a baseline at every rollout file's current end and polls every pollInterval. When
  // the baseline fails, the callback hears of it at once, before this returns, and nothing runs.
  // What the observer kept since it last ran makes the baseline cheap: only the threads and
  // files changed since then are looked at again.
  //
  // With nothing kept and a large list, the baseline is prepared off the main thread instead:
  // this returns at once with the observer running, and the polls begin when the list arrives.
  // Each folder is watched before its files are looked at, so that every byte written after a
  // file was taken is read by the first poll; a file that Codex writes to while the list is
  // read is taken at the end it has then. A preparation that fails is reported through the
  // callback, like a failed poll, and tried again at the next tick.
  void start(Callback callback) override;
  // After a failed start, the files it could still find are held at their ends as they were
  // then; this start reads on from there, reporting what was written since (a thread made since
  // reports its creation). Without such a start it is start().
  void resume(Callback callback) override;
  // Stops polling and drops the callback; nothing written until the next start is reported.
  void stop() override;
  bool isRunning() const { return timer_ != nullptr; }
  // Whether a baseline is being prepared off the main thread.
  bool isPreparing() const { return preparing_; }

  // One poll: the events in the order they were found, or the failure that ended it. On a
  // failure nothing of the poll is kept. A busy or locked database gives no events and no change.
  CodexTaskActivityResult poll();

  Result<std::map<std::string, ThreadState>, CodexTaskActivityFailure> makeBaseline() const;
  Result<std::vector<RootThread>, CodexTaskActivityFailure> fetchRootThreads() const;
  const std::map<std::string, ThreadState>& threads() const { return threads_; }

  // How the last successful poll went, for tests and the benchmark.
  struct PollStatistics {
    bool queriedDatabase = false;
    bool queriedWholeList = false;        // the whole thread list, not only the changed rows
    std::size_t filesChecked = 0;         // rollout files looked at (opened, or found missing)
    std::uint64_t changeReportBytes = 0;  // bytes of change reports read
  };
  const PollStatistics& lastPoll() const { return lastPoll_; }
  std::size_t watchedFolders() const { return watcher_->folderCount(); }

 private:
  struct Work;
  struct Prepared;
  // What the observer knows about a root row's rollout path between polls.
  struct Watched {
    std::string path;
    std::optional<RolloutFolderWatcher::Token> token;  // none: checked on every poll
  };

  // What a full query of the list found besides its rows, so that later polls can read only
  // the rows that changed.
  struct ListShape {
    std::int64_t threads = 0;
    std::int64_t lastThread = 0;
    std::int64_t edges = 0;
    std::int64_t lastEdge = 0;
    friend bool operator==(const ListShape&, const ListShape&) = default;
  };
  struct ChangeCursor {
    std::uint64_t connection = 0;  // the kept connection the list was read on
    bool hasParent = false;
    ListShape shape;
    std::int64_t latestUpdate = 0;  // rows updated at or after it are read again
  };

  void timerFired();
  bool listMayBeLarge();
  void prepareOffMainThread();
  void adopt(Prepared& prepared);
  void run(Callback callback);
  void holdFilesAfterFailedStart();
  void pollAndReport();
  void forgetBetweenPolls();
  CodexTaskActivityResult pollOnce(bool baseline, std::optional<std::int64_t> createdSince = std::nullopt);
  void takeReported(std::set<std::size_t>& positions) const;
  Result<std::vector<RootThread>, CodexTaskActivityFailure> fetchWholeList(std::optional<ChangeCursor>& cursor);
  static Result<std::vector<RootThread>, CodexTaskActivityFailure> readWholeList(
      SqliteDatabase& database, std::uint64_t connection, std::optional<ChangeCursor>& cursor);
  std::optional<std::vector<std::pair<std::size_t, RootThread>>> fetchChangedRoots(std::int64_t& latestUpdate,
                                                                                  std::set<int>& folders);
  bool stillListed(const std::set<std::size_t>& positions,
                   const std::vector<std::pair<std::size_t, RootThread>>& changed);
  void countOffMainThread();
  void takeCount(std::uint64_t list, std::uint64_t commits, std::optional<ListShape> shape);
  bool needsCheck(const std::string& id, const std::string& path) const;
  Result<Unit, CodexTaskActivityFailure> handleRow(const RootThread& row, Work& work);
  Result<Unit, CodexTaskActivityFailure> follow(const std::string& threadID, ThreadState& state,
                                                std::vector<CodexTaskActivityEvent>& events,
                                                bool& remove) const;
  void commit(Work& work, std::vector<RootThread>* fetched, bool queried);
  void index(const std::string& id, std::optional<Watched> watched);

  MainQueue& mainQueue_;
  const std::filesystem::path databaseURL_;
  const double pollInterval_;
  const FileAccessHook fileAccessHook_;
  const CodexTaskEventParser parser_{};
  std::map<std::string, ThreadState> threads_;
  Callback callback_;
  std::unique_ptr<Timer> timer_;

  // Between polls, only while the kept thread list is known to match the database.
  std::unique_ptr<RolloutFolderWatcher> watcher_ = std::make_unique<RolloutFolderWatcher>();
  RolloutFolderWatcher::Changes pendingChanges_;  // kept until a poll succeeds
  SqliteDataVersionWatch versionWatch_{databaseURL_};  // keeps the version the thread list belongs to
  std::optional<ChangeCursor> cursor_;  // only while the kept list came from a whole query
  bool rootsCurrent_ = false;
  bool duplicateRoots_ = false;
  std::vector<RootThread> roots_;
  std::map<std::string, std::size_t> rootPosition_;
  std::map<std::string, Watched> watched_;  // every root row with a path that was handled
  std::map<RolloutFolderWatcher::Token, std::set<std::string>> byToken_;
  std::set<std::string> unwatched_;
  PollStatistics lastPoll_;
  const std::int64_t preparationThreshold_;
  bool preparing_ = false;
  bool preparationFailed_ = false;          // prepared again at the next tick
  std::uint64_t preparation_ = 0;           // a newer start or a stop drops an older result
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::unique_ptr<SerialExecutor> executor_;  // made at the first preparation or count
  std::uint64_t listReads_ = 0;    // whole reads of the list: a count answers for one of them
  std::uint64_t commitsSeen_ = 0;  // polls that read only the changed rows after a commit
  bool counting_ = false;          // a count runs off the main thread
  // Wall-clock milliseconds of a failed start whose files are held for resume().
  std::optional<std::int64_t> failedStartAt_;
  std::uint64_t reportBytesAtLastPoll_ = 0;
};

}  // namespace pellowynd
