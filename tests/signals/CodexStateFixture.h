#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/TempDir.h"

namespace pellowynd::testing {

// A Codex state database made by the test, kept open by a writer connection in WAL mode the
// way Codex keeps it, and rollout files in the same folder.
class CodexStateFixture {
 public:
  explicit CodexStateFixture(bool withParentColumn = true, bool wal = true);
  ~CodexStateFixture();

  std::filesystem::path databasePath() const { return dir_ / "state_5.sqlite"; }
  std::filesystem::path rolloutPath(const std::string& name) const { return dir_ / (name + ".jsonl"); }
  const TempDir& dir() const { return dir_; }
  sqlite3* writer() const { return writer_; }

  void exec(const std::string& sql) const;
  // A thread row; a null path or id is written as SQL NULL.
  void addThread(const std::optional<std::string>& id, const std::optional<std::filesystem::path>& rollout,
                 long long createdAtMs, const std::optional<std::string>& parent = std::nullopt) const;
  void addSpawnEdge(const std::string& child) const;

  // Appends bytes to a file as a writer would, creating it when needed.
  static void append(const std::filesystem::path& file, const std::string& bytes);
  static std::string started(const std::string& turn);
  static std::string completed(const std::string& turn);

 private:
  TempDir dir_;
  sqlite3* writer_ = nullptr;
};

}  // namespace pellowynd::testing
