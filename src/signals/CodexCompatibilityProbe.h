#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "signals/SqliteDatabase.h"

namespace pellowynd {

// Whether the local Codex state database can supply task signals.
struct CodexCompatibilityStatus {
  enum class Kind {
    compatible,          // every required column exists and a thread has a rollout path
    noLocalSignal,       // the columns exist (or there is no database) but no rollout path
    incompatibleSchema,  // missingColumns lists the absent required columns
    unsupportedClient,   // no bundle identifier, or not a supported Codex client
  };

  Kind kind = Kind::noLocalSignal;
  // "table.column" names in the order of CodexCompatibilityProbe::requiredColumns();
  // empty unless kind is incompatibleSchema.
  std::vector<std::string> missingColumns;

  friend bool operator==(const CodexCompatibilityStatus&, const CodexCompatibilityStatus&) = default;
};

// A one-time, read-only look at the state database's schema: the tables and columns that the
// task observer's root-thread query needs, and whether any thread has a rollout file at all.
// Never fails; every problem narrows what it knows and so selects one of the outcomes.
class CodexCompatibilityProbe {
 public:
  CodexCompatibilityProbe() = delete;

  // The bundle identifiers whose database is examined: exactly "com.openai.codex".
  static const std::set<std::string>& supportedBundleIdentifiers();
  // "thread_spawn_edges.child_thread_id", "threads.created_at_ms", "threads.id",
  // "threads.rollout_path", in this order.
  static const std::vector<std::string>& requiredColumns();

  static CodexCompatibilityStatus evaluate(const std::filesystem::path& databaseURL,
                                           std::optional<std::string_view> bundleIdentifier);

  // The column names of a table on an open connection; empty for a missing table or any error.
  static std::set<std::string> columnNames(std::string_view table, SqliteDatabase& database);
  // Whether the statement yields at least one row; no on any error.
  static bool hasRow(std::string_view sql, SqliteDatabase& database);

  static CodexCompatibilityStatus classify(std::optional<std::string_view> bundleIdentifier,
                                           const std::set<std::string>& threadColumns,
                                           const std::set<std::string>& edgeColumns, bool hasRollout);
};

}  // namespace pellowynd
