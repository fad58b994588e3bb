/*
 * Builds the error values of goal polling and turns them into user text. A fileSystem error shows
 * its errno and the system's message. The other kinds show only their position in the enum, so
 * SQLite's own code and message stay out of the text.
 */
#include "core/services/GoalStatusObserverError.h"

#include <system_error>
#include <utility>

namespace pellowynd {

GoalStatusObserverError GoalStatusObserverError::sqlite(int code, std::string message) {
  return {Kind::sqlite, code, std::move(message)};
}

GoalStatusObserverError GoalStatusObserverError::invalidMetadata() {
  return {Kind::invalidMetadata, 0, {}};
}

GoalStatusObserverError GoalStatusObserverError::missingFileIdentity() {
  return {Kind::missingFileIdentity, 0, {}};
}

GoalStatusObserverError GoalStatusObserverError::fileSystem(int errorNumber) {
  return {Kind::fileSystem, errorNumber, std::generic_category().message(errorNumber)};
}

std::string description(const GoalStatusObserverError& error) {
  if (error.kind == GoalStatusObserverError::Kind::fileSystem) {
    return "The operation couldn't be completed. (POSIX error " + std::to_string(error.code) + ": " +
           error.message + ".)";
  }
  // sqlite gives 0, invalidMetadata 1 and missingFileIdentity 2, so reordering Kind would change
  // the text.
  return "The operation couldn't be completed. (GoalStatusObserverError error " +
         std::to_string(static_cast<int>(error.kind)) + ".)";
}

}  // namespace pellowynd
