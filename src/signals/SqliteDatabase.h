#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/Result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace pellowynd {

// A failed SQLite call: its result code and the connection's message ("SQLite error" when
// there was no connection to ask).
struct SqliteError {
  int code = 0;
  std::string message;

  // Another connection holds a lock: the read may simply be tried again later.
  bool isBusyOrLocked() const;
  friend bool operator==(const SqliteError&, const SqliteError&) = default;
};

// One prepared statement; finalized when it goes away.
class SqliteStatement {
 public:
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&& other) noexcept;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  ~SqliteStatement();

  Status<SqliteError> bindInt64(int parameter, std::int64_t value);
  Status<SqliteError> bindText(int parameter, std::string_view value);
  // True while a row is ready; false once the statement is done.
  Result<bool, SqliteError> step();
  // The column of the current row as raw text bytes, or nothing for NULL. The bytes are not
  // checked: decode them with utf8::toValid where text is wanted.
  std::optional<std::string> columnText(int column) const;
  // The column of the current row as a 64-bit integer; NULL reads as 0.
  std::int64_t columnInt64(int column) const;
  // The column of the current row as an integer, or nothing when it holds another type.
  std::optional<std::int64_t> columnInteger(int column) const;

 private:
  friend class SqliteDatabase;
  SqliteStatement(sqlite3* database, sqlite3_stmt* statement) : database_(database), statement_(statement) {}
  sqlite3* database_;
  sqlite3_stmt* statement_;
};

// One connection, closed when it goes away. The Codex databases belong to another program:
// they are only ever opened read-only and read through SQLite's own locking. The observers
// open theirs with full mutex, the one-time compatibility probe without.
class SqliteDatabase {
 public:
  enum class Threading { fullMutex, noMutex };

  static Result<SqliteDatabase, SqliteError> openReadOnly(const std::filesystem::path& path,
                                                          Threading threading);

  SqliteDatabase(SqliteDatabase&& other) noexcept;
  SqliteDatabase& operator=(SqliteDatabase&& other) noexcept;
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;
  ~SqliteDatabase();

  Result<SqliteStatement, SqliteError> prepare(std::string_view sql);
  // Runs statements that give no rows (BEGIN, COMMIT).
  Status<SqliteError> execute(std::string_view sql);
  // Whether `table` has a column named `column` (PRAGMA table_info). The table name is the
  // caller's own constant, never outside input.
  Result<bool, SqliteError> columnExists(std::string_view table, std::string_view column);
  // PRAGMA data_version: on one connection it changes exactly when another connection has
  // committed to the database since the previous call.
  Result<std::int64_t, SqliteError> dataVersion();

 private:
  explicit SqliteDatabase(sqlite3* handle) : handle_(handle) {}
  SqliteError lastError(int code) const;
  sqlite3* handle_;
};

}  // namespace pellowynd
