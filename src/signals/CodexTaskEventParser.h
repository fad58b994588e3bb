#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/services/CodexTaskObservationError.h"
#include "core/support/Result.h"

namespace pellowynd {

// The privacy filter between Codex's rollout files and the rest of the program. It walks one
// JSON line once, in place, checks its structure and skips every value it does not need
// without building it. Only a turn identifier and whether the turn started, completed or was
// aborted ever leave it; nothing survives a call.
//
// Two modes. Strict applies fixed allow-lists to every member name and event type it meets
// and refuses content. Lenient, the observer's, reads what Codex really writes: members,
// envelope types and event types it does not know are skipped unread and give no result, so
// a newer Codex cannot stop task observation; only a broken line, or a task line without a
// usable turn identifier, is refused. In both modes nothing besides member names, the two
// "type" values and "turn_id" is ever decoded.
class CodexTaskEventParser {
 public:
  struct TaskTurnEvent {
    // `aborted` (an interrupted turn: no completion follows) comes only from lenient mode.
    enum class Kind { started, completed, aborted };
    Kind kind;
    std::string turnID;  // never empty

    friend bool operator==(const TaskTurnEvent&, const TaskTurnEvent&) = default;
  };

  using Outcome = Result<std::optional<TaskTurnEvent>, CodexTaskObservationError>;

  // One line without its line feed. The observer passes strict = false (lenient). Lenient mode
  // never answers disallowedEnvelope.
  Outcome parse(std::string_view line, bool strict) const;

 private:
  struct Cursor;
  struct Scan;

  static bool parseEnvelope(Cursor& cursor, Scan& scan);
  static bool parsePayload(Cursor& cursor, Scan& scan);
  static bool parseInfo(Cursor& cursor, Scan& scan);
  static bool skipValue(Cursor& cursor);
  static Outcome decideStrict(const Scan& scan);
  static Outcome decideLenient(const Scan& scan);
  static bool scanString(Cursor& cursor, std::string_view& token);
  static bool decodeString(std::string_view token, std::string& storage, std::string_view& text);
  static void skipWhitespace(Cursor& cursor);
};

}  // namespace pellowynd
