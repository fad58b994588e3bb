#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "signals/SqliteTestDatabase.h"
#include "support/TempDir.h"

namespace pellowynd::testing {

// A Codex home as Codex lays it out: the state database made with the tables and columns of
// Codex's own migrations (threads, thread_spawn_edges), in WAL mode with Codex's writer
// connection kept open, and rollout files under sessions/YYYY/MM/DD/.
class CodexHomeFixture {
 public:
  CodexHomeFixture();

  const std::filesystem::path& home() const { return dir_.path(); }
  std::filesystem::path databasePath() const { return dir_ / "state_5.sqlite"; }
  const SqliteTestDatabase& writer() const { return writer_; }

  // A thread row as Codex inserts it, and its rollout file in the given day's folder holding
  // the session's first line. A subagent names its parent (the thread row's parent and a
  // spawn edge). Returns the rollout path.
  std::filesystem::path addThread(const std::string& id, long long createdAtMs, const std::string& day,
                                  const std::optional<std::string>& parent = std::nullopt,
                                  bool createFile = true) const;
  // Bumps the thread's update time, as Codex does after each turn.
  void touchThread(const std::string& id, long long updatedAtMs) const;

  // The lines of one turn in Codex's write order (each ends in a line feed). `ordinal` adds
  // the paginated history's ordinals and item lines, counting up from its value.
  static std::string completedTurn(const std::string& turn, std::optional<long long>* ordinal = nullptr);
  static std::string abortedTurn(const std::string& turn, const char* reason = "interrupted",
                                 std::optional<long long>* ordinal = nullptr);
  static std::string sessionMeta(const std::string& id);

 private:
  TempDir dir_;
  SqliteTestDatabase writer_{databasePath()};
};

}  // namespace pellowynd::testing
