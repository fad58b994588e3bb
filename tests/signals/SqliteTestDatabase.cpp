/*
 * Builds SQLite databases and rollout text for tests, turning failed steps into
 * std::runtime_error. The fixture runs plain statements through SqliteTestDatabase::exec on its
 * one writer connection, while addThread prepares its own statement on the same handle to bind
 * nullable values. started and completed only build lines, which reach a file when passed to
 * append.
 */
#include "signals/SqliteTestDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace pellowynd::testing {

SqliteTestDatabase::SqliteTestDatabase(const std::filesystem::path& file) {
  const int opened =
      sqlite3_open_v2(file.c_str(), &connection_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // SQLite can hand back a connection even when opening fails, and a throwing constructor never
  // runs its destructor, so close() must release it here.
  if (opened != SQLITE_OK) {
    close();
    throw std::runtime_error("cannot open " + file.string() + ": " + sqlite3_errstr(opened));
  }
}

SqliteTestDatabase::~SqliteTestDatabase() {
  close();
}

void SqliteTestDatabase::exec(std::string_view sql) const {
  char* message = nullptr;
  const int result = sqlite3_exec(connection_, std::string(sql).c_str(), nullptr, nullptr, &message);
  if (result != SQLITE_OK) {
    // Copied before sqlite3_free releases SQLite's buffer; the result code supplies the text when
    // there is no message.
    const std::string text = message != nullptr ? message : sqlite3_errstr(result);
    sqlite3_free(message);
    throw std::runtime_error("SQL failed (" + std::to_string(result) + "): " + text + "\n" +
                             std::string(sql));
  }
}

void SqliteTestDatabase::close() {
  // Closing null does nothing, so clearing the pointer lets the destructor follow an explicit
  // close().
  sqlite3_close_v2(connection_);
  connection_ = nullptr;
}

CodexStateFixture::CodexStateFixture(bool withParentColumn, bool wal) {
  if (wal) exec("PRAGMA journal_mode=WAL;");
  exec(std::string("CREATE TABLE threads (id TEXT PRIMARY KEY, rollout_path TEXT, created_at_ms INTEGER") +
       (withParentColumn ? ", parent_thread_id TEXT" : "") + ");");
  exec("CREATE TABLE thread_spawn_edges (parent_thread_id TEXT, child_thread_id TEXT);");
}

void CodexStateFixture::addThread(const std::optional<std::string>& id,
                                  const std::optional<std::filesystem::path>& rollout, long long createdAtMs,
                                  const std::optional<std::string>& parent) const {
  sqlite3_stmt* statement = nullptr;
  // Without a parent the column is not named, so the insert also works on a table made with
  // withParentColumn false.
  const char* sql =
      parent ? "INSERT INTO threads (id, rollout_path, created_at_ms, parent_thread_id) VALUES (?, ?, ?, ?)"
             : "INSERT INTO threads (id, rollout_path, created_at_ms) VALUES (?, ?, ?)";
  if (sqlite3_prepare_v2(writer_.handle(), sql, -1, &statement, nullptr) != SQLITE_OK) {
    throw std::runtime_error("prepare");
  }
  // A parameter left unbound is NULL. The explicit size keeps NUL bytes inside the id.
  if (id) sqlite3_bind_text(statement, 1, id->data(), static_cast<int>(id->size()), SQLITE_TRANSIENT);
  if (rollout) sqlite3_bind_text(statement, 2, rollout->c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(statement, 3, createdAtMs);
  if (parent) sqlite3_bind_text(statement, 4, parent->c_str(), -1, SQLITE_TRANSIENT);
  const int rc = sqlite3_step(statement);
  // Finalized before the result is checked, so a rejected row, such as a duplicate id, does not
  // leak the statement.
  sqlite3_finalize(statement);
  if (rc != SQLITE_DONE) throw std::runtime_error("insert thread");
}

void CodexStateFixture::addSpawnEdge(const std::string& child) const {
  exec("INSERT INTO thread_spawn_edges (parent_thread_id, child_thread_id) VALUES ('p', '" + child + "');");
}

void CodexStateFixture::append(const std::filesystem::path& file, const std::string& bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + file.string());
  const ssize_t written = ::write(fd, bytes.data(), bytes.size());
  ::close(fd);
  if (written != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("short write");
}

std::string CodexStateFixture::started(const std::string& turn) {
  // The newline is added outside the raw string, where the escape still works, so each appended
  // event is one whole line.
  return R"({"timestamp":"2026-12-17T10:00:00.000Z","type":"event_msg","payload":{"type":"task_started","turn_id":")" +
         turn + R"(","model_context_window":258400}})" + "\n";
}

std::string CodexStateFixture::completed(const std::string& turn) {
  return R"({"timestamp":"2026-12-17T10:00:01.000Z","type":"event_msg","payload":{"type":"task_complete","turn_id":")" +
         turn + R"(","last_agent_message":"done"}})" + "\n";
}

}  // namespace pellowynd::testing
