/*
 * Builds a throwaway SQLite state database and JSONL rollout lines for observer tests. The
 * constructor creates the tables over a connection that stays open for the fixture's life, and the
 * insert helpers write through it, so a reader under test meets a database that someone else holds
 * open. The file and line helpers are static and touch no database: a test joins them to a thread
 * by storing the same path in its row.
 */
#include "signals/CodexStateFixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace pellowynd::testing {

CodexStateFixture::CodexStateFixture(bool withParentColumn, bool wal) {
  // Opening creates the file. The folder exists by then because dir_ is declared before writer_.
  if (sqlite3_open(databasePath().c_str(), &writer_) != SQLITE_OK) throw std::runtime_error("cannot create database");
  // In WAL mode a reader isn't shut out by a writer; tests that need a locked database pass false.
  if (wal) exec("PRAGMA journal_mode=WAL;");
  exec(std::string("CREATE TABLE threads (id TEXT PRIMARY KEY, rollout_path TEXT, created_at_ms INTEGER") +
       (withParentColumn ? ", parent_thread_id TEXT" : "") + ");");
  exec("CREATE TABLE thread_spawn_edges (parent_thread_id TEXT, child_thread_id TEXT);");
}

// The body runs before the members are destroyed, so the connection closes before dir_ goes.
CodexStateFixture::~CodexStateFixture() { sqlite3_close_v2(writer_); }

void CodexStateFixture::exec(const std::string& sql) const {
  char* message = nullptr;
  if (sqlite3_exec(writer_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    // Copied first, because the message is SQLite's memory and is freed before the throw.
    const std::string text = message != nullptr ? message : "?";
    sqlite3_free(message);
    throw std::runtime_error("SQL failed: " + text + " in " + sql);
  }
}

void CodexStateFixture::addThread(const std::optional<std::string>& id,
                                  const std::optional<std::filesystem::path>& rollout, long long createdAtMs,
                                  const std::optional<std::string>& parent) const {
  sqlite3_stmt* statement = nullptr;
  // The parent column is named just when a parent is given, so rows without one also fit the table
  // that lacks it.
  const char* sql = parent ? "INSERT INTO threads (id, rollout_path, created_at_ms, parent_thread_id) VALUES (?, ?, ?, ?)"
                           : "INSERT INTO threads (id, rollout_path, created_at_ms) VALUES (?, ?, ?)";
  if (sqlite3_prepare_v2(writer_, sql, -1, &statement, nullptr) != SQLITE_OK) throw std::runtime_error("prepare");
  // A parameter left unbound is NULL, and SQLite accepts NULL in a TEXT primary key.
  if (id) sqlite3_bind_text(statement, 1, id->c_str(), -1, SQLITE_TRANSIENT);
  if (rollout) sqlite3_bind_text(statement, 2, rollout->c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(statement, 3, createdAtMs);
  if (parent) sqlite3_bind_text(statement, 4, parent->c_str(), -1, SQLITE_TRANSIENT);
  const int rc = sqlite3_step(statement);
  // Finalized before the result is checked, so a failed insert leaves no open statement behind.
  sqlite3_finalize(statement);
  if (rc != SQLITE_DONE) throw std::runtime_error("insert thread");
}

void CodexStateFixture::addSpawnEdge(const std::string& child) const {
  exec("INSERT INTO thread_spawn_edges (parent_thread_id, child_thread_id) VALUES ('p', '" + child + "');");
}

void CodexStateFixture::append(const std::filesystem::path& file, const std::string& bytes) {
  // O_APPEND puts the bytes at the file's current end, also after a test has cut or replaced it.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + file.string());
  // Empty bytes give 0 written of 0 wanted, which is how tests create an empty file.
  const ssize_t written = ::write(fd, bytes.data(), bytes.size());
  ::close(fd);
  if (written != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("short write");
}

std::string CodexStateFixture::started(const std::string& turn) {
  return R"({"timestamp":"2026-12-17T10:00:00.000Z","type":"event_msg","payload":{"type":"task_started","turn_id":")" +
         turn + R"(","model_context_window":258400}})" + "\n";
}

std::string CodexStateFixture::completed(const std::string& turn) {
  return R"({"timestamp":"2026-12-17T10:00:01.000Z","type":"event_msg","payload":{"type":"task_complete","turn_id":")" +
         turn + R"(","last_agent_message":"done"}})" + "\n";
}

}  // namespace pellowynd::testing
