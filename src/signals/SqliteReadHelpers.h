#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <sqlite3.h>

// Small pieces shared by the read-only readers of the Codex databases in this folder. Private to
// src/signals: the header names SQLite's own types, so it stays out of public interfaces.
namespace pellowynd::sqlite_read {

struct ConnectionCloser {
  void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Opens a connection with exactly these flags. The handle, when SQLite gave one, is returned
// even on failure so the caller can read its error message; it is closed on every path.
struct OpenResult {
  int code = SQLITE_OK;
  Connection connection;
};
OpenResult open(const std::string& path, int flags);

// Prepares one statement; the handle is null when SQLite gave none (also for an empty text).
struct PrepareResult {
  int code = SQLITE_OK;
  Statement statement;
};
PrepareResult prepare(sqlite3* connection, std::string_view sql);

// The connection's error message, or "SQLite error" without a connection.
std::string errorMessage(sqlite3* connection);

// A text column as UTF-8 with every invalid sequence replaced by U+FFFD; the caller has made sure
// the column is not NULL.
std::string columnText(sqlite3_stmt* statement, int column);

// The bytes as UTF-8, each maximal invalid subsequence replaced by one U+FFFD.
std::string repairUtf8(std::string_view bytes);

}  // namespace pellowynd::sqlite_read
