/*
 * Checks which compatibility outcome the probe gives for a database file and the bundle identifier
 * of the frontmost application. A table of cases builds each file with a fixture in a fresh
 * folder, evaluates it and confirms that the probe left it alone. Further tests cover a folder in
 * place of the file, a locked database, and the helpers that read column names and look for rows.
 * An unsupported client decides the outcome whatever the file holds, whereas a supported one gets
 * an answer based on schema and rows.
 */
#include "signals/CodexCompatibilityProbe.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "signals/SqliteTestDatabase.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

using testing::SqliteTestDatabase;
using testing::TempDir;
using Kind = CodexCompatibilityStatus::Kind;

constexpr const char* codex = "com.openai.codex";

constexpr std::string_view edgesTable =
    "CREATE TABLE thread_spawn_edges (parent_thread_id TEXT, child_thread_id TEXT);";
constexpr std::string_view threadsTable =
    "CREATE TABLE threads (id TEXT PRIMARY KEY, rollout_path TEXT, created_at_ms INTEGER);";

// Statuses are compared as whole lists, so the order matters: the entries are sorted by table and
// then by column. The parent_thread_id column of the edges table is not required.
const std::vector<std::string> allRequired{
    "thread_spawn_edges.child_thread_id",
    "threads.created_at_ms",
    "threads.id",
    "threads.rollout_path",
};

CodexCompatibilityStatus incompatible(std::vector<std::string> missing) {
  return {Kind::incompatibleSchema, std::move(missing)};
}

// Makes the state database at the path; each case leaves the file in one shape.
using Fixture = std::function<void(const std::filesystem::path&)>;

Fixture schema(std::string sql) {
  // The closure owns its SQL text, because the cases run after the argument is gone. The
  // connection closes when the fixture returns, before the probe opens the file.
  return [sql = std::move(sql)](const std::filesystem::path& file) {
    SqliteTestDatabase database(file);
    database.exec(sql);
  };
}

Fixture bytes(std::string contents) {
  return [contents = std::move(contents)](const std::filesystem::path& file) {
    // Binary mode writes the bytes unchanged, NUL bytes included.
    std::ofstream out(file, std::ios::binary);
    out << contents;
  };
}

struct ProbeCase {
  const char* name;
  Fixture fixture;  // none: no file at all
  std::optional<std::string_view> bundleIdentifier;
  CodexCompatibilityStatus expected;
};

TEST(CodexCompatibilityProbe, EachDatabaseShapeGivesItsOutcome) {
  const std::string fullSchema = std::string(edgesTable) + std::string(threadsTable);
  // A missing file means no local signal, but a file that exists without a readable schema lacks
  // every required column. The "header only" case passes the length 16 explicitly, as the string
  // would otherwise end before its NUL byte, and the 84 zero bytes bring it to the 100 bytes of an
  // SQLite header. Rows count only with a rollout path that is neither NULL nor empty.
  const std::vector<ProbeCase> cases{
      {"no database, Codex", nullptr, codex, {Kind::noLocalSignal, {}}},
      {"no database, Claude", nullptr, "com.anthropic.claudefordesktop", {Kind::unsupportedClient, {}}},
      {"no database, no identifier", nullptr, std::nullopt, {Kind::unsupportedClient, {}}},
      {"identifier differs in case", nullptr, "com.openai.Codex", {Kind::unsupportedClient, {}}},
      {"not a database", bytes(std::string(4096, 'x')), codex, incompatible(allRequired)},
      {"header only", bytes(std::string("SQLite format 3\0", 16) + std::string(84, '\0')), codex,
       incompatible(allRequired)},
      {"empty database", bytes(""), codex, incompatible(allRequired)},
      {"threads without rollout_path",
       schema(std::string(edgesTable) + "CREATE TABLE threads (id TEXT, created_at_ms INTEGER);"), codex,
       incompatible({"threads.rollout_path"})},
      {"no thread_spawn_edges", schema(std::string(threadsTable)), codex,
       incompatible({"thread_spawn_edges.child_thread_id"})},
      {"only unrelated tables", schema("CREATE TABLE other (id TEXT);"), codex, incompatible(allRequired)},
      {"no rollout paths",
       schema(fullSchema + "INSERT INTO threads VALUES ('a', NULL, 1), ('b', '', 2);"),
       codex,
       {Kind::noLocalSignal, {}}},
      {"one rollout path",
       schema(fullSchema + "INSERT INTO threads VALUES ('a', NULL, 1), ('b', '/r/b.jsonl', 2);"),
       codex,
       {Kind::compatible, {}}},
      {"extra parent_thread_id column",
       schema(
           std::string(edgesTable) +
           "CREATE TABLE threads (id TEXT, rollout_path TEXT, created_at_ms INTEGER, parent_thread_id TEXT);"
           "INSERT INTO threads VALUES ('b', '/r/b.jsonl', 2, NULL);"),
       codex,
       {Kind::compatible, {}}},
      {"compatible database, Claude",
       schema(fullSchema + "INSERT INTO threads VALUES ('b', '/r/b.jsonl', 2);"),
       "com.anthropic.claudefordesktop",
       {Kind::unsupportedClient, {}}},
      {"compatible database, no identifier",
       schema(fullSchema + "INSERT INTO threads VALUES ('b', '/r/b.jsonl', 2);"),
       std::nullopt,
       {Kind::unsupportedClient, {}}},
  };
  for (const auto& probeCase : cases) {
    TempDir dir;
    const auto file = dir / "state_5.sqlite";
    // A case given nullptr has an empty std::function, which tests as false here and would throw
    // if called.
    if (probeCase.fixture) probeCase.fixture(file);
    const auto sizeBefore = probeCase.fixture ? std::filesystem::file_size(file) : 0;

    EXPECT_EQ(CodexCompatibilityProbe::evaluate(file, probeCase.bundleIdentifier), probeCase.expected)
        << probeCase.name;
    // The probe never creates or changes the database.
    EXPECT_EQ(std::filesystem::exists(file), static_cast<bool>(probeCase.fixture)) << probeCase.name;
    if (probeCase.fixture) {
      EXPECT_EQ(std::filesystem::file_size(file), sizeBefore) << probeCase.name;
    }
  }
}

