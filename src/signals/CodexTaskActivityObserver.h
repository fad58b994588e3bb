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
#include "core/support/Result.h"
#include "signals/CodexTaskEventParser.h"

namespace pellowynd {

// Follows the task lifecycle that Codex records on disk: its state database lists the root
// conversation threads and their rollout files, and each poll reads only the complete lines
// that those append-only files gained since the previous poll, through the privacy filter.
// Main thread only.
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
    std::filesystem::path rolloutURL;
    std::uint64_t identity = 0;  // inode when the state was made
    FileGeneration generation;   // modification time at the last accepted read
    std::uint64_t offset = 0;    // end of the last complete line consumed
    std::set<std::string> pendingTurns;
    // The bytes after `offset` that do not yet end in a line feed: held only until the rest of
    // their line arrives, so that they are neither re-read nor re-scanned on every poll.
    std::string partialLine;
  };

  struct RootThread {
    std::string id;
    std::optional<std::filesystem::path> rolloutURL;  // none when the row's path is NULL
  };

  CodexTaskActivityObserver(MainQueue& mainQueue, std::filesystem::path databaseURL,
                            double pollInterval = 0.5, FileAccessHook fileAccessHook = {});
  ~CodexTaskActivityObserver();
  CodexTaskActivityObserver(const CodexTaskActivityObserver&) = delete;
  CodexTaskActivityObserver& operator=(const CodexTaskActivityObserver&) = delete;

  // Takes a baseline at every rollout file's current end and polls every pollInterval. When
  // the baseline fails, the callback hears of it at once, before this returns, and nothing runs.
  void start(Callback callback);
  // Stops polling and drops the callback; the files are baselined afresh at their ends.
  void stop();
  bool isRunning() const { return timer_ != nullptr; }

  // One poll: the events in the order they were found, or the failure that ended it. On a
  // failure nothing of the poll is kept. A busy or locked database gives no events and no change.
  CodexTaskActivityResult poll();

  Result<std::map<std::string, ThreadState>, CodexTaskActivityFailure> makeBaseline() const;
  Result<std::vector<RootThread>, CodexTaskActivityFailure> fetchRootThreads() const;
  const std::map<std::string, ThreadState>& threads() const { return threads_; }

 private:
  void timerFired();
  void pollAndReport();
  Result<Unit, CodexTaskActivityFailure> follow(const std::string& threadID, ThreadState& state,
                                                std::vector<CodexTaskActivityEvent>& events,
                                                bool& remove) const;

  MainQueue& mainQueue_;
  const std::filesystem::path databaseURL_;
  const double pollInterval_;
  const FileAccessHook fileAccessHook_;
  const CodexTaskEventParser parser_{};
  std::map<std::string, ThreadState> threads_;
  Callback callback_;
  std::unique_ptr<Timer> timer_;
};

}  // namespace pellowynd
