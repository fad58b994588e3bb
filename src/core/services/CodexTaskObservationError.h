#pragma once

namespace pellowynd {

// Why the rollout filter refused a line. The order of the cases is fixed.
enum class CodexTaskObservationError {
  disallowedEnvelope,  // well formed so far, but a name, type or combination is not allowed
  malformedEnvelope,   // broken structure, or a required value missing or empty
};

}  // namespace pellowynd
