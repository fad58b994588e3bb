#pragma once

#include <string>

namespace pellowynd {

// What the task observer reports. The order of the kinds is fixed: the coordinator maps kind
// number n to reaction event number n + 2.
struct CodexTaskActivityEvent {
  enum class Kind { chatCreated, promptSubmitted, responseCompleted };

  Kind kind;
  std::string threadID;
  std::string turnID;  // empty for chatCreated

  static CodexTaskActivityEvent chatCreated(std::string threadID) {
    return {Kind::chatCreated, std::move(threadID), {}};
  }
  static CodexTaskActivityEvent promptSubmitted(std::string threadID, std::string turnID) {
    return {Kind::promptSubmitted, std::move(threadID), std::move(turnID)};
  }
  static CodexTaskActivityEvent responseCompleted(std::string threadID, std::string turnID) {
    return {Kind::responseCompleted, std::move(threadID), std::move(turnID)};
  }

  friend bool operator==(const CodexTaskActivityEvent&, const CodexTaskActivityEvent&) = default;
};

}  // namespace pellowynd