TEST(CodexCompatibilityProbe, UnreadableDatabasesReduceToAnIncompatibleSchema) {
  TempDir dir;
  // A folder where the file should be.
  std::filesystem::create_directories(dir / "folder.sqlite");
  EXPECT_EQ(CodexCompatibilityProbe::evaluate(dir / "folder.sqlite", codex), incompatible(allRequired));

  // A writer holding an exclusive lock: the schema cannot be read, so nothing is known.
  const auto file = dir / "state_5.sqlite";
  SqliteTestDatabase writer(file);
  writer.exec(std::string(edgesTable) + std::string(threadsTable) +
              "INSERT INTO threads VALUES ('b', '/r/b.jsonl', 2);");
  // The exclusive transaction keeps other connections from reading until the COMMIT below. The
  // same file is then found compatible, so the lock alone caused the first result.
  writer.exec("BEGIN EXCLUSIVE; INSERT INTO threads VALUES ('c', '/r/c.jsonl', 3);");
  EXPECT_EQ(CodexCompatibilityProbe::evaluate(file, codex), incompatible(allRequired));
  writer.exec("COMMIT;");
  EXPECT_EQ(CodexCompatibilityProbe::evaluate(file, codex), (CodexCompatibilityStatus{Kind::compatible, {}}));
}

TEST(CodexCompatibilityProbe, TableNamesCannotChangeTheStatement) {
  TempDir dir;
  const auto file = dir / "state_5.sqlite";
  {
    SqliteTestDatabase database(file);
    // A doubled quote inside a quoted SQL name stands for one quote, so this table is called
    // odd"name.
    database.exec("CREATE TABLE \"odd\"\"name\" (first TEXT, second TEXT); CREATE TABLE threads (id TEXT);");
  }
  auto opened = SqliteDatabase::openReadOnly(file, SqliteDatabase::Threading::noMutex);
  ASSERT_TRUE(opened);
  SqliteDatabase& database = opened.value();
  EXPECT_EQ(CodexCompatibilityProbe::columnNames("odd\"name", database),
            (std::set<std::string>{"first", "second"}));
  // The whole text is taken as the name of one table, which does not exist, so the set is empty.
  // The next check finds the threads table still in place.
  EXPECT_EQ(CodexCompatibilityProbe::columnNames("threads); DROP TABLE threads; --", database),
            std::set<std::string>{});
  EXPECT_EQ(CodexCompatibilityProbe::columnNames("threads", database), std::set<std::string>{"id"});
  EXPECT_FALSE(CodexCompatibilityProbe::hasRow("SELECT 1 FROM threads", database));
  // A statement that does not compile counts as having no row and raises no error.
  EXPECT_FALSE(CodexCompatibilityProbe::hasRow("not sql", database));
  EXPECT_TRUE(CodexCompatibilityProbe::hasRow("SELECT 1", database));
}

}  // namespace
}  // namespace pellowynd
