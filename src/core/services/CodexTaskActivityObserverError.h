#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "core/services/CodexTaskActivityEvent.h"
#include "core/services/CodexTaskObservationError.h"
#include "core/support/Result.h"

namespace pellowynd {

// The task observer's own failures. The order of the kinds is fixed.
struct CodexTaskActivityObserverError {
  enum class Kind { sqlite, invalidMetadata, missingFileIdentity };

  Kind kind;
  std::int32_t code = 0;  // sqlite only: SQLite's result code
  std::string message;    // sqlite only: SQLite's message

  static CodexTaskActivityObserverError sqlite(std::int32_t code, std::string message) {
    return {Kind::sqlite, code, std::move(message)};
  }
  static CodexTaskActivityObserverError invalidMetadata() { return {Kind::invalidMetadata}; }
  static CodexTaskActivityObserverError missingFileIdentity() { return {Kind::missingFileIdentity}; }

  friend bool operator==(const CodexTaskActivityObserverError&,
                         const CodexTaskActivityObserverError&) = default;
};

// Everything that can fail a poll: the observer's own errors, a rejected rollout line, and the
// file system's errors (opening, reading a rollout file), which pass through unchanged.
using CodexTaskActivityFailure =
    std::variant<CodexTaskActivityObserverError, CodexTaskObservationError, std::error_code>;

using CodexTaskActivityResult = Result<std::vector<CodexTaskActivityEvent>, CodexTaskActivityFailure>;

}  // namespace pellowynd
