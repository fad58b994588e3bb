// Reading a synced library's "catalog.json" at its size bound (25 MiB, 83,742 assets of about
// 313 bytes): the time of one read and the memory it needs at its peak beyond the text itself,
// for the streaming reader the app uses and, as the yardstick, a parse into a whole document.
// Then the app's own path from a library folder on disk: the coordinator asks for the catalog,
// the library reads it on a thread of its own and the result joins the coordinator's catalog on
// the main thread; the main thread's share of that, the read's time from request to arrival,
// and the memory at the peak and held after. Each peak is measured in a child process (VmHWM
// less VmRSS before the read).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <algorithm>
#include <utility>
#include <vector>

#include "BenchOutput.h"
#include "assets/DefaultZAVISync.h"
#include "assets/ZAVINormalizedCatalogDecoder.h"
#include "core/coordinator/CoordinatorHarness.h"
#include "core/reactions/ReactionEngine.h"
#include "support/TempDir.h"

namespace {

using pellowynd::ZAVINormalizedAsset;
using pellowynd::ZAVINormalizedCatalog;

constexpr int kAssets = 83'742;

const std::string& catalogText() {
  static const std::string text = [] {
    ZAVINormalizedCatalog catalog;
    catalog.assets.reserve(kAssets);
    for (int i = 0; i < kAssets; ++i) {
      const std::string id = "zavi-visual-" + std::to_string(1'000'000 + i);
      catalog.assets.push_back(ZAVINormalizedAsset{
          id, "visuals/" + id + "-celebrating-a-task.gif", "audible/" + id + "-cheer.wav",
          {"celebration", "happy", "excited", "success"}, {"quillan-ashdown", "sevrine-kael"},
          "Original Pellowynd artwork"});
    }
    return catalog.encode();
  }();
  return text;
}

// The main thread of the read: jobs the library posts wait here until the benchmark runs them,
// and each run is timed.
class TimedMainQueue final : public pellowynd::MainQueue {
 public:
  void post(Job job) override {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    posted_.notify_all();
  }
  std::unique_ptr<pellowynd::Timer> scheduleRepeating(Duration, Job) override { return nullptr; }
  std::unique_ptr<pellowynd::Timer> scheduleOnce(Duration, Job) override { return nullptr; }

  // Waits for the next job and runs it; its run time in milliseconds, or a negative figure when
  // none came within a minute.
  double runNext() {
    Job job;
    {
      std::unique_lock lock(mutex_);
      if (!posted_.wait_for(lock, std::chrono::minutes(1), [&] { return !jobs_.empty(); })) return -1;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    const auto start = std::chrono::steady_clock::now();
    job();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Job> jobs_;
};

// A library folder whose current version holds the catalog at the bound, and a started
// coordinator reading it through the app's library adapter.
struct LibraryOnDisk {
  LibraryOnDisk() {
    dir.write("ZAVI/versions/version-A/catalog.json", catalogText());
    std::filesystem::create_directory_symlink("versions/version-A", dir / "ZAVI/current");
    auto d = h.dependencies();
    pellowynd::ZAVISyncConfiguration configuration;
    configuration.root = dir / "ZAVI";
    sync = std::make_shared<pellowynd::DefaultZAVISync>(&queue, configuration);
    d.zaviSync = sync;
    h.coordinator = pellowynd::AppCoordinator::create(d);
  }
  // A new state of the catalog file, as a newly published version: the next read parses.
  void touch() {
    const auto file = dir / "ZAVI/versions/version-A/catalog.json";
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(1));
  }
  // The main thread's milliseconds for one read: the request, then the result's arrival.
  double read(bool start = false) {
    const auto begin = std::chrono::steady_clock::now();
    if (start) {
      h.coordinator->start();
    } else {
      h.coordinator->reloadCatalog();
    }
    const double request = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    const double arrival = queue.runNext();
    lastWall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    if (arrival < 0 || h.coordinator->catalog().size() != static_cast<std::size_t>(kAssets)) return -1;
    return request + arrival;
  }

  pellowynd::testing::TempDir dir;
  TimedMainQueue queue;
  pellowynd::testing::CoordinatorHarness h;
  std::shared_ptr<pellowynd::DefaultZAVISync> sync;
  double lastWall = 0;  // request to arrival
};

void BM_MainThreadShareOfARead(benchmark::State& state) {
  LibraryOnDisk library;
  if (library.read(true) < 0) state.SkipWithError("the first read did not arrive");
  double wall = 0;
  for (auto _ : state) {
    library.touch();
    const double main = library.read();
    if (main < 0) state.SkipWithError("the read did not arrive");
    state.SetIterationTime(main / 1000);
    wall += library.lastWall;
  }
  state.counters["request_to_arrival_ms"] =
      benchmark::Counter(wall, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MainThreadShareOfARead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15)->Repetitions(3);

void BM_StreamedCatalog(benchmark::State& state) {
  const std::string& text = catalogText();
  for (auto _ : state) {
    auto catalog = pellowynd::ZAVINormalizedCatalogDecoder::decode(text);
    if (!catalog || catalog.value().assets.size() != static_cast<std::size_t>(kAssets))
      state.SkipWithError("decode");
    benchmark::DoNotOptimize(catalog);
  }
}
BENCHMARK(BM_StreamedCatalog)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_DocumentParse(benchmark::State& state) {
  const std::string& text = catalogText();
  for (auto _ : state) {
    auto document = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(document);
  }
}
BENCHMARK(BM_DocumentParse)->Unit(benchmark::kMillisecond)->MinTime(3);

double statusMiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::string(key).size())) / 1024.0;
  return -1;
}

