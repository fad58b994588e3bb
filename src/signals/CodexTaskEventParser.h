#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/services/CodexTaskObservationError.h"
#include "core/support/Result.h"

namespace pellowynd {

// The privacy filter between Codex's rollout files and the rest of the program. It walks one
// JSON line once, in place, checks its structure, skips every value it does not need without
// building it and applies fixed allow-lists to the member names it meets. Only a turn
// identifier and whether the turn started or completed ever leave it; nothing survives a call.
class CodexTaskEventParser {
 public:
  struct TaskTurnEvent {
    enum class Kind { started, completed };
    Kind kind;
    std::string turnID;  // never empty

    friend bool operator==(const TaskTurnEvent&, const TaskTurnEvent&) = default;
  };

  using Outcome = Result<std::optional<TaskTurnEvent>, CodexTaskObservationError>;

  // One line without its line feed. The observer passes strict = false; strict also refuses
  // content event types and content members instead of skipping them.
  Outcome parse(std::string_view line, bool strict) const;

 private:
  struct Cursor;
  struct Scan;

  static bool parseEnvelope(Cursor& cursor, Scan& scan);
  static bool parsePayload(Cursor& cursor, Scan& scan);
  static bool parseInfo(Cursor& cursor, Scan& scan);
  static bool skipValue(Cursor& cursor);
  static bool scanString(Cursor& cursor, std::string_view& token);
  static bool decodeString(std::string_view token, std::string& storage, std::string_view& text);
  static void skipWhitespace(Cursor& cursor);
};

}  // namespace pellowynd
