#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "signals/SqliteDatabase.h"

namespace pellowynd {

// Tells whether another program committed to a database since a query's result was kept,
// through PRAGMA data_version on a connection kept between checks: a check that finds nothing
// new costs a stat and one pragma, however large the database. A replaced file (another inode
// or device) gets a new connection, because versions of different connections do not compare.
class SqliteDataVersionWatch {
 public:
  explicit SqliteDataVersionWatch(std::filesystem::path path) : path_(std::move(path)) {}

  // Reads the version before a query. True when nothing was committed since the version that
  // keep() last accepted; false also when the file or the version cannot be read (the query
  // tells why). A commit after this read changes the version again, so a result kept for it
  // is never newer than the database.
  bool unchanged();
  // The query that followed the last unchanged() succeeded: its result belongs to the version
  // read there.
  void keep();
  // Forgets the connection and the kept version: the next check is never unchanged.
  void reset();

  // Whether a result is kept for a version read on the current connection.
  bool hasKept() const { return keptVersion_.has_value(); }

  // The kept connection, open after unchanged() found the file; its queries read that file.
  SqliteDatabase* connection() { return connection_ ? &*connection_ : nullptr; }
  // Grows by one whenever a new connection is opened: results from different connections may
  // belong to different files.
  std::uint64_t connectionNumber() const { return connectionNumber_; }
  // Device and inode of the file the current connection reads.
  std::pair<std::uint64_t, std::uint64_t> fileIdentity() const { return {device_, inode_}; }

 private:
  const std::filesystem::path path_;
  std::optional<SqliteDatabase> connection_;
  std::uint64_t connectionNumber_ = 0;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  std::optional<std::int64_t> keptVersion_;  // the version the kept result belongs to
  std::optional<std::int64_t> readVersion_;  // read by the last unchanged()
};

}  // namespace pellowynd
