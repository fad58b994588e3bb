/*
 * Wraps SQLite's C API in move-only owners that report failures as values instead of exceptions.
 * openReadOnly() gives a connection, prepare() a statement on it, and step() moves that statement
 * to each row before the column readers may be used. Moving hands over the raw pointer and leaves
 * null behind, so each handle is released once. Error text comes from the connection and describes
 * its latest call, so it is copied into the SqliteError right where the failure is seen.
 */
#include "signals/SqliteDatabase.h"

#include <sqlite3.h>

#include <utility>

namespace pellowynd {

bool SqliteError::isBusyOrLocked() const {
  // Extended result codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517,
  // and 517 & 0xFF gives 5, SQLITE_BUSY.
  const int primary = code & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : database_(other.database_), statement_(std::exchange(other.statement_, nullptr)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
  if (this != &other) {
    // Finalizing null does nothing, so a moved-from target needs no check; the self-assignment
    // test above keeps a live statement from being finalized here.
    sqlite3_finalize(statement_);
    database_ = other.database_;
    statement_ = std::exchange(other.statement_, nullptr);
  }
  return *this;
}

SqliteStatement::~SqliteStatement() {
  sqlite3_finalize(statement_);
}

Status<SqliteError> SqliteStatement::bindInt64(int parameter, std::int64_t value) {
  const int rc = sqlite3_bind_int64(statement_, parameter, static_cast<sqlite3_int64>(value));
  if (rc != SQLITE_OK) return fail(SqliteError{rc, sqlite3_errmsg(database_)});
  return Unit{};
}

Status<SqliteError> SqliteStatement::bindText(int parameter, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view may end before
  // step() runs.
  const int rc = sqlite3_bind_text64(statement_, parameter, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return fail(SqliteError{rc, sqlite3_errmsg(database_)});
  return Unit{};
}

Result<bool, SqliteError> SqliteStatement::step() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(SqliteError{rc, sqlite3_errmsg(database_)});
}

std::optional<std::string> SqliteStatement::columnText(int column) const {
  const auto* text = sqlite3_column_text(statement_, column);
  if (text == nullptr) return std::nullopt;
  // Asked after the text call, because that call may convert the value and so change its byte
  // count; the explicit length also keeps embedded NULs.
  const int length = sqlite3_column_bytes(statement_, column);
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

std::int64_t SqliteStatement::columnInt64(int column) const {
  return static_cast<std::int64_t>(sqlite3_column_int64(statement_, column));
}

std::optional<std::int64_t> SqliteStatement::columnInteger(int column) const {
  // The type is tested before any read, since sqlite3_column_int64 would turn text or NULL into a
  // number without complaint.
  if (sqlite3_column_type(statement_, column) != SQLITE_INTEGER) return std::nullopt;
  return static_cast<std::int64_t>(sqlite3_column_int64(statement_, column));
}

Result<SqliteDatabase, SqliteError> SqliteDatabase::openReadOnly(const std::filesystem::path& path,
                                                                 Threading threading) {
  sqlite3* handle = nullptr;
  const int flags = SQLITE_OPEN_READONLY |
                    (threading == Threading::fullMutex ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX);
  const int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
  if (rc != SQLITE_OK || handle == nullptr) {
    // A failed open usually still yields a handle; its message is copied before the close frees
    // it.
    std::string message = handle != nullptr ? sqlite3_errmsg(handle) : "SQLite error";
    sqlite3_close_v2(handle);
    return fail(SqliteError{rc, std::move(message)});
  }
  return SqliteDatabase(handle);
}

SqliteDatabase::SqliteDatabase(SqliteDatabase&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

SqliteDatabase& SqliteDatabase::operator=(SqliteDatabase&& other) noexcept {
  if (this != &other) {
    // close_v2 puts off the real release until the last statement is finalized, so a statement may
    // be destroyed after its connection object.
    sqlite3_close_v2(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

SqliteDatabase::~SqliteDatabase() {
  sqlite3_close_v2(handle_);
}

SqliteError SqliteDatabase::lastError(int code) const {
  return SqliteError{code, sqlite3_errmsg(handle_)};
}

Result<SqliteStatement, SqliteError> SqliteDatabase::prepare(std::string_view sql) {
  const std::string text(sql);
  sqlite3_stmt* statement = nullptr;
  // The copy supplies the terminating NUL that a view lacks, and size() + 1 counts it in the
  // length.
  const int rc =
      sqlite3_prepare_v2(handle_, text.c_str(), static_cast<int>(text.size() + 1), &statement, nullptr);
  // Blank or comment-only text gives SQLITE_OK with a null statement; that counts as a failure
  // too, so a returned statement is never null.
  if (rc != SQLITE_OK || statement == nullptr) {
    sqlite3_finalize(statement);
    return fail(lastError(rc));
  }
  return SqliteStatement(handle_, statement);
}

Status<SqliteError> SqliteDatabase::execute(std::string_view sql) {
  const std::string text(sql);
  const int rc = sqlite3_exec(handle_, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(lastError(rc));
  return Unit{};
}

Result<bool, SqliteError> SqliteDatabase::columnExists(std::string_view table, std::string_view column) {
  auto statement = prepare("PRAGMA table_info(" + std::string(table) + ");");
  if (!statement) return fail(statement.error());
  for (;;) {
    auto row = statement.value().step();
    if (!row) return fail(row.error());
    if (!row.value()) return false;
    // Column 1 of table_info is the column's name. The match is exact, including letter case, and
    // a NULL name equals nothing.
    if (statement.value().columnText(1) == column) return true;
  }
}

Result<std::int64_t, SqliteError> SqliteDatabase::dataVersion() {
  auto statement = prepare("PRAGMA data_version;");
  if (!statement) return fail(statement.error());
  auto row = statement.value().step();
  if (!row) return fail(row.error());
  if (!row.value()) return fail(SqliteError{SQLITE_ERROR, "PRAGMA data_version gave no row"});
  return statement.value().columnInt64(0);
}

}  // namespace pellowynd