// The peak resident memory one read adds, measured in a child so that no earlier run counts.
template <class Read>
double peakMiB(Read read) {
  const std::string& text = catalogText();
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    // Freed memory goes back to the system first, so that the read cannot reuse it unseen, and
    // the peak starts again from here (a child inherits its parent's).
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = statusMiB("VmRSS:");
    read(text);
    const double delta = statusMiB("VmHWM:") - before;
    (void)!::write(fds[1], &delta, sizeof delta);
    ::_exit(0);
  }
  double delta = -1;
  ::close(fds[1]);
  if (::read(fds[0], &delta, sizeof delta) != sizeof delta) delta = -1;
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  return delta;
}

// The peak that `read` adds to a fresh library in a child process, and what it leaves held.
template <class Read>
std::pair<double, double> peakAndHeldMiB(Read read) {
  int fds[2];
  if (::pipe(fds) != 0) return {-1, -1};
  const double peak = peakMiB([&](const std::string&) {
    LibraryOnDisk library;
    const double before = statusMiB("VmRSS:");
    read(library);
    ::malloc_trim(0);
    const double held = statusMiB("VmRSS:") - before;
    (void)!::write(fds[1], &held, sizeof held);
  });
  ::close(fds[1]);
  double held = -1;
  if (::read(fds[0], &held, sizeof held) != sizeof held) held = -1;
  ::close(fds[0]);
  return {peak, held};
}

// One reaction's choice from the catalog at the bound, on the main thread, in milliseconds: the
// first after the catalog arrived, then the median of those after it. Every asset carries the
// categories the event asks for, so every one is a candidate.
std::pair<double, double> selectionMs() {
  LibraryOnDisk library;
  if (library.read(true) < 0) return {-1, -1};
  const auto& catalog = library.h.coordinator->catalog();
  pellowynd::ReactionEngine engine(8.0, [] { return pellowynd::Clock::Date(); });
  const auto event = pellowynd::TovrelReactionEvent::goalCompleted;
  const auto& policy = pellowynd::ReactionEngine::policies().at(event);
  const pellowynd::ReactionRequest request{event, policy.categories, policy.priority, pellowynd::Clock::Date()};
  const auto select = [&] {
    const auto start = std::chrono::steady_clock::now();
    const auto chosen = engine.selectAsset(request, catalog, {});
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return chosen ? ms : -1;
  };
  const double first = select();
  std::vector<double> later;
  for (int i = 0; i < 21; ++i) later.push_back(select());
  std::nth_element(later.begin(), later.begin() + 10, later.end());
  return {first, later[10]};
}

