/*
 * Builds a Codex home folder for tests: a state database with threads and spawn edges, and rollout
 * files with one JSON object per line. addThread creates the row and, if wanted, a file that
 * starts with the session metadata, and returns the path so that a test can add turns to it. The
 * turn builders only return text. They share one optional counter that numbers the lines of a
 * paginated history, and its presence also selects which events a turn contains.
 */
#include "signals/CodexHomeFixture.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

namespace pellowynd::testing {
namespace {

// The envelope as Codex serializes it: the timestamp, the ordinal of a paginated history, then
// the item's type and payload.
std::string line(const std::string& type, const std::string& payload, std::optional<long long>* ordinal) {
  std::string text = R"({"timestamp":"2026-12-17T10:00:00.123Z",)";
  // A null pointer and an empty optional both mean a history without ordinals. Otherwise the
  // caller's counter is written and moved on: with 7 the line gets "ordinal":7 and the counter is
  // left at 8, so the numbering continues across calls.
  if (ordinal != nullptr && ordinal->has_value()) {
    text += R"("ordinal":)" + std::to_string(**ordinal) + ",";
    ++**ordinal;
  }
  // The payload goes in as it is and must already be valid JSON. The newline ends the record.
  return text + R"("type":")" + type + R"(","payload":)" + payload + "}\n";
}

std::string event(const std::string& payload, std::optional<long long>* ordinal) {
  return line("event_msg", payload, ordinal);
}

constexpr char kRateLimits[] =
    R"({"limit_id":"codex","limit_name":null,"primary":{"used_percent":12.0,"window_minutes":300,"resets_at":1766003600},"secondary":{"used_percent":3.0,"window_minutes":10080,"resets_at":1766500000},"credits":null,"individual_limit":null,"plan_type":"plus","rate_limit_reached_type":null})";
// The total is input plus output, 8113 + 211 = 8324. Cached and reasoning tokens are parts of
// those two and are not added again.
constexpr char kUsage[] =
    R"({"total_token_usage":{"input_tokens":8113,"cached_input_tokens":3456,"output_tokens":211,"reasoning_output_tokens":64,"total_tokens":8324},"last_token_usage":{"input_tokens":8113,"cached_input_tokens":3456,"output_tokens":211,"reasoning_output_tokens":64,"total_tokens":8324},"model_context_window":258400})";

// Everything a turn writes before it ends: the start, the turn's settings, the prompt, the
// reasoning, a tool call and its output, token counts and the answer.
std::string turnBody(const std::string& turn, std::optional<long long>* ordinal) {
  // The two formats report the prompt through different events, and the separate reasoning event
  // exists only without ordinals. That makes 9 lines for a paginated history and 10 for the other.
  // The assistant's final message is not among them; completedTurn adds it.
  const bool paginated = ordinal != nullptr && ordinal->has_value();
  std::string out;
  out += event(
      R"({"type":"task_started","turn_id":")" + turn +
          R"(","trace_id":"4bf92f3577b34da6a3ce929d0e0e4736","started_at":1766000000,"model_context_window":258400,"collaboration_mode_kind":"default"})",
      ordinal);
  out += line(
      "turn_context",
      R"({"turn_id":")" + turn +
          R"(","cwd":"/home/u/project","approval_policy":"on-request","sandbox_policy":{"type":"workspace-write","writable_roots":[],"network_access":false},"model":"gpt-5-codex","effort":"medium","summary":"auto"})",
      ordinal);
  out += line(
      "response_item",
      R"({"type":"message","role":"user","content":[{"type":"input_text","text":"fix the build \u00e9 \"now\"\n"}]})",
      ordinal);
  if (paginated) {
    out += event(
        R"({"type":"item_completed","thread_id":"t","turn_id":")" + turn +
            R"(","item":{"type":"UserMessage","id":"i1","content":[{"type":"text","text":"fix the build"}]},"completed_at_ms":1766000000100})",
        ordinal);
  } else {
    out += event(
        R"({"type":"user_message","message":"fix the build \u00e9 \"now\"\n","images":[],"local_images":[],"text_elements":[]})",
        ordinal);
  }
  out +=
      event(R"({"type":"token_count","info":null,"rate_limits":)" + std::string(kRateLimits) + "}", ordinal);
  out += line(
      "response_item",
      R"({"type":"reasoning","id":"rs_1","summary":[{"type":"summary_text","text":"**Reading the build**"}],"content":null,"encrypted_content":"gAAAAABpQ1x2"})",
      ordinal);
  if (!paginated) out += event(R"({"type":"agent_reasoning","text":"**Reading the build**"})", ordinal);
  out += line(
      "response_item",
      R"({"type":"function_call","name":"shell","arguments":"{\"command\":[\"make\"]}","call_id":"call_1"})",
      ordinal);
  out += line(
      "response_item",
      R"({"type":"function_call_output","call_id":"call_1","output":"{\"output\":\"ok\\n\",\"metadata\":{\"exit_code\":0}}"})",
      ordinal);
  out += event(
      R"({"type":"token_count","info":)" + std::string(kUsage) + R"(,"rate_limits":)" + kRateLimits + "}",
      ordinal);
  return out;
}

}  // namespace

