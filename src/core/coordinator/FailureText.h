#pragma once

#include <string>
#include <system_error>
#include <type_traits>

#include "core/images/AnimatedImageSequence.h"
#include "core/services/GoalStatusObserverError.h"
#include "core/services/LoginItemControlling.h"
#include "core/support/FailureDescription.h"

namespace pellowynd {

// The generic description the coordinator shows after its own prefix ("Unable to decode
// reaction: ", "Goal database unavailable: ", ...) for each kind of failure it meets.
inline std::string failureText(AnimatedImageError error) {
  return codedFailureDescription("AnimatedImageError", static_cast<int>(error));
}
inline std::string failureText(const GoalStatusObserverError& error) {
  return description(error);
}
inline std::string failureText(const LoginItemError& error) {
  return error.description;
}
inline std::string failureText(const std::error_code& error) {
  return incompleteOperationDescription(error.message());
}
// Every failure type that describes itself.
template <class Failure>
requires requires(const Failure& f) {
  { f.description() } -> std::convertible_to<std::string>;
}
std::string failureText(const Failure& failure) {
  return failure.description();
}

}  // namespace pellowynd
