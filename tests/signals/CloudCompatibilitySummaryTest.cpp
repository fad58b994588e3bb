/*
 * Checks the sentence shown for each compatibility outcome, first from hand-made statuses and then
 * from a database on disk. The second test goes through the probe as well, so it covers the path
 * from file to sentence.
 */
#include "signals/CloudCompatibilitySummary.h"

#include <gtest/gtest.h>

#include "signals/SqliteTestDatabase.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

using Kind = CodexCompatibilityStatus::Kind;

TEST(CloudCompatibilitySummary, EachOutcomeHasItsSentenceAndNamesNoColumns) {
  // The incompatible case carries a column name, and the comparison with the full sentence shows
  // that the name is left out.
  const std::pair<CodexCompatibilityStatus, std::string> cases[] = {
      {{Kind::compatible, {}},
       "Locally materialized Codex tasks are compatible, regardless of where they started."},
      {{Kind::noLocalSignal, {}},
       "No privacy-safe local task signal is available. Cloud-only tasks cannot be observed."},
      {{Kind::incompatibleSchema, {"threads.rollout_path"}},
       "The local Codex metadata schema is incompatible."},
      {{Kind::unsupportedClient, {}}, "The frontmost desktop app is not a supported Codex client."},
  };
  for (const auto& [status, sentence] : cases) EXPECT_EQ(cloudCompatibilitySummary(status), sentence);
}

TEST(CloudCompatibilitySummary, ProbesTheDatabaseOnDisk) {
  testing::TempDir dir;
  EXPECT_EQ(makeCloudCompatibilitySummary(dir.path() / "state_5.sqlite"),
            "No privacy-safe local task signal is available. Cloud-only tasks cannot be observed.");

  {
    // The inner block closes this connection before the file is probed. The row needs a rollout
    // path, since tables without one count as no local signal.
    testing::SqliteTestDatabase database(dir.path() / "state_5.sqlite");
    database.exec(
        "CREATE TABLE threads (id TEXT PRIMARY KEY, rollout_path TEXT, created_at_ms INTEGER);"
        "CREATE TABLE thread_spawn_edges (parent_thread_id TEXT, child_thread_id TEXT);"
        "INSERT INTO threads VALUES ('t1', '/tmp/rollout.jsonl', 1);");
  }
  EXPECT_EQ(makeCloudCompatibilitySummary(dir.path() / "state_5.sqlite"),
            "Locally materialized Codex tasks are compatible, regardless of where they started.");
}

}  // namespace
}  // namespace pellowynd
