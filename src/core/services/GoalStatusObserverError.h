#pragma once

#include <string>

namespace pellowynd {

// Why a goal poll or baseline failed. The first three kinds are the observer's own; fileSystem
// carries the error of reading the database file's attributes (missing file, access denied)
// unchanged, as its errno and the system's text for it.
struct GoalStatusObserverError {
  enum class Kind { sqlite, invalidMetadata, missingFileIdentity, fileSystem };

  Kind kind = Kind::sqlite;
  int code = 0;         // sqlite: SQLite's result code; fileSystem: errno
  std::string message;  // sqlite: SQLite's message; fileSystem: strerror's text

  static GoalStatusObserverError sqlite(int code, std::string message);
  static GoalStatusObserverError invalidMetadata();
  static GoalStatusObserverError missingFileIdentity();
  static GoalStatusObserverError fileSystem(int errorNumber);

  friend bool operator==(const GoalStatusObserverError&, const GoalStatusObserverError&) = default;
};

// The generic description the status line shows after "Goal database unavailable: ".
std::string description(const GoalStatusObserverError& error);

}  // namespace pellowynd
