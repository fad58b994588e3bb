// The cost of the task observer's 0.5 s poll when nothing happened, for 10, 100 and 1,000 root
// threads, and the rollout bytes one poll reads against the bytes that were appended: they
// must be equal, with nothing read twice (partial lines included).
#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "BenchOutput.h"
#include "signals/CodexTaskActivityObserver.h"
#include "signals/SqliteTestDatabase.h"
#include "support/ManualMainQueue.h"

namespace {

using pellowynd::CodexTaskActivityObserver;
using pellowynd::testing::CodexStateFixture;

constexpr double kPollInterval = 0.5;

// A state database with `threads` root threads, each with a rollout file of some history,
// and an observer that has taken them all in.
struct Setup {
  explicit Setup(int threads) {
    db.exec("BEGIN;");
    const std::string history = CodexStateFixture::started("old") + CodexStateFixture::completed("old");
    for (int i = 0; i < threads; ++i) {
      const std::string id = "thread-" + std::to_string(i);
      CodexStateFixture::append(db.rolloutPath(id), history);
      db.addThread(id, db.rolloutPath(id), i);
    }
    db.exec("COMMIT;");
    observer = std::make_unique<CodexTaskActivityObserver>(queue, db.databasePath());
    if (!observer->poll()) throw std::runtime_error("first poll failed");
  }
  pellowynd::testing::ManualClock clock;
  pellowynd::testing::ManualMainQueue queue{clock};
  CodexStateFixture db;
  std::unique_ptr<CodexTaskActivityObserver> observer;
};

void BM_IdlePoll(benchmark::State& state) {
  Setup setup(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto result = setup.observer->poll();
    if (!result || !result.value().empty()) state.SkipWithError("an idle poll reported something");
    benchmark::DoNotOptimize(result);
  }
  state.counters["threads"] = static_cast<double>(state.range(0));
  state.counters["per_thread"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IdlePoll)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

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
    const std::uint64_t idle = idleCounter.bytesSince();

    for (int k = 0; k < 10; ++k) {
      const int thread = static_cast<int>(random() % 100);
      std::string bytes = unfinished[thread];
      const std::string turn = "r" + std::to_string(round) + "-" + std::to_string(k);
      bytes += CodexStateFixture::started(turn) +
               R"({"type":"response_item","payload":{"type":"message","content":")" +
               std::string(random() % 20'000, 'x') + "\"}}\n" + CodexStateFixture::completed(turn);
      const std::size_t cut = bytes.size() - random() % 120;  // often in the middle of the last line
      unfinished[thread] = bytes.substr(cut);
      bytes.resize(cut);
      CodexStateFixture::append(setup.db.rolloutPath("thread-" + std::to_string(thread)), bytes);
      appended += bytes.size();
    }
    const ReadCounter counter;
    if (!setup.observer->poll()) throw std::runtime_error("poll failed");
    read += counter.bytesSince() - idle;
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
      const double seconds = run.GetAdjustedRealTime() / 1e6;  // reported in microseconds
      std::printf("%s: %.1f us per idle poll = %.3f %% of the %.1f s poll interval\n",
                  run.benchmark_name().c_str(), run.GetAdjustedRealTime(), 100.0 * seconds / kPollInterval,
                  kPollInterval);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const auto output = pellowynd::bench::consoleOptions(argc, argv);
  benchmark::Initialize(&argc, argv);
  IntervalReporter reporter(output);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reportBytesRead();
  benchmark::Shutdown();
  return 0;
}
