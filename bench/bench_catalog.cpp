// Reading a synced library's "catalog.json" at its size bound (25 MiB, 83,742 assets of about
// 313 bytes): the time of one read and the memory it needs at its peak beyond the text itself,
// for the streaming reader the app uses and, as the yardstick, a parse into a whole document.
// The peak is measured in a child process per reader (VmHWM less VmRSS before the read).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "BenchOutput.h"
#include "assets/ZAVINormalizedCatalogDecoder.h"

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

class GoalReporter final : public benchmark::ConsoleReporter {
 public:
  explicit GoalReporter(OutputOptions options) : benchmark::ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")) continue;
      std::string name = run.benchmark_name();
      times[name.substr(0, name.find('/'))] = run.GetAdjustedRealTime();
    }
  }
  std::map<std::string, double> times;  // milliseconds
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
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("synced catalog at the bound: %d assets, %.1f MiB of text\n", kAssets,
              static_cast<double>(text.size()) / (1 << 20));
  std::printf("streamed read: %.1f ms, peak +%.1f MiB beyond the text; goal peak < +60 MiB (the read runs on "
              "the main thread: goal there < 5 ms)\n",
              reporter.times["BM_StreamedCatalog"], streamedPeak);
  std::printf("yardstick, whole-document parse alone: %.1f ms, peak +%.1f MiB; ratio time %.2f, peak %.2f\n",
              reporter.times["BM_DocumentParse"], documentPeak,
              reporter.times["BM_StreamedCatalog"] / reporter.times["BM_DocumentParse"],
              streamedPeak / documentPeak);
  benchmark::Shutdown();
  return 0;
}
