#include "signals/SqliteDataVersionWatch.h"

#include <sys/stat.h>

namespace pellowynd {

bool SqliteDataVersionWatch::unchanged() {
  readVersion_.reset();
  // Follows a symbolic link, as SQLite does when it opens the path.
  struct stat status {};
  if (::stat(path_.c_str(), &status) != 0) {
    reset();
    return false;
  }
  const auto device = static_cast<std::uint64_t>(status.st_dev);
  const auto inode = static_cast<std::uint64_t>(status.st_ino);
  if (!connection_ || device != device_ || inode != inode_) {
    connection_.reset();
    keptVersion_.reset();
    auto opened = SqliteDatabase::openReadOnly(path_, SqliteDatabase::Threading::fullMutex);
    if (!opened) return false;
    connection_.emplace(std::move(opened.value()));
    ++connectionNumber_;
    device_ = device;
    inode_ = inode;
  }
  auto version = connection_->dataVersion();
  if (!version) return false;  // busy, or not a database: the query tells which
  readVersion_ = version.value();
  return keptVersion_.has_value() && keptVersion_ == readVersion_;
}

void SqliteDataVersionWatch::keep() {
  keptVersion_ = readVersion_;
}

void SqliteDataVersionWatch::reset() {
  connection_.reset();
  keptVersion_.reset();
  readVersion_.reset();
}

}  // namespace pellowynd
