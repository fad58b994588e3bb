// The cost of one idle goal poll (nothing changed since the last poll) over goal tables of 100,
// 10,000 and 100,000 rows. The database's data version, read on a kept connection, tells that
// nothing changed, so no row is read and the cost does not grow with the table, with or
// without an index on updated_at_ms. The 100-row case is the yardstick of each family. Also the
// baseline taken when Codex comes to the front, at 1,000 to 50,000 rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BenchOutput.h"
#include "core/support/Logger.h"
#include "signals/DefaultGoalObserver.h"
#include "signals/GoalStatusObserver.h"
#include "signals/SqliteTestDatabase.h"
#include "support/InboxMainQueue.h"
#include "support/ManualMainQueue.h"
#include "support/TempDir.h"

namespace {

using pellowynd::GoalStatusObserver;

constexpr const char* plainFamily = "table as Codex may keep it (no index on updated_at_ms)";
constexpr const char* indexedFamily = "with an index on updated_at_ms";

// A goal table of `rows` goals in Codex's columns, one goal per thread.
void makeGoalTable(const std::filesystem::path& file, std::int64_t rows, bool indexed) {
  pellowynd::testing::SqliteTestDatabase database(file);
  database.exec(
      "CREATE TABLE thread_goals (thread_id TEXT, goal_id TEXT, status TEXT, created_at_ms INTEGER, "
      "updated_at_ms INTEGER, PRIMARY KEY (thread_id, goal_id));");
  if (indexed) database.exec("CREATE INDEX goals_by_update ON thread_goals (updated_at_ms);");
  database.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                std::to_string(rows) +
                ") INSERT INTO thread_goals SELECT 'thread-' || i, 'goal-' || i, "
                "CASE i % 3 WHEN 0 THEN 'active' WHEN 1 THEN 'complete' ELSE 'blocked' END, "
                "1700000000000 + i, 1700000000000 + i FROM n;");
}

// A goal table of `rows` goals in a folder of its own, gone with it.
struct GoalTable {
  GoalTable(std::int64_t rows, bool indexed) { makeGoalTable(file, rows, indexed); }
  pellowynd::testing::TempDir dir;
  std::filesystem::path file = dir / "goals_1.sqlite";
};