CodexHomeFixture::CodexHomeFixture() {
  // With a write-ahead log, other connections can read the database while this writer stays open.
  // New commits go to the log first, so the main file need not change with each write.
  writer_.exec("PRAGMA journal_mode=WAL;");
  // The columns of Codex's migrations: the threads table, its millisecond times, its parent,
  // and the spawn edges of subagents.
  writer_.exec(
      "CREATE TABLE threads (id TEXT PRIMARY KEY, rollout_path TEXT NOT NULL, created_at INTEGER NOT NULL, "
      "updated_at INTEGER NOT NULL, source TEXT NOT NULL, model_provider TEXT NOT NULL, cwd TEXT NOT NULL, "
      "title TEXT NOT NULL, sandbox_policy TEXT NOT NULL, approval_mode TEXT NOT NULL, tokens_used INTEGER "
      "NOT NULL DEFAULT 0, archived INTEGER NOT NULL DEFAULT 0, archived_at INTEGER, git_sha TEXT, "
      "git_branch "
      "TEXT, git_origin_url TEXT);"
      "CREATE INDEX idx_threads_created_at ON threads(created_at DESC, id DESC);"
      "CREATE INDEX idx_threads_updated_at ON threads(updated_at DESC, id DESC);"
      "ALTER TABLE threads ADD COLUMN created_at_ms INTEGER;"
      "ALTER TABLE threads ADD COLUMN updated_at_ms INTEGER;"
      "CREATE TABLE thread_spawn_edges (parent_thread_id TEXT NOT NULL, child_thread_id TEXT NOT NULL "
      "PRIMARY "
      "KEY, status TEXT NOT NULL);"
      "CREATE INDEX idx_thread_spawn_edges_parent_status ON thread_spawn_edges(parent_thread_id, status);"
      "ALTER TABLE threads ADD COLUMN parent_thread_id TEXT;");
}