class GoalReporter final : public benchmark::ConsoleReporter {
 public:
  explicit GoalReporter(OutputOptions options) : benchmark::ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")) continue;
      std::string name = run.benchmark_name();
      times[name.substr(0, name.find('/'))] = run.GetAdjustedRealTime();
      for (const auto& [counter, value] : run.counters) counters[counter] = value;
    }
  }
  std::map<std::string, double> times;  // milliseconds
  std::map<std::string, double> counters;
};

}  // namespace

int main(int argc, char** argv) {
  const auto output = pellowynd::bench::consoleOptions(argc, argv);
  benchmark::Initialize(&argc, argv);
  GoalReporter reporter(output);
  const std::string& text = catalogText();
  // Before any run, while the heap holds no freed memory that a read could reuse unseen.
  const double streamedPeak = peakMiB([](const std::string& t) {
    auto catalog = pellowynd::ZAVINormalizedCatalogDecoder::decode(t);
    benchmark::DoNotOptimize(catalog);
  });
  const double documentPeak = peakMiB([](const std::string& t) {
    auto document = nlohmann::json::parse(t);
    benchmark::DoNotOptimize(document);
  });
  // The app's path, from a fresh process: the peak of the read, and what stays once it has
  // arrived (the coordinator's catalog and the entries the library keeps).
  const auto [appPeak, heldMiB] = peakAndHeldMiB([](LibraryOnDisk& library) { library.read(true); });
  // The library's part alone: the text and the entries it keeps, no asset handed over.
  const auto [libraryPeak, keptMiB] = peakAndHeldMiB([](LibraryOnDisk& library) {
    auto read = library.sync->service().cachedAssets(std::string(), [](const pellowynd::TovrelAsset&) { return false; });
    benchmark::DoNotOptimize(read);
  });
  const auto [firstSelection, selection] = selectionMs();
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("synced catalog at the bound: %d assets, %.1f MiB of text\n", kAssets,
              static_cast<double>(text.size()) / (1 << 20));
  std::printf("streamed read into separate records (the decoder alone, off the main thread in the app): %.1f ms, "
              "peak +%.1f MiB beyond the text\n",
              reporter.times["BM_StreamedCatalog"], streamedPeak);
  std::printf("yardstick, whole-document parse alone: %.1f ms, peak +%.1f MiB; ratio time %.2f, peak %.2f\n",
              reporter.times["BM_DocumentParse"], documentPeak,
              reporter.times["BM_StreamedCatalog"] / reporter.times["BM_DocumentParse"],
              streamedPeak / documentPeak);
  std::printf("the app's read at the bound (library on disk, read off the main thread): main thread %.2f ms per read "
              "(goal < 5 ms: %s); request to arrival %.0f ms\n",
              reporter.times["BM_MainThreadShareOfARead"], reporter.times["BM_MainThreadShareOfARead"] < 5 ? "met" : "missed",
              reporter.counters["request_to_arrival_ms"]);
  std::printf("the app's read at the bound: peak +%.1f MiB (goal < +60 MiB: %s); held after the read %.1f MiB (the "
              "coordinator's catalog of %d assets and the library's kept entries)\n",
              appPeak, appPeak < 60 ? "met" : "missed", heldMiB, kAssets);
  std::printf("the library's read alone (file to kept entries, no asset handed over): peak +%.1f MiB (goal < +60 MiB: "
              "%s); the kept entries hold %.1f MiB\n",
              libraryPeak, libraryPeak < 60 ? "met" : "missed", keptMiB);
  std::printf("one reaction's choice from the catalog at the bound (main thread): %.2f ms, the first after the "
              "catalog arrived %.2f ms (goal < 5 ms: %s)\n",
              selection, firstSelection, selection >= 0 && firstSelection < 5 && selection < 5 ? "met" : "missed");
  benchmark::Shutdown();
  return 0;
}
