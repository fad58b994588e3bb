#pragma once

#include <filesystem>
#include <string_view>

struct sqlite3;

namespace pellowynd::testing {

// A read-write connection that a test uses to build and change the databases the observers
// read. Failures are reported as test failures.
class SqliteTestDatabase {
 public:
  explicit SqliteTestDatabase(const std::filesystem::path& file);
  ~SqliteTestDatabase();
  SqliteTestDatabase(const SqliteTestDatabase&) = delete;
  SqliteTestDatabase& operator=(const SqliteTestDatabase&) = delete;

  void exec(std::string_view sql);
  void close();

 private:
  sqlite3* connection_ = nullptr;
};

}  // namespace pellowynd::testing
