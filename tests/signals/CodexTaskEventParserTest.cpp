/*
 * Checks how a parser reads one rollout line in strict and lenient mode: as a turn event, as
 * nothing of interest, or as a refusal. Parser answers and expected answers are both reduced to
 * short text such as "started:t1", so one string comparison covers outcome, event kind and turn
 * identifier. Two tables fix the answers for chosen lines, first where the modes agree and then
 * where they differ. The later tests build huge, deeply nested or random lines and judge them by a
 * small rule written in the test, or by how the two modes must relate. Each test makes its own
 * parser and the random ones use fixed seeds, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "signals/CodexTaskEventParser.h"

namespace pellowynd {
namespace {

using Kind = CodexTaskEventParser::TaskTurnEvent::Kind;

// The first four values stand for lines that were accepted, with or without an event; the last two
// stand for the two refusals. A refusal carries no turn identifier, and neither does none.
enum class Expect { none, started, completed, aborted, disallowed, malformed };

// One table row, but also a bare expectation: ChangedCase holds two of these with empty name and
// line, because describe reads only expect and turn.
struct Case {
  const char* name;
  std::string line;
  Expect expect;
  // The default lets rows that expect no event leave the turn out. For started, completed and
  // aborted it must be filled in, or the expected text ends at the colon.
  std::string turn = {};
};

// Turns the parser's answer into the same text that the overload for Case makes from an
// expectation. There are two layers to open in order: first whether the line was accepted at all,
// then whether the accepted line held an event.
std::string describe(const CodexTaskEventParser::Outcome& outcome) {
  if (!outcome) {
    // Any error other than disallowedEnvelope reads as malformed here, so an error value added
    // later would pass as malformed until this line tells it apart.
    return outcome.error() == CodexTaskObservationError::disallowedEnvelope ? "disallowed" : "malformed";
  }
  if (!outcome.value()) return "none";
  const auto& event = *outcome.value();
  // Aborted is the fallback, so a new event kind would be described as aborted unless it gets its
  // own branch.
  const char* kind = event.kind == Kind::started     ? "started:"
                     : event.kind == Kind::completed ? "completed:"
                                                     : "aborted:";
  return kind + event.turnID;
}

// The prefixes must match those in the overload above letter for letter, since the tests compare
// nothing but these strings.
std::string describe(const Case& c) {
  switch (c.expect) {
    case Expect::none:
      return "none";
    case Expect::started:
      return "started:" + c.turn;
    case Expect::completed:
      return "completed:" + c.turn;
    case Expect::aborted:
      return "aborted:" + c.turn;
    case Expect::disallowed:
      return "disallowed";
    case Expect::malformed:
      return "malformed";
  }
  // Reached only with a value outside the enum. No parser answer is described as "?", so such a
  // row fails instead of passing by accident.
  return "?";
}

// Wraps a payload in an event_msg envelope by plain concatenation, without checking or escaping
// it. That is deliberate room for broken payloads: what the caller passes reaches the parser byte
// for byte.
std::string eventMsg(const std::string& payload) {
  return R"({"timestamp":"2026-01-01T00:00:00.000Z","type":"event_msg","payload":)" + payload + "}";
}

// The line kinds whose outcome the two modes share.
const std::vector<Case>& sharedCases() {
  // Repeated names follow two rules here. A later text value replaces the earlier one, so turn_id
  // "old" then "new" gives started:new, while two payload objects are merged, so a type in the
  // first and a turn_id in the second still make one event. The row with a NUL byte passes its
  // length, 16, because a string built from the bare literal would end at the NUL and lose the
  // closing brace.
  static const std::vector<Case> cases = {
      // Turns.
      {"task started",
       eventMsg(
           R"({"type":"task_started","turn_id":"t1","started_at":1,"collaboration_mode_kind":"x","model_context_window":258400})"),
       Expect::started, "t1"},
      {"task complete",
       eventMsg(
           R"({"type":"task_complete","turn_id":"t2","completed_at":1.5,"duration_ms":7,"time_to_first_token_ms":null})"),
       Expect::completed, "t2"},
      {"last agent message allowed and skipped",
       eventMsg(R"({"type":"task_complete","turn_id":"t3","last_agent_message":"secret \"text\" \q"})"),
       Expect::completed, "t3"},
      {"task started without turn id", eventMsg(R"({"type":"task_started","started_at":1})"),
       Expect::malformed},
      {"task started with empty turn id", eventMsg(R"({"type":"task_started","turn_id":""})"),
       Expect::malformed},
      {"task started with numeric turn id", eventMsg(R"({"type":"task_started","turn_id":5})"),
       Expect::malformed},
      {"task started with null turn id", eventMsg(R"({"type":"task_started","turn_id":null})"),
       Expect::malformed},
      {"turn id escapes decoded", eventMsg(R"({"type":"task_started","turn_id":"a\u00e9\ud83d\ude00\n"})"),
       Expect::started, "a\xC3\xA9\xF0\x9F\x98\x80\n"},
      {"turn id with invalid escape", eventMsg(R"({"type":"task_started","turn_id":"a\q"})"),
       Expect::malformed},
      {"turn id with lone surrogate", eventMsg(R"({"type":"task_started","turn_id":"\ud800"})"),
       Expect::malformed},
      {"later turn id replaces earlier",
       eventMsg(R"({"turn_id":"old","type":"task_started","turn_id":"new"})"), Expect::started, "new"},
      {"later payload type replaces earlier",
       eventMsg(R"({"type":"bogus","turn_id":"t","type":"task_complete"})"), Expect::completed, "t"},
      {"second payload member merges",
       R"({"type":"event_msg","payload":{"type":"task_started"},"payload":{"turn_id":"p2"}})",
       Expect::started, "p2"},
      {"turn id with invalid escape on ignored line",
       R"({"type":"response_item","payload":{"type":"task_started","turn_id":"\q"}})", Expect::none},
      // Envelope.
      {"envelope name by unicode escape",
       R"({"timestamp":1,"typ\u0065":"event_msg","payload":{"type":"task_started","turn_id":"t"}})",
       Expect::started, "t"},
      {"disallowed needs a colon first", R"({"other" 1})", Expect::malformed},
      {"empty envelope", "{}", Expect::none},
      {"no envelope type", R"({"payload":{"type":"task_started","turn_id":"t"}})", Expect::none},
      {"timestamp of any shape",
       R"({"timestamp":{"a":[1,{"b":null}]},"type":"event_msg","payload":{"type":"task_started","turn_id":"t"}})",
       Expect::started, "t"},
      {"event_msg without payload type", eventMsg(R"({"turn_id":"t"})"), Expect::none},
      {"event_msg with empty payload", eventMsg("{}"), Expect::none},
      {"event_msg without payload", R"({"type":"event_msg"})", Expect::none},
      // Content.
      // Token counts and info.
      {"token count with empty info", eventMsg(R"({"type":"token_count","info":{ }})"), Expect::none},
      {"info member name needs a colon", eventMsg(R"({"type":"token_count","info":{"a" 1}})"),
       Expect::malformed},
      {"info member must be a string", eventMsg(R"({"type":"token_count","info":{1:2}})"), Expect::malformed},
      // Structure and white space.
      {"white space around envelope",
       " \t\r\n" + eventMsg(R"({"type":"task_started","turn_id":"w"})") + " \r\t ", Expect::started, "w"},
      {"white space everywhere",
       "{ \"type\" :\t\"event_msg\" ,\r\n\"payload\" : { \"type\" : \"task_complete\" , \"turn_id\" : \"w\" "
       "} }",
       Expect::completed, "w"},
      {"trailing byte", eventMsg(R"({"type":"task_started","turn_id":"t"})") + "x", Expect::malformed},
      {"second object", "{}{}", Expect::malformed},
      {"not an object", "[]", Expect::malformed},
      {"empty line", "", Expect::malformed},
      {"carriage return only", "\r", Expect::malformed},
      {"form feed is not white space", "\f{}", Expect::malformed},
      {"unterminated envelope", R"({"type":"event_msg")", Expect::malformed},
      {"trailing comma", R"({"type":"event_msg",})", Expect::malformed},
      {"missing colon", R"({"type" "event_msg"})", Expect::malformed},
      {"unquoted name", R"({type:"event_msg"})", Expect::malformed},
      {"single quotes", R"({'type':'event_msg'})", Expect::malformed},
      {"unterminated string", R"({"timestamp":"abc)", Expect::malformed},
      {"backslash at the end", R"({"timestamp":"abc\)", Expect::malformed},
      {"raw tab in skipped string", "{\"timestamp\":\"a\tb\"}", Expect::malformed},
      {"raw tab in name", "{\"ty\tpe\":1}", Expect::malformed},
      {"escaped raw tab in skipped string", "{\"timestamp\":\"a\\\tb\"}", Expect::none},
      {"escaped quote in skipped string", R"({"timestamp":"a\"}b"})", Expect::none},
      {"invalid escape in skipped string", R"({"timestamp":"\q\x"})", Expect::none},
      {"invalid escape in name", R"({"ty\qpe":1})", Expect::malformed},
      {"short unicode escape in name", R"({"\u00":1})", Expect::malformed},
      {"invalid utf-8 in skipped string", "{\"timestamp\":\"\xFF\xFE\"}", Expect::none},
      {"invalid utf-8 in name", "{\"\xFF\":1}", Expect::malformed},
      {"array trailing comma", R"({"timestamp":[1,]})", Expect::malformed},
      {"object trailing comma", R"({"timestamp":{"a":1,}})", Expect::malformed},
      {"mismatched brackets", R"({"timestamp":[1}})", Expect::malformed},
      {"nested empties", R"({"timestamp":[[],{},[{}],{"a":[]}]})", Expect::none},
      {"object key not a string", R"({"timestamp":{1:2}})", Expect::malformed},
      // Scalars.
      {"signed decimal with exponent", R"({"timestamp":-12.5e+3})", Expect::none},
      {"leading plus", R"({"timestamp":+1})", Expect::none},
      {"hexadecimal scalar", R"({"timestamp":0x1Fp2})", Expect::none},
      {"nan scalar", R"({"timestamp":NaN})", Expect::none},
      {"infinity scalar", R"({"timestamp":-Infinity})", Expect::none},
      {"leading zeros", R"({"timestamp":007})", Expect::none},
      {"literals", R"({"timestamp":[true,false,null]})", Expect::none},
      {"scalar surrounded by white space", "{\"timestamp\": \t 1 \r\n}", Expect::none},
      {"scalar trimmed of unicode white space",
       "{\"timestamp\":\xC2\xA0"
       "1\xE3\x80\x80}",
       Expect::none},
      {"scalar with non-ascii", "{\"timestamp\":1\xC3\xA9}", Expect::malformed},
      {"two decimal points", R"({"timestamp":1.2.3})", Expect::malformed},
      {"truncated literal", R"({"timestamp":tru})", Expect::malformed},
      {"upper-case literal", R"({"timestamp":True})", Expect::malformed},
      {"empty value", R"({"timestamp":1,,"type":"x"})", Expect::malformed},
      {"empty value before brace", R"({"timestamp":})", Expect::malformed},
      {"two numbers", R"({"timestamp":1 2})", Expect::malformed},
      {"scalar up to end of line", R"({"timestamp":1)", Expect::malformed},
      {"lone minus", R"({"timestamp":-})", Expect::malformed},
      {"exponent without digits", R"({"timestamp":1e})", Expect::malformed},
      {"nul inside scalar", std::string("{\"timestamp\":1\0}", 16), Expect::malformed},
  };
  return cases;
}

TEST(CodexTaskEventParser, SharedOutcomeTableHoldsInBothModes) {
  // One parser reads every row in both modes, so a row would also fail if something left over from
  // an earlier line changed its answer.
  const CodexTaskEventParser parser;
  for (const Case& c : sharedCases()) {
    for (bool strict : {true, false}) {
      // EXPECT rather than ASSERT lets the loop go on, so one run shows every row that fails and
      // in which mode.
      EXPECT_EQ(describe(parser.parse(c.line, strict)), describe(c))
          << c.name << (strict ? " (strict): " : " (lenient): ") << c.line;
    }
  }
}

// A line as Codex writes it: the envelope's members in its order, with the optional ordinal.
std::string codexLine(const std::string& type, const std::string& payload, const std::string& extra = "") {
  // The extra text goes in unchanged between timestamp and type, so it must be whole members that
  // end in their own comma, such as "ordinal":42, with the comma included. The type is not escaped
  // either.
  return R"({"timestamp":"2026-12-17T10:00:00.123Z",)" + extra + R"("type":")" + type + R"(","payload":)" +
         payload + "}";
}

// One line with its two expected answers, strict first. The name and line inside the two nested
// cases stay empty; those of this struct are used.
struct ChangedCase {
  const char* name;
  std::string line;
  Case strict;
  Case lenient;
};

// The lines whose outcome differs between the modes: strict keeps the fixed allow-lists,
// lenient reads what Codex really writes and refuses only broken structure or a task line
// without a usable turn identifier.
TEST(CodexTaskEventParser, LenientModeSkipsWhatStrictModeRefuses) {
  const CodexTaskEventParser parser;
  // Builds an expectation without a line, so the rows below can state an answer in a few words.
  const auto is = [](Expect e, std::string turn = {}) { return Case{"", "", e, std::move(turn)}; };
  const Case disallowed = is(Expect::disallowed);
  const Case malformed = is(Expect::malformed);
  const Case none = is(Expect::none);
  // The strict answer depends on what is met first. In {"other":[[[ the unknown name is refused
  // before its broken value is read, which gives disallowed, while lenient mode has to walk the
  // value and finds it malformed. A missing turn identifier also weighs differently by kind: in
  // lenient mode task_started with a null turn_id is malformed, but turn_aborted with a null one
  // is merely none.
  const std::vector<ChangedCase> cases = {
      // Real-shaped lines of every kind a turn writes.
      {"task started with trace id",
       codexLine(
           "event_msg",
           R"({"type":"task_started","turn_id":"019b-t1","trace_id":"4bf92f3577b34da6","started_at":1766000000,"model_context_window":258400,"collaboration_mode_kind":"default"})"),
       disallowed, is(Expect::started, "019b-t1")},
      {"token count with null info and rate limits",
       codexLine("event_msg", R"({"type":"token_count","info":null,"rate_limits":null})"), malformed, none},
      {"token count with usage and rate limits",
       codexLine(
           "event_msg",
           R"({"type":"token_count","info":{"total_token_usage":{"input_tokens":8113,"cached_input_tokens":3456,"output_tokens":211,"reasoning_output_tokens":64,"total_tokens":8324},"last_token_usage":{"input_tokens":8113,"cached_input_tokens":3456,"output_tokens":211,"reasoning_output_tokens":64,"total_tokens":8324},"model_context_window":258400},"rate_limits":{"limit_id":null,"primary":{"used_percent":4.0,"window_minutes":300,"resets_at":1766003600},"secondary":null,"credits":null,"plan_type":"plus"}})"),
       disallowed, none},
      {"agent reasoning",
       codexLine("event_msg", R"({"type":"agent_reasoning","text":"**Reading the tests**"})"), disallowed,
       none},
      {"raw reasoning", codexLine("event_msg", R"({"type":"agent_reasoning_raw_content","text":"..."})"),
       disallowed, none},
      {"user message",
       codexLine(
           "event_msg",
           R"({"type":"user_message","message":"fix the build","images":[],"local_images":[],"text_elements":[]})"),
       disallowed, none},
      {"agent message", codexLine("event_msg", R"({"type":"agent_message","message":"Done.","phase":null})"),
       disallowed, none},
      {"turn aborted",
       codexLine(
           "event_msg",
           R"({"type":"turn_aborted","turn_id":"019b-t2","reason":"interrupted","completed_at":1766000009,"duration_ms":9000})"),
       disallowed, is(Expect::aborted, "019b-t2")},
      {"turn aborted without its turn",
       codexLine("event_msg", R"({"type":"turn_aborted","turn_id":null,"reason":"replaced"})"), malformed,
       none},
      {"turn aborted with an empty turn", codexLine("event_msg", R"({"type":"turn_aborted","turn_id":""})"),
       disallowed, none},
      {"item completed",
       codexLine(
           "event_msg",
           R"({"type":"item_completed","thread_id":"019b","turn_id":"019b-t1","item":{"type":"Plan","id":"p1","text":"1. build"},"completed_at_ms":1766000001000})"),
       disallowed, none},
      {"goal updated",
       codexLine(
           "event_msg",
           R"({"type":"thread_goal_updated","threadId":"019b","turnId":"019b-t1","goal":{"threadId":"019b","objective":"ship","status":"active","tokensUsed":10,"timeUsedSeconds":3,"createdAt":1,"updatedAt":2}})"),
       disallowed, none},
      {"settings applied",
       codexLine(
           "event_msg",
           R"({"type":"thread_settings_applied","thread_settings":{"model":"gpt-5-codex","cwd":"/p"}})"),
       disallowed, none},
      {"context compacted", codexLine("event_msg", R"({"type":"context_compacted"})"), disallowed, none},
      {"thread renamed",
       codexLine("event_msg", R"({"type":"thread_name_updated","thread_id":"019b","thread_name":"x"})"),
       disallowed, none},
      {"review mode",
       codexLine(
           "event_msg",
           R"({"type":"entered_review_mode","target":{"type":"uncommittedChanges"},"user_facing_hint":"x"})"),
       disallowed, none},
      {"response item message",
       codexLine(
           "response_item",
           R"({"type":"message","role":"user","content":[{"type":"input_text","text":"fix the build"}]})"),
       disallowed, none},
      {"response item reasoning",
       codexLine("response_item",
                 R"({"type":"reasoning","summary":[],"content":null,"encrypted_content":"gAAAAB"})"),
       disallowed, none},
      {"turn context",
       codexLine(
           "turn_context",
           R"({"cwd":"/p","approval_policy":"on-request","sandbox_policy":{"type":"workspace-write"},"model":"gpt-5-codex","summary":"auto"})"),
       disallowed, none},
      {"compacted", codexLine("compacted", R"({"message":"summary","replacement_history":[]})"), disallowed,
       none},
      {"ordinal in the envelope",
       codexLine("event_msg", R"({"type":"task_complete","turn_id":"t","last_agent_message":null})",
                 R"("ordinal":42,)"),
       disallowed, is(Expect::completed, "t")},
      {"metadata in the envelope",
       codexLine("response_item", R"({"type":"message","role":"assistant","content":[]})",
                 R"("metadata":{"turn_id":"t","x":[1]},)"),
       disallowed, none},
      // The rules themselves.
      {"content member on a task line", eventMsg(R"({"type":"task_complete","turn_id":"t3","message":"hi"})"),
       disallowed, is(Expect::completed, "t3")},
      {"unknown member on a task line",
       eventMsg(R"({"type":"task_started","turn_id":"t1","extra":{"a":[1]}})"), disallowed,
       is(Expect::started, "t1")},
      {"member of the other task kind", eventMsg(R"({"type":"task_complete","turn_id":"t1","started_at":1})"),
       disallowed, is(Expect::completed, "t1")},
      {"unknown envelope member",
       R"({"timestamp":1,"type":"event_msg","payload":{"type":"task_started","turn_id":"t"},"id":1})",
       disallowed, is(Expect::started, "t")},
      {"unknown envelope member by unicode escape", R"({"\u0069d":1})", disallowed, none},
      {"unknown envelope member with a broken value", R"({"other":[[[)", disallowed, malformed},
      {"envelope type not a string", R"({"type":1,"payload":{}})", malformed, none},
      {"payload not an object", R"({"type":"event_msg","payload":[]})", malformed, none},
      {"payload type not a string", eventMsg(R"({"type":null})"), malformed, none},
      {"later non-text type replaces a task type",
       eventMsg(R"({"type":"task_started","turn_id":"t","type":7})"), malformed, none},
      {"content member in another payload", eventMsg(R"({"type":"exec_command_end","output":"x"})"),
       disallowed, none},
      {"content member and unknown type", eventMsg(R"({"type":"bogus","summary":[]})"), disallowed, none},
      {"token count with array info", eventMsg(R"({"type":"token_count","info":[]})"), malformed, none},
      {"token count without info", eventMsg(R"({"type":"token_count"})"), disallowed, none},
      {"info with members on an ignored line", R"({"type":"turn_context","payload":{"info":{"a":1}}})",
       disallowed, none},
      {"invalid escape in a nested name", R"({"timestamp":{"a\q":1}})", malformed, none},
      {"invalid utf-8 in a nested name", "{\"timestamp\":{\"\xFF\":1}}", malformed, none},
      {"utf-8 envelope member", "{\"\xC3\xA9\":1}", disallowed, none},
      {"later null turn id on a task line",
       eventMsg(R"({"type":"task_started","turn_id":"t","turn_id":null})"), malformed, malformed},
  };
  // Each row is checked in both modes even where the last row expects the same answer twice, so a
  // change that moves one mode towards the other shows up here.
  for (const auto& c : cases) {
    EXPECT_EQ(describe(parser.parse(c.line, true)), describe(c.strict)) << c.name << " (strict): " << c.line;
    EXPECT_EQ(describe(parser.parse(c.line, false)), describe(c.lenient))
        << c.name << " (lenient): " << c.line;
  }
}

// Nothing but names, the two type values and the turn identifier is decoded: skipped values
// that no decoder would take, and a value far larger than any buffer, still give the line's
// answer, in both modes where the line is allowed at all.
TEST(CodexTaskEventParser, SkippedValuesAreNeverDecoded) {
  const CodexTaskEventParser parser;
  // Holds a short and a non-hexadecimal unicode escape, a lone surrogate escape, and bytes that
  // are not valid UTF-8. It has no bare quote and no byte below 32, so the end of the string can
  // still be found by the escape rule alone.
  const std::string undecodable = "\\q\\u12\\uZZZZ\\ud800\xFF\xFE\xC0\x80\xED\xA0\x80";
  // 20 shifted left by 20 is 20,971,520 bytes, or 20 MiB, in a single string value.
  const std::string huge(20u << 20, 'x');
  // The expected texts are written out directly instead of through Case, strict before lenient.
  // The broken bytes are placed in values and also in nested member names, because the two modes
  // treat nested names differently.
  const struct {
    std::string line;
    std::string strict;
    std::string lenient;
  } cases[] = {
      {eventMsg(R"({"type":"task_complete","turn_id":"t1","last_agent_message":")" + undecodable + huge +
                "\"}"),
       "completed:t1", "completed:t1"},
      {R"({"timestamp":")" + undecodable +
           R"(","type":"event_msg","payload":{"type":"task_started","turn_id":"t2"}})",
       "started:t2", "started:t2"},
      {eventMsg(R"({"type":"agent_message","message":")" + undecodable + huge + R"(","x":{")" + undecodable +
                R"(":[")" + undecodable + "\"]}}"),
       "disallowed", "none"},
      {codexLine("response_item", R"({"type":"function_call_output","call_id":"c","output":")" + huge +
                                      undecodable + R"(","nested":{")" + undecodable + R"(":1}})"),
       "disallowed", "none"},
      {eventMsg(R"({"type":"task_started","turn_id":"t3","extra":{")" + undecodable + R"(":")" + undecodable +
                "\"}}"),
       "malformed", "started:t3"},  // strict decodes the names inside skipped values
  };
  for (const auto& c : cases) {
    // Only the first 200 bytes go into the failure message; otherwise one failure would print a
    // line of more than 20 MiB.
    EXPECT_EQ(describe(parser.parse(c.line, true)), c.strict) << c.line.substr(0, 200);
    EXPECT_EQ(describe(parser.parse(c.line, false)), c.lenient) << c.line.substr(0, 200);
  }
}

// Nesting depth comes from the input, so a parser that called itself once per level could run out
// of stack on these lines. All three are read in lenient mode, which has to walk the nested value
// to its end before it can answer.
TEST(CodexTaskEventParser, AMillionNestedBracketsIsMalformedNotACrash) {
  const CodexTaskEventParser parser;
  const std::string deep = R"({"timestamp":)" + std::string(1'000'000, '[');
  EXPECT_EQ(describe(parser.parse(deep, false)), "malformed");
  // The same depth with every bracket closed is well formed. It must give none, which shows that
  // depth by itself is no reason to refuse a line.
  const std::string balanced =
      R"({"timestamp":)" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}";
  EXPECT_EQ(describe(parser.parse(balanced, false)), "none");
  // Nested objects need their own check because each level also has a name and a colon to read.
  // None of the 200,000 inner objects is closed, nor are the two around them, so the line is
  // malformed.
  std::string objects = R"({"type":"x","payload":{"a":)";
  for (int i = 0; i < 200'000; ++i) objects += R"({"k":)";
  EXPECT_EQ(describe(parser.parse(objects, false)), "malformed");
}

// Skipped strings of every length and alignment, dense with backslashes, quotes and control
// bytes, against the string rule itself: a backslash takes the next byte, whatever it is; the
// first other quote ends the string; any other byte below 32 breaks the line.
TEST(CodexTaskEventParser, StringsOfAnyLengthFollowTheEscapeRule) {
  const CodexTaskEventParser parser;
  // The seed is fixed and the numbers are reduced with the remainder operator, not a library
  // distribution, so each run tests the same lines on every platform.
  std::mt19937 random(99);
  // Mostly plain bytes and backslashes, so that strings run across several 64-byte blocks.
  const auto pick = [&]() -> char {
    // Out of 1000 rolls, 3 give a quote, 2 each a control byte, a tab and a lone UTF-8 lead byte,
    // 341 a backslash and 650 a plain letter. Quotes must stay rare, or most strings would end
    // within the first few bytes.
    const unsigned roll = random() % 1000;
    if (roll < 3) return '"';
    if (roll < 5) return '\x01';
    if (roll < 7) return '\t';
    if (roll < 9) return '\xC3';
    if (roll < 350) return '\\';
    return 'a';
  };
  for (int i = 0; i < 50'000; ++i) {
    std::string body;
    const std::size_t length = random() % 400;
    for (std::size_t j = 0; j < length; ++j) body.push_back(pick());
    // White space before the envelope is allowed, so 0 to 63 spaces move the start of the string
    // to every offset within a 64-byte block without changing the expected answer.
    const std::string prefix(random() % 64, ' ');
    // No closing quote is added after the body. The string ends only if the body itself holds an
    // unescaped quote; without one it swallows the brace and the line is unterminated, which is
    // why the expected answer starts as malformed.
    const std::string line = prefix + R"({"timestamp":")" + body + "}";

    std::string expected = "malformed";
    for (std::size_t at = 0; at < body.size(); ++at) {
      // The conversion matters where char is signed: the byte 0xC3 would be negative there, pass
      // the test for values below 32 and wrongly count as a control byte.
      const auto c = static_cast<unsigned char>(body[at]);
      if (c == '\\') {
        // Together with the loop's own step this passes over the escaped byte. For the body a\"b"
        // the first quote is skipped and the second ends the string with nothing after it, so the
        // answer is none. If the backslash is the last byte of the body, it takes the brace and
        // the line stays malformed.
        ++at;
      } else if (c == '"') {
        // The rest must be white space for the envelope to close cleanly.
        const bool rest = body.find_first_not_of(" \t", at + 1) == std::string::npos;
        if (rest) expected = "none";
        // The first unescaped quote settles the answer. Anything but white space between it and
        // the brace, as in a"b, leaves the line malformed.
        break;
      } else if (c < 32) {
        break;
      }
    }
    // ASSERT stops at the first mismatch, since one fault could otherwise print thousands of
    // lines.
    ASSERT_EQ(describe(parser.parse(line, false)), expected) << line;
  }
}

// Random well-formed JSON of the shapes the filter allows must never count as malformed:
// a structural false alarm would stop task reactions for a perfectly good rollout file.
class RandomJson {
 public:
  explicit RandomJson(std::uint32_t seed) : random_(seed) {}

  nlohmann::json value(int depth) {
    // Up to depth 3 all seven kinds can be drawn; from depth 4 only the five scalar kinds can, so
    // the recursion ends. Each container holds at most three entries.
    switch (pick(depth > 3 ? 5 : 7)) {
      case 0:
        return nullptr;
      case 1:
        return pick(2) == 0;
      case 2:
        // The generator gives 0 to 4294967295, so the result spans -2147483648 to 2147483647.
        // Converting to a signed type before subtracting keeps the lower half negative instead of
        // wrapping.
        return static_cast<std::int64_t>(random_()) - (1ll << 31);
      case 3:
        // The exponent runs from -20 to 19 and is made an int before 20 is taken off, as an
        // unsigned value would wrap. The result is always finite, so it is written as a JSON
        // number.
        return std::ldexp(static_cast<double>(random_()), static_cast<int>(pick(40)) - 20) *
               (pick(2) ? 1 : -1);
      case 4:
        return text();
      case 5: {
        nlohmann::json array = nlohmann::json::array();
        for (std::size_t i = pick(4); i > 0; --i) array.push_back(value(depth + 1));
        return array;
      }
      default: {
        nlohmann::json object = nlohmann::json::object();
        // When the same text is drawn twice the later value replaces the earlier, so the object
        // may end up with fewer members and never repeats a name.
        for (std::size_t i = pick(4); i > 0; --i) object[text()] = value(depth + 1);
        return object;
      }
    }
  }

  // Returns 0 to 11 characters of valid UTF-8. Validity matters because the library's dump throws
  // on a string that is not UTF-8.
  std::string text() {
    // Quotes, backslashes, control characters and brackets are included so that strings hold bytes
    // that would mean something outside a string. The library escapes them where JSON requires it.
    static const char32_t alphabet[] = {U'a',       U'Z',  U'0',    U' ',    U'"',    U'\\',     U'/',
                                        U'\n',      U'\t', U'\x01', U'\x7f', U'\xe9', U'\x2028', U'\x4e2d',
                                        U'\x1F600', U'{',  U'}',    U'[',    U']',    U','};
    std::string out;
    for (std::size_t i = pick(12); i > 0; --i) {
      const char32_t c = alphabet[pick(std::size(alphabet))];
      nlohmann::json::string_t piece;
      if (c < 0x80) {
        piece.push_back(static_cast<char>(c));
      } else {
        // Let the library write the UTF-8 bytes of the character.
        piece = nlohmann::json::parse("\"\\u" + hex(c) + "\"").get<std::string>();
      }
      out += piece;
    }
    return out;
  }

  // Gives 0 to n - 1 with both ends possible. n must be at least 1, since 0 - 1 wraps to the
  // largest value. The library chooses how a distribution uses the generator, so one seed may give
  // other lines with another standard library.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  // Formats one line, sometimes with white space between every token.
  std::string dump(const nlohmann::json& j) {
    // An indent of 0 still breaks lines, so the result can hold newlines, which the parser must
    // take as white space. The order in which the two arguments are drawn is left to the compiler.
    return pick(2) ? j.dump() : j.dump(pick(3), pick(2) ? ' ' : '\t');
  }

 private:
  static std::string hex(char32_t c) {
    char buffer[16];
    if (c >= 0x10000) {
      const char32_t v = c - 0x10000;
      std::snprintf(buffer, sizeof buffer, "%04x\\u%04x", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
    } else {
      std::snprintf(buffer, sizeof buffer, "%04x", static_cast<unsigned>(c));
    }
    return buffer;
  }
  // Every draw comes from this one generator, so adding or removing a single draw changes all the
  // lines made after it.
  std::mt19937 random_;
};

// How the two modes relate on any line: lenient mode never answers disallowed; whatever strict
// mode accepts, lenient mode answers the same; and a line lenient mode refuses, strict mode
// refuses too.
void expectModesAgree(const CodexTaskEventParser& parser, const std::string& line) {
  const auto strict = parser.parse(line, true);
  const auto lenient = parser.parse(line, false);
  // A failed ASSERT leaves only this function, not the test that called it, so the caller goes on
  // with its next line.
  ASSERT_TRUE(lenient || lenient.error() == CodexTaskObservationError::malformedEnvelope) << line;
  if (strict) {
    // Comparing the texts covers the event kind and turn identifier, and also fails if lenient
    // mode refused what strict mode accepted. When strict mode refuses and lenient mode accepts,
    // nothing is compared, because that difference is intended.
    ASSERT_EQ(describe(lenient), describe(strict)) << line;
  }
  if (!lenient) {
    ASSERT_FALSE(strict.ok()) << line;
  }
}

TEST(CodexTaskEventParser, WellFormedLinesOfAllowedShapesAreNeverMalformed) {
  const CodexTaskEventParser parser;
  RandomJson random(20261217);
  const char* types[] = {"event_msg", "response_item", "session_meta", "turn_context"};
  const char* payloadTypes[] = {"task_started",  "task_complete", "token_count",
                                "agent_message", "turn_aborted",  "other"};
  for (int i = 0; i < 20'000; ++i) {
    // The library keeps members sorted by name, so payload is written before type, and turn_id
    // before the payload's own type. The parser therefore meets a turn identifier before it can
    // know whether the line matters.
    nlohmann::json envelope = nlohmann::json::object();
    if (random.pick(4)) envelope["timestamp"] = random.value(0);
    if (random.pick(4)) envelope["type"] = types[random.pick(std::size(types))];
    if (random.pick(4)) {
      nlohmann::json payload = nlohmann::json::object();
      if (random.pick(4)) payload["type"] = payloadTypes[random.pick(std::size(payloadTypes))];
      // The prefix keeps the identifier from being empty when text() returns nothing. An empty one
      // on a task line is malformed, and turnWithoutId below would not excuse it.
      if (random.pick(2)) payload["turn_id"] = "turn-" + random.text();
      if (random.pick(3) == 0) payload["info"] = nlohmann::json::object();
      // The alphabet of text() lacks the letters to spell type, turn_id or info, so these extra
      // members cannot overwrite the ones set above.
      for (std::size_t m = random.pick(4); m > 0; --m) payload[random.text()] = random.value(1);
      envelope["payload"] = payload;
    }
    const std::string line = random.dump(envelope);
    const auto outcome = parser.parse(line, false);
    // The one malformed answer such a line may get: a turn event without its turn identifier.
    const nlohmann::json& payload = envelope.value("payload", nlohmann::json::object());
    // turn_aborted is left out because lenient mode answers none when its turn is missing.
    // Checking that the member exists is enough, as turn_id is only ever set to a non-empty string
    // here.
    const bool turnWithoutId =
        envelope.value("type", "") == "event_msg" && !payload.contains("turn_id") &&
        (payload.value("type", "") == "task_started" || payload.value("type", "") == "task_complete");
    // The condition permits a refusal of a turn event without an identifier but does not demand
    // one; the tables above pin that answer.
    ASSERT_TRUE(outcome || turnWithoutId) << "lenient mode refused a well-formed line: " << line;
    expectModesAgree(parser, line);
    // The same line broken at a random byte.
    std::string broken = line;
    // Even the smallest envelope is written as two bytes, so there is always a byte to replace.
    // The new byte is one that can open, close or separate something, or start an escape.
    broken[random.pick(broken.size())] = "{}[]\",:\\x"[random.pick(8)];
    // The line is also cut at a random length, from nothing to all of it. The right answer for
    // such a line is not known in advance, so only the relation between the two modes is checked.
    expectModesAgree(parser, broken.substr(0, random.pick(broken.size() + 1)));
  }
}

}  // namespace
}  // namespace pellowynd
