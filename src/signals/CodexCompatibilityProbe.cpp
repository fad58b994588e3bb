/*
 * Sorts a local state database into one of four outcomes by client, schema and content. evaluate()
 * gathers the column names of two tables and whether a rollout path is present, then passes them
 * to classify(), which decides from its arguments alone. Query errors become empty sets or false,
 * so for a supported client an unreadable schema shows up as missing columns.
 */
#include "signals/CodexCompatibilityProbe.h"

#include <system_error>

#include "signals/Utf8.h"

namespace pellowynd {
namespace {

// Both prefixes, dot included, must match the table part of the names in requiredColumns();
// otherwise classify() would report existing columns as missing.
constexpr std::string_view threadsPrefix = "threads.";
constexpr std::string_view edgesPrefix = "thread_spawn_edges.";

// The required names of one table, without the table prefix.
std::set<std::string> requiredColumnsOf(std::string_view prefix) {
  std::set<std::string> names;
  for (const auto& qualified : CodexCompatibilityProbe::requiredColumns()) {
    // For "threads." the name "threads.id" gives "id"; classify() puts the prefix back.
    if (std::string_view(qualified).starts_with(prefix)) names.insert(qualified.substr(prefix.size()));
  }
  return names;
}

// A table name as an SQL identifier, so that no name can change what the statement does.
std::string quotedIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (const char c : name) {
    // An embedded quote is doubled, so a"b becomes "a""b" and cannot end the identifier early.
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

}  // namespace

const std::set<std::string>& CodexCompatibilityProbe::supportedBundleIdentifiers() {
  static const std::set<std::string> identifiers{"com.openai.codex"};
  return identifiers;
}

const std::vector<std::string>& CodexCompatibilityProbe::requiredColumns() {
  static const std::vector<std::string> columns{
      "thread_spawn_edges.child_thread_id",
      "threads.created_at_ms",
      "threads.id",
      "threads.rollout_path",
  };
  return columns;
}

CodexCompatibilityStatus CodexCompatibilityProbe::evaluate(const std::filesystem::path& databaseURL,
                                                           std::optional<std::string_view> bundleIdentifier) {
  std::error_code ignored;
  // The error_code overload does not throw; a failed check counts as no database. Passing the full
  // required sets leaves nothing missing, so a supported client gets noLocalSignal.
  if (!std::filesystem::exists(databaseURL, ignored)) {
    // Codex not used on this machine yet: not an incompatible schema.
    return classify(bundleIdentifier, requiredColumnsOf(threadsPrefix), requiredColumnsOf(edgesPrefix),
                    false);
  }
  auto opened = SqliteDatabase::openReadOnly(databaseURL, SqliteDatabase::Threading::noMutex);
  // Here the file exists but does not open: the empty sets make every required column missing,
  // which gives incompatibleSchema for a supported client.
  if (!opened) return classify(bundleIdentifier, {}, {}, false);
  SqliteDatabase& database = opened.value();
  const auto threadColumns = columnNames("threads", database);
  const auto edgeColumns = columnNames("thread_spawn_edges", database);
  // If the table or column is absent, the statement fails to prepare and this is false; classify()
  // reports the missing column before it looks at this value.
  const bool rollout =
      hasRow("SELECT 1 FROM threads WHERE rollout_path IS NOT NULL AND rollout_path != '' LIMIT 1", database);
  return classify(bundleIdentifier, threadColumns, edgeColumns, rollout);
}

std::set<std::string> CodexCompatibilityProbe::columnNames(std::string_view table, SqliteDatabase& database) {
  std::set<std::string> names;
  auto statement = database.prepare("PRAGMA table_info(" + quotedIdentifier(table) + ")");
  if (!statement) return names;
  // A failing step ends the reading like the last row does: the probe only narrows what it knows.
  for (auto row = statement.value().step(); row && row.value(); row = statement.value().step()) {
    // Columns count from zero: 0 is the column's id, 1 its name.
    auto name = statement.value().columnText(1);
    if (!name) break;
    names.insert(utf8::toValid(*name));
  }
  return names;
}

bool CodexCompatibilityProbe::hasRow(std::string_view sql, SqliteDatabase& database) {
  auto statement = database.prepare(sql);
  if (!statement) return false;
  const auto row = statement.value().step();
  // The first test is that the step succeeded, the second that it delivered a row.
  return row && row.value();
}

CodexCompatibilityStatus CodexCompatibilityProbe::classify(std::optional<std::string_view> bundleIdentifier,
                                                           const std::set<std::string>& threadColumns,
                                                           const std::set<std::string>& edgeColumns,
                                                           bool hasRollout) {
  using Kind = CodexCompatibilityStatus::Kind;
  const auto& supported = supportedBundleIdentifiers();
  // The client is judged first, so an unsupported one gets this outcome whatever the database
  // holds.
  if (!bundleIdentifier || !supported.contains(std::string(*bundleIdentifier)))
    return {Kind::unsupportedClient, {}};

  std::set<std::string> available;
  for (const auto& column : threadColumns) available.insert(std::string(threadsPrefix) + column);
  for (const auto& column : edgeColumns) available.insert(std::string(edgesPrefix) + column);

  std::vector<std::string> missing;
  // Walking the required list keeps its order in the result, and extra columns do no harm. If only
  // rollout_path is absent from threads, the result is "threads.rollout_path" alone.
  for (const auto& required : requiredColumns()) {
    if (!available.contains(required)) missing.push_back(required);
  }
  if (!missing.empty()) return {Kind::incompatibleSchema, std::move(missing)};
  return {hasRollout ? Kind::compatible : Kind::noLocalSignal, {}};
}

}  // namespace pellowynd