// The day is given with slashes and is not checked against createdAtMs, so the caller has to keep
// the two in step. The day "2026/12/17" gives the folder sessions/2026/12/17 and a file name that
// starts with rollout-2026-12-17T10-00-00-, whatever the time in createdAtMs.
std::filesystem::path CodexHomeFixture::addThread(const std::string& id, long long createdAtMs,
                                                  const std::string& day,
                                                  const std::optional<std::string>& parent,
                                                  bool createFile) const {
  const auto folder = dir_ / ("sessions/" + day);
  std::filesystem::create_directories(folder);
  std::string date = day;
  std::replace(date.begin(), date.end(), '/', '-');
  const auto rollout = folder / ("rollout-" + date + "T10-00-00-" + id + ".jsonl");
  // Without the file, the row still points to the path, which gives tests a thread whose rollout
  // is missing.
  if (createFile) CodexStateFixture::append(rollout, sessionMeta(id));

  const std::string source =
      parent ? R"({"subagent":{"thread_spawn":{"parent_thread_id":")" + *parent + R"(","depth":1}}})"
             : "vscode";
  sqlite3_stmt* statement = nullptr;
  // ?3 is bound as an integer, so the division drops the milliseconds: 1766000000123 is stored as
  // 1766000000 in the columns that hold seconds. Columns left out here either have a default or
  // may be NULL.
  const char* sql =
      "INSERT INTO threads (id, rollout_path, created_at, updated_at, source, model_provider, cwd, title, "
      "sandbox_policy, approval_mode, created_at_ms, updated_at_ms, parent_thread_id) "
      "VALUES (?1, ?2, ?3 / 1000, ?3 / 1000, ?4, 'openai', '/home/u/project', 'fix the build', "
      "'workspace-write', 'on-request', ?3, ?3, ?5)";
  if (sqlite3_prepare_v2(writer_.handle(), sql, -1, &statement, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(writer_.handle()));
  }
  // SQLITE_TRANSIENT makes SQLite take its own copy of the text during the call.
  sqlite3_bind_text(statement, 1, id.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(statement, 2, rollout.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(statement, 3, createdAtMs);
  sqlite3_bind_text(statement, 4, source.c_str(), -1, SQLITE_TRANSIENT);
  // A parameter that is never bound is NULL, which is what a thread without a parent needs.
  if (parent) sqlite3_bind_text(statement, 5, parent->c_str(), -1, SQLITE_TRANSIENT);
  const int rc = sqlite3_step(statement);
  // Finalized before the result is checked, so the statement is released even when the insert
  // fails, for example on a repeated id.
  sqlite3_finalize(statement);
  if (rc != SQLITE_DONE) throw std::runtime_error("insert thread");
  // A subagent's parent is recorded in three places that have to agree: the source JSON, the
  // parent_thread_id column and this edge. The ids are joined into the SQL text, so they must not
  // contain a single quote.
  if (parent) {
    writer_.exec("INSERT INTO thread_spawn_edges (parent_thread_id, child_thread_id, status) VALUES ('" +
                 *parent + "', '" + id + "', 'open');");
  }
  return rollout;
}

void CodexHomeFixture::touchThread(const std::string& id, long long updatedAtMs) const {
  // Both time columns are set together, the older one in whole seconds. An id that is not in the
  // table changes no row and raises no error.
  writer_.exec("UPDATE threads SET updated_at_ms = " + std::to_string(updatedAtMs) +
               ", updated_at = " + std::to_string(updatedAtMs / 1000) + " WHERE id = '" + id + "';");
}

// Passes no counter, so the metadata line carries no ordinal and uses up none of a caller's
// numbers. The source is "vscode" even for a thread that has a parent.
std::string CodexHomeFixture::sessionMeta(const std::string& id) {
  return line(
      "session_meta",
      R"({"id":")" + id +
          R"(","timestamp":"2026-12-17T10:00:00.000Z","cwd":"/home/u/project","originator":"codex_vscode","cli_version":"0.80.0","instructions":null,"source":"vscode","model_provider":"openai","git":{"commit_hash":"0a1b2c","branch":"main","repository_url":"git@example.invalid:u/p.git"}})",
      nullptr);
}

// Adds the answer and the completion event to the common body. A paginated turn has 11 lines, so a
// counter at 0 numbers them 0 to 10 and is left at 11. The other format has 13, as it repeats the
// answer in an agent_message event.
std::string CodexHomeFixture::completedTurn(const std::string& turn, std::optional<long long>* ordinal) {
  const bool paginated = ordinal != nullptr && ordinal->has_value();
  std::string out = turnBody(turn, ordinal);
  out += line(
      "response_item",
      R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":"The build passes."}]})",
      ordinal);
  if (!paginated)
    out += event(R"({"type":"agent_message","message":"The build passes.","phase":null})", ordinal);
  out += event(
      R"({"type":"task_complete","turn_id":")" + turn +
          R"(","last_agent_message":"The build passes.","completed_at":1766000009,"duration_ms":9000,"time_to_first_token_ms":800})",
      ordinal);
  return out;
}

std::string CodexHomeFixture::abortedTurn(const std::string& turn, const char* reason,
                                          std::optional<long long>* ordinal) {
  // The turn ends without any assistant message. The reason is placed between JSON quotes
  // unescaped, so it must not contain quotes or backslashes.
  return turnBody(turn, ordinal) + event(R"({"type":"turn_aborted","turn_id":")" + turn + R"(","reason":")" +
                                             reason + R"(","completed_at":1766000005,"duration_ms":5000})",
                                         ordinal);
}

}  // namespace pellowynd::testing