void idleGoalPoll(benchmark::State& state, bool indexed) {
  const auto rows = state.range(0);
  const GoalTable table(rows, indexed);
  const auto& file = table.file;
  pellowynd::NullLogger logger;
  GoalStatusObserver observer(file, logger);
  {
    std::lock_guard lock(observer.stateLock());
    const auto identity = observer.fileIdentity();
    if (!identity || !observer.resetBaseline(identity.value())) {
      state.SkipWithError("baseline failed");
      return;
    }
  }
  for (auto _ : state) {
    auto result = observer.poll();
    if (!result || !result.value().empty()) {
      state.SkipWithError("an idle poll failed or reported transitions");
      break;
    }
    benchmark::DoNotOptimize(result);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// The goal observer's baseline when Codex comes to the front, over goal tables of 1,000, 10,000
// and 50,000 rows: the first (every row read), and again when nothing was committed since the
// goals were last read (no row read).
void goalBaseline(benchmark::State& state, bool kept) {
  const auto rows = state.range(0);
  const GoalTable table(rows, false);
  const auto& file = table.file;
  pellowynd::NullLogger logger;
  auto observer = std::make_unique<GoalStatusObserver>(file, logger);
  const auto baseline = [&] {
    std::lock_guard lock(observer->stateLock());
    const auto identity = observer->fileIdentity();
    return identity && observer->resetBaseline(identity.value());
  };
  if (kept && (!baseline() || !observer->poll())) state.SkipWithError("baseline failed");
  for (auto _ : state) {
    if (!kept) {
      state.PauseTiming();
      observer = std::make_unique<GoalStatusObserver>(file, logger);
      state.ResumeTiming();
    }
    if (!baseline()) state.SkipWithError("baseline failed");
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK_CAPTURE(goalBaseline, first, false)->Arg(1000)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(goalBaseline, kept, true)->Arg(1000)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

struct PreparedFigures {
  double readyMilliseconds = 0;
  bool offMainThread = false;
};
std::map<std::pair<bool, std::int64_t>, PreparedFigures> preparedFigures;  // by (after a commit, rows)

// The baseline as the program takes it when Codex comes to the front: through the adapter, which
// reads a large table off the main thread. First: nothing kept (at launch). After a commit: the
// goals of an earlier baseline kept, one goal changed while Codex was away, so the rows are read
// again and the kept ones are let go. Timed: what runs on the main thread, the call and the job
// that takes the rows in.
void preparedGoalBaseline(benchmark::State& state, bool afterCommit) {
  const auto rows = state.range(0);
  const GoalTable table(rows, false);
  const auto& file = table.file;
  pellowynd::NullLogger logger;
  pellowynd::testing::ManualClock clock;
  pellowynd::testing::ManualMainQueue manual{clock};
  pellowynd::testing::InboxMainQueue inbox{manual};
  pellowynd::testing::SqliteTestDatabase writer(file);
  std::vector<double> ready;
  bool prepared = false;
  auto adapter = std::make_unique<pellowynd::DefaultGoalObserver>(file, inbox, logger);
  const auto takeIn = [&] {
    if (!adapter->isPreparing()) return;
    if (auto take = inbox.next()) take();
  };
  if (!adapter->resetBaseline().ok()) state.SkipWithError("baseline failed");
  takeIn();
  std::int64_t update = 1800000000000;
  for (auto _ : state) {
    state.PauseTiming();
    if (afterCommit) {
      writer.exec("UPDATE thread_goals SET updated_at_ms = " + std::to_string(++update) + " WHERE thread_id = 'thread-1';");
    } else {
      adapter = std::make_unique<pellowynd::DefaultGoalObserver>(file, inbox, logger);
    }
    state.ResumeTiming();
    const auto begin = std::chrono::steady_clock::now();
    if (!adapter->resetBaseline().ok()) state.SkipWithError("baseline failed");
    const auto returned = std::chrono::steady_clock::now();
    auto arrived = returned;
    auto taken = returned;
    if (adapter->isPreparing()) {
      prepared = true;
      auto take = inbox.next();
      arrived = std::chrono::steady_clock::now();
      if (take) take();
      taken = std::chrono::steady_clock::now();
    }
    if (adapter->isPreparing()) state.SkipWithError("the rows were not taken in");
    state.SetIterationTime(std::chrono::duration<double>((returned - begin) + (taken - arrived)).count());
    ready.push_back(std::chrono::duration<double, std::milli>(taken - begin).count());
  }
  std::sort(ready.begin(), ready.end());
  preparedFigures[{afterCommit, rows}] = {ready.empty() ? 0 : ready[ready.size() / 2], prepared};
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK_CAPTURE(preparedGoalBaseline, first, false)
    ->Arg(1000)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK_CAPTURE(preparedGoalBaseline, afterCommit, true)
    ->Arg(1000)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// Passes every run to the console and keeps the time per poll of each case for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  explicit SummaryReporter(OutputOptions options) : benchmark::ConsoleReporter(options) {}
  struct Case {
    double rows = 0;
    double secondsPerPoll = 0;
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      // With repetitions, the median stands for a case.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if ((run.run_type != Run::RT_Iteration && !median) || run.error_occurred) continue;
      const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const std::string name = run.benchmark_name();
      if (name.starts_with("preparedGoalBaseline")) {
        prepared.push_back({name.find("afterCommit") != std::string::npos, run.counters.at("rows").value, seconds});
        continue;
      }
      if (name.starts_with("goalBaseline")) {
        baselines.push_back({name.find("kept") != std::string::npos, run.counters.at("rows").value, seconds});
        continue;
      }
      const std::string family = name.find("indexed") != std::string::npos ? indexedFamily : plainFamily;
      cases[family].push_back({run.counters.at("rows").value, seconds});
    }
    ConsoleReporter::ReportRuns(runs);
  }

  std::map<std::string, std::vector<Case>> cases;
  struct Baseline {
    bool kept = false;
    double rows = 0;
    double seconds = 0;
  };
  std::vector<Baseline> baselines;
  std::vector<Baseline> prepared;
};

}  // namespace

BENCHMARK_CAPTURE(idleGoalPoll, plain, false)
    ->Arg(100)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(idleGoalPoll, indexed, true)
    ->Arg(100)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  const auto output = pellowynd::bench::consoleOptions(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter(output);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nIdle goal poll; yardstick: the 100-row case of the same family, this run.\n");
  for (const auto& [family, cases] : reporter.cases) {
    if (cases.empty()) continue;
    const auto& yardstick = cases.front();
    for (const auto& c : cases) {
      const double perRowNs = c.secondsPerPoll * 1e9 / c.rows;
      const double yardstickPerRowNs = yardstick.secondsPerPoll * 1e9 / yardstick.rows;
      std::printf(
          "idle goal poll, %s, %6.0f rows: %9.1f us/poll, %7.2f ns/row; x%.2f the yardstick's time for x%.0f "
          "its "
          "rows (per-row cost x%.3f)\n",
          family.c_str(), c.rows, c.secondsPerPoll * 1e6, perRowNs,
          c.secondsPerPoll / yardstick.secondsPerPoll, c.rows / yardstick.rows, perRowNs / yardstickPerRowNs);
      std::printf("goal poll while idle, %s, %.0f rows: %.4f ms; goal < 0.05 ms\n", family.c_str(), c.rows,
                  c.secondsPerPoll * 1e3);
    }
  }
  for (const auto& b : reporter.baselines) {
    std::printf("goal baseline when Codex comes to the front, %s, %.0f rows: %.3f ms; goal < 50 ms\n",
                b.kept ? "nothing committed since the goals were last read" : "first (every row read)", b.rows,
                b.seconds * 1e3);
  }
  for (const auto& b : reporter.prepared) {
    const auto& figures = preparedFigures[{b.kept, static_cast<std::int64_t>(b.rows)}];
    std::printf("Codex comes to the front, goal adapter's baseline %s, %.0f rows: main thread %.3f ms; goal < 50 ms "
                "(%s, ready after %.1f ms)\n",
                b.kept ? "after a commit while away" : "with nothing kept", b.rows, b.seconds * 1e3,
                figures.offMainThread ? "rows read off the main thread" : "read on the main thread",
                figures.readyMilliseconds);
  }
  return 0;
}
