#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/TempDir.h"

struct sqlite3;

namespace pellowynd::testing {

// A read-write connection that a test (or a benchmark) uses to build and change the databases
// the observers read, creating the file when needed. A failing statement throws, so the test
// stops at the first step that did not happen.
class SqliteTestDatabase {
 public:
  explicit SqliteTestDatabase(const std::filesystem::path& file);
  ~SqliteTestDatabase();
  SqliteTestDatabase(const SqliteTestDatabase&) = delete;
  SqliteTestDatabase& operator=(const SqliteTestDatabase&) = delete;

  void exec(std::string_view sql) const;
  void close();
  sqlite3* handle() const { return connection_; }

 private:
  sqlite3* connection_ = nullptr;
};

// A Codex state database made by the test, kept open by a writer connection in WAL mode the
// way Codex keeps it, and rollout files in the same folder.
class CodexStateFixture {
 public:
  explicit CodexStateFixture(bool withParentColumn = true, bool wal = true);

  std::filesystem::path databasePath() const { return dir_ / "state_5.sqlite"; }
  std::filesystem::path rolloutPath(const std::string& name) const { return dir_ / (name + ".jsonl"); }
  const TempDir& dir() const { return dir_; }

  void exec(std::string_view sql) const { writer_.exec(sql); }
  // A thread row; a null path or id is written as SQL NULL. The id is bound as text bytes
  // exactly as given.
  void addThread(const std::optional<std::string>& id, const std::optional<std::filesystem::path>& rollout,
                 long long createdAtMs, const std::optional<std::string>& parent = std::nullopt) const;
  void addSpawnEdge(const std::string& child) const;

  // Appends bytes to a file as a writer would, creating it when needed.
  static void append(const std::filesystem::path& file, const std::string& bytes);
  static std::string started(const std::string& turn);
  static std::string completed(const std::string& turn);

 private:
  TempDir dir_;
  SqliteTestDatabase writer_{databasePath()};
};

}  // namespace pellowynd::testing
