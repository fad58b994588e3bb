#include "signals/SqliteTestDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace pellowynd::testing {

SqliteTestDatabase::SqliteTestDatabase(const std::filesystem::path& file) {
  const int opened = sqlite3_open_v2(file.c_str(), &connection_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (opened != SQLITE_OK) ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errstr(opened);
}

SqliteTestDatabase::~SqliteTestDatabase() { close(); }

void SqliteTestDatabase::exec(std::string_view sql) {
  char* message = nullptr;
  const int result = sqlite3_exec(connection_, std::string(sql).c_str(), nullptr, nullptr, &message);
  if (result != SQLITE_OK) ADD_FAILURE() << "SQL failed (" << result << "): " << (message ? message : "") << "\n" << sql;
  sqlite3_free(message);
}

void SqliteTestDatabase::close() {
  sqlite3_close_v2(connection_);
  connection_ = nullptr;
}

}  // namespace pellowynd::testing
