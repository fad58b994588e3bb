// The cost of the task observer's 0.5 s poll when nothing happened, for 10 to 10,000 root
// threads, with the system calls of one idle poll; and the rollout bytes one poll reads
// against the bytes that were appended: they must be equal, with nothing read twice (partial
// lines included). Also the poll after a Codex commit (1,000 to 50,000 threads) and the
// baseline when Codex comes to the front, each with its goal.
//
// The yardstick of each case is what an idle poll cost before it stopped looking at unchanged
// files: one open, status read and close of every rollout file.
//
// The system calls are counted by running this program again under `strace -f -c` in its
// --idle-polls mode, once without polls and once with many, and dividing the difference.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "BenchOutput.h"
#include "signals/CodexHomeFixture.h"
#include "signals/CodexTaskActivityObserver.h"
#include "signals/SqliteDatabase.h"
#include "signals/SqliteTestDatabase.h"
#include "support/InboxMainQueue.h"
#include "support/ManualMainQueue.h"

namespace {

using pellowynd::CodexTaskActivityObserver;
using pellowynd::testing::CodexHomeFixture;
using pellowynd::testing::CodexStateFixture;

constexpr double kPollInterval = 0.5;
constexpr int kThreadsPerDay = 100;  // Codex keeps one folder per day

// A Codex home with `threads` root threads in day folders, each with a rollout file of some
// history, and an observer that has taken them all in.
struct Setup {
  explicit Setup(int threads) {
    home.writer().exec("BEGIN;");
    const std::string history = CodexHomeFixture::completedTurn("old");
    for (int i = 0; i < threads; ++i) {
      const std::string day = "2026/" + std::to_string(1 + i / kThreadsPerDay / 28 % 12) + "/" +
                              std::to_string(1 + i / kThreadsPerDay % 28);
      files.push_back(home.addThread("thread-" + std::to_string(i), 1766000000000 + i, day));
      CodexStateFixture::append(files.back(), history);
    }
    home.writer().exec("COMMIT;");
    observer = std::make_unique<CodexTaskActivityObserver>(queue, home.databasePath());
    if (!observer->poll()) throw std::runtime_error("first poll failed");
  }
  pellowynd::testing::ManualClock clock;
  pellowynd::testing::ManualMainQueue queue{clock};
  CodexHomeFixture home;
  std::vector<std::filesystem::path> files;
  std::unique_ptr<CodexTaskActivityObserver> observer;
};

std::map<std::int64_t, double> yardstickMicroseconds;

void BM_IdlePoll(benchmark::State& state) {
  Setup setup(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto result = setup.observer->poll();
    if (!result || !result.value().empty() || setup.observer->lastPoll().filesChecked != 0) {
      state.SkipWithError("an idle poll reported something or looked at a file");
    }
    benchmark::DoNotOptimize(result);
  }
  // The yardstick: every rollout file opened, its status read and closed, as often as it takes
  // to measure it.
  const auto start = std::chrono::steady_clock::now();
  int rounds = 0;
  do {
    for (const auto& file : setup.files) {
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      struct stat status {};
      if (fd < 0 || ::fstat(fd, &status) != 0) state.SkipWithError("yardstick");
      ::close(fd);
    }
    ++rounds;
  } while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(200));
  yardstickMicroseconds[state.range(0)] =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / rounds;
  state.counters["threads"] = static_cast<double>(state.range(0));
  state.counters["folders"] = static_cast<double>(setup.observer->watchedFolders());
}
BENCHMARK(BM_IdlePoll)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A poll after Codex committed to the state database (it does after every turn): only the rows
// whose update time moved are read, still without looking at unchanged rollout files. With a
// turn, as it lands: lines appended to the thread's rollout file in the same moment, which is
// read after its row was looked up again.
void pollAfterCommit(benchmark::State& state, bool withTurn) {
  Setup setup(static_cast<int>(state.range(0)));
  long long updated = 1767000000000;
  int turn = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto thread = static_cast<std::size_t>(turn % state.range(0));
    if (withTurn) {
      CodexStateFixture::append(setup.files[thread],
                                CodexHomeFixture::completedTurn(std::string("t").append(std::to_string(turn))));
    }
    ++turn;
    setup.home.touchThread("thread-" + std::to_string(thread), updated += 1000);
    state.ResumeTiming();
    auto result = setup.observer->poll();
    const auto& last = setup.observer->lastPoll();
    if (!result || !last.queriedDatabase || last.queriedWholeList || last.filesChecked != (withTurn ? 1u : 0u) ||
        result.value().size() != (withTurn ? 2u : 0u)) {
      state.SkipWithError("the poll did not read only the changed rows and the turn's file");
    }
  }
  state.counters["threads"] = static_cast<double>(state.range(0));
}
void BM_PollAfterCommit(benchmark::State& state) { pollAfterCommit(state, false); }
void BM_PollAfterTurn(benchmark::State& state) { pollAfterCommit(state, true); }
BENCHMARK(BM_PollAfterCommit)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PollAfterTurn)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// What the observer's thread of its own does after each commit while it runs: both tables
// counted on a fresh connection, as SQLite reads every page again after another connection's
// commit. Off the main thread; no goal.
void BM_CountAfterCommit(benchmark::State& state) {
  Setup setup(static_cast<int>(state.range(0)));
  long long updated = 1767000000000;
  for (auto _ : state) {
    state.PauseTiming();
    setup.home.touchThread("thread-" + std::to_string(updated % state.range(0)), updated);
    updated += 1000;
    state.ResumeTiming();
    auto reader = pellowynd::SqliteDatabase::openReadOnly(setup.home.databasePath(),
                                                          pellowynd::SqliteDatabase::Threading::fullMutex);
    if (!reader) state.SkipWithError("open");
    auto counted = reader.value().prepare(
        "SELECT (SELECT count(*) FROM threads), (SELECT max(rowid) FROM threads), (SELECT count(*) FROM "
        "thread_spawn_edges), (SELECT max(rowid) FROM thread_spawn_edges), (SELECT max(updated_at) FROM threads);");
    if (!counted || !counted.value().step()) state.SkipWithError("count");
  }
  state.counters["threads"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_CountAfterCommit)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// Codex comes to the front again: the observer, stopped while another app was in front,
// starts with a baseline at every file's end. Meanwhile one turn was written and committed.
void BM_StartAfterStop(benchmark::State& state) {
  Setup setup(static_cast<int>(state.range(0)));
  const auto ignore = [](const pellowynd::CodexTaskActivityResult&) {};
  setup.observer->start(ignore);
  long long updated = 1767000000000;
  int turn = 0;
  for (auto _ : state) {
    state.PauseTiming();
    setup.observer->stop();
    const auto thread = static_cast<std::size_t>(turn % state.range(0));
    CodexStateFixture::append(setup.files[thread],
                              CodexHomeFixture::completedTurn(std::string("t").append(std::to_string(turn++))));
    setup.home.touchThread("thread-" + std::to_string(thread), updated += 1000);
    state.ResumeTiming();
    setup.observer->start(ignore);
    if (!setup.observer->isRunning()) state.SkipWithError("the start failed");
  }
  state.counters["threads"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_StartAfterStop)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The first start of an observer (at launch, when Codex is in front): nothing is kept yet. All of
// it on the main thread, as it runs for a short list.
void BM_FirstStart(benchmark::State& state) {
  Setup setup(static_cast<int>(state.range(0)));
  const auto ignore = [](const pellowynd::CodexTaskActivityResult&) {};
  for (auto _ : state) {
    state.PauseTiming();
    auto observer = std::make_unique<CodexTaskActivityObserver>(setup.queue, setup.home.databasePath(), kPollInterval,
                                                                CodexTaskActivityObserver::FileAccessHook{},
                                                                std::numeric_limits<std::int64_t>::max());
    state.ResumeTiming();
    observer->start(ignore);
    if (!observer->isRunning()) state.SkipWithError("the start failed");
    state.PauseTiming();
    observer.reset();
    state.ResumeTiming();
  }
  state.counters["threads"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_FirstStart)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

std::map<std::int64_t, double> preparedListMilliseconds;

// The first start with nothing kept, as the program runs it: a list of 1,000 threads or more is
// read and every file taken off the main thread. Timed: what runs on the main thread, the start
// and the job that takes the prepared list in (with its first poll).
void BM_PreparedFirstStart(benchmark::State& state) {
  Setup setup(static_cast<int>(state.range(0)));
  pellowynd::testing::InboxMainQueue inbox(setup.queue);
  const auto ignore = [](const pellowynd::CodexTaskActivityResult&) {};
  std::vector<double> ready;
  bool prepared = false;
  for (auto _ : state) {
    auto observer = std::make_unique<CodexTaskActivityObserver>(inbox, setup.home.databasePath());
    const auto begin = std::chrono::steady_clock::now();
    observer->start(ignore);
    const auto started = std::chrono::steady_clock::now();
    auto arrived = started;
    auto adopted = started;
    // A shorter list is read on the main thread, within start().
    if (observer->isPreparing()) {
      prepared = true;
      auto adopt = inbox.next();
      arrived = std::chrono::steady_clock::now();
      adopt();
      adopted = std::chrono::steady_clock::now();
    }
    if (observer->isPreparing() || observer->threads().size() != static_cast<std::size_t>(state.range(0)))
      state.SkipWithError("the prepared list was not taken in");
    state.SetIterationTime(std::chrono::duration<double>((started - begin) + (adopted - arrived)).count());
    ready.push_back(std::chrono::duration<double, std::milli>(adopted - begin).count());
    observer.reset();
  }
  std::sort(ready.begin(), ready.end());
  preparedListMilliseconds[state.range(0)] = prepared && !ready.empty() ? ready[ready.size() / 2] : -1;
  state.counters["threads"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_PreparedFirstStart)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)
    ->UseManualTime()->Iterations(5);

// The root-thread query alone, on its own connection, which a poll after a commit runs once.
void BM_RootQuery(benchmark::State& state) {
  Setup setup(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto rows = setup.observer->fetchRootThreads();
    if (!rows || rows.value().size() != static_cast<std::size_t>(state.range(0)))
      state.SkipWithError("query");
    benchmark::DoNotOptimize(rows);
  }
  state.counters["threads"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_RootQuery)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// The --idle-polls mode: sets up, takes everything in, then runs that many idle polls.
int runIdlePolls(int threads, int polls) {
  Setup setup(threads);
  for (int i = 0; i < polls; ++i) {
    auto result = setup.observer->poll();
    if (!result || !result.value().empty()) return 1;
  }
  return 0;
}

// System calls of a run of this program in its --idle-polls mode, from strace's summary.
std::optional<long long> countSystemCalls(const char* self, int threads, int polls) {
  char summary[] = "/tmp/pellowynd-bench-strace-XXXXXX";
  const int fd = ::mkstemp(summary);
  if (fd < 0) return std::nullopt;
  ::close(fd);
  const pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const std::string mode = "--idle-polls=" + std::to_string(threads) + "," + std::to_string(polls);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execlp("strace", "strace", "-f", "-c", "-o", summary, self, mode.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  std::ifstream text(summary);
  std::string lineText;
  std::optional<long long> total;
  while (std::getline(text, lineText)) {
    // The last line: "100.00  seconds  usecs/call  calls  errors  total".
    std::istringstream fields(lineText);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    if (!words.empty() && words.back() == "total" && words.size() >= 4) total = std::stoll(words[3]);
  }
  ::unlink(summary);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return total;
}

void reportSystemCalls(const char* self) {
  constexpr int kPolls = 1000;
  for (int threads : {10, 100, 1000, 10000}) {
    const auto without = countSystemCalls(self, threads, 0);
    const auto with = countSystemCalls(self, threads, kPolls);
    if (!without || !with) {
      std::printf("system calls per idle poll, %d threads: not counted (strace missing or failed)\n",
                  threads);
      continue;
    }
    std::printf("system calls per idle poll, %d threads: %.2f (strace -f -c, %d polls); yardstick %d\n",
                threads, static_cast<double>(*with - *without) / kPolls, kPolls, 3 * threads);
  }
}

// Bytes this process has read through read(2) and pread(2) so far, less the bytes of this
// very look-up, which the kernel counts too.
class ReadCounter {
 public:
  ReadCounter() : start_(sample()) {}
  std::uint64_t bytesSince() const {
    const Sample now = sample();
    return now.rchar - start_.rchar - start_.textBytes;
  }

 private:
  struct Sample {
    std::uint64_t rchar = 0;
    std::uint64_t textBytes = 0;
  };
  static Sample sample() {
    std::ifstream io("/proc/self/io");
    std::stringstream text;
    text << io.rdbuf();
    Sample out;
    out.textBytes = text.str().size();
    std::string key;
    std::uint64_t value = 0;
    while (text >> key >> value) {
      if (key == "rchar:") out.rchar = value;
    }
    return out;
  }
  Sample start_;
};

// Appends whole and cut lines to a tenth of the files between polls. The database does not
// change, so an idle poll just before each poll measures what SQLite reads; the rest is the
// rollout bytes.
void reportBytesRead() {
  Setup setup(100);
  std::mt19937 random(3);
  std::uint64_t appended = 0;
  std::uint64_t read = 0;
  std::uint64_t polls = 0;
  std::map<int, std::string> unfinished;  // the rest of a cut line, per thread
  for (int round = 0; round < 200; ++round) {
    const ReadCounter idleCounter;
    if (!setup.observer->poll()) throw std::runtime_error("idle poll failed");
    const std::uint64_t idle = idleCounter.bytesSince() - setup.observer->lastPoll().changeReportBytes;

    for (int k = 0; k < 10; ++k) {
      const int thread = static_cast<int>(random() % 100);
      std::string bytes = unfinished[thread];
      const std::string turn = std::string("r").append(std::to_string(round)).append("-").append(std::to_string(k));
      bytes += CodexStateFixture::started(turn) +
               R"({"type":"response_item","payload":{"type":"message","content":")" +
               std::string(random() % 20'000, 'x') + "\"}}\n" + CodexStateFixture::completed(turn);
      const std::size_t cut = bytes.size() - random() % 120;  // often in the middle of the last line
      unfinished[thread] = bytes.substr(cut);
      bytes.resize(cut);
      CodexStateFixture::append(setup.files[static_cast<std::size_t>(thread)], bytes);
      appended += bytes.size();
    }
    const ReadCounter counter;
    if (!setup.observer->poll()) throw std::runtime_error("poll failed");
    // Less the change reports of the folder watches, which are reads too but no rollout bytes.
    read += counter.bytesSince() - idle - setup.observer->lastPoll().changeReportBytes;
    ++polls;
  }
  std::printf("bytes per poll, 100 threads, %" PRIu64
              " polls with appends (partial lines included): appended %" PRIu64
              " bytes, rollout bytes read %" PRIu64 " bytes: ratio read/appended = %.4f\n",
              polls, appended, read, static_cast<double>(read) / static_cast<double>(appended));
}

class IntervalReporter final : public benchmark::ConsoleReporter {
 public:
  explicit IntervalReporter(OutputOptions options) : benchmark::ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions, only the median stands for a case.
      if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")) continue;
      const std::string name = run.benchmark_name();
      const double milliseconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
      const auto count = static_cast<long long>(run.counters.at("threads").value);
      if (name.starts_with("BM_PollAfterCommit")) {
        std::printf("task poll after a Codex commit, %lld root threads: %.3f ms; goal < 1 ms\n", count, milliseconds);
        continue;
      }
      if (name.starts_with("BM_PollAfterTurn")) {
        std::printf("task poll after a Codex turn (a commit and its rollout lines), %lld root threads: %.3f ms; "
                    "goal < 1 ms\n",
                    count, milliseconds);
        continue;
      }
      if (name.starts_with("BM_CountAfterCommit")) {
        std::printf("row counts after a commit, off the main thread, %lld root threads: %.3f ms (no goal)\n", count,
                    milliseconds);
        continue;
      }
      if (name.starts_with("BM_StartAfterStop")) {
        std::printf("Codex comes to the front (baseline after a stop), %lld root threads: %.2f ms; goal < 50 ms\n",
                    count, milliseconds);
        continue;
      }
      if (name.starts_with("BM_PreparedFirstStart")) {
        const double ready = preparedListMilliseconds[count];
        if (ready < 0) {
          std::printf("Codex comes to the front with nothing kept, %lld root threads: main thread %.2f ms; goal < 50 ms "
                      "(read on the main thread)\n",
                      count, milliseconds);
        } else {
          std::printf("Codex comes to the front with nothing kept, %lld root threads: main thread %.2f ms; goal < 50 ms "
                      "(the list prepared off the main thread, ready after %.1f ms)\n",
                      count, milliseconds, ready);
        }
        continue;
      }
      if (name.starts_with("BM_FirstStart")) {
        std::printf("first start (baseline with nothing kept), %lld root threads: %.1f ms\n", count, milliseconds);
        continue;
      }
      if (name.starts_with("BM_RootQuery")) {
        std::printf("the whole root-thread query alone, %lld root threads: %.2f ms\n", count, milliseconds);
        continue;
      }
      const double seconds = run.GetAdjustedRealTime() / 1e6;  // reported in microseconds
      const auto threads = static_cast<std::int64_t>(run.counters.at("threads").value);
      const double yardstick = yardstickMicroseconds[threads];
      std::printf(
          "%s: %.1f us per poll = %.3f %% of the %.1f s poll interval; yardstick (open, fstat, close of "
          "every file) %.1f us, ratio %.3f\n",
          run.benchmark_name().c_str(), run.GetAdjustedRealTime(), 100.0 * seconds / kPollInterval,
          kPollInterval, yardstick, run.GetAdjustedRealTime() / yardstick);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]).starts_with("--idle-polls=")) {
    const std::string spec = std::string(argv[1]).substr(13);
    const auto comma = spec.find(',');
    return runIdlePolls(std::stoi(spec.substr(0, comma)), std::stoi(spec.substr(comma + 1)));
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // --benchmarks-only leaves out the byte and system-call reports (for profiling the polls).
  bool reports = true;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--benchmarks-only") {
      reports = false;
      argv[i] = argv[argc - 1];
      --argc;
      break;
    }
  }
  const auto output = pellowynd::bench::consoleOptions(argc, argv);
  benchmark::Initialize(&argc, argv);
  IntervalReporter reporter(output);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reports) {
    reportBytesRead();
    reportSystemCalls(self.c_str());
  }
  benchmark::Shutdown();
  return 0;
}
