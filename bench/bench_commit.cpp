// The main-thread cost of one settings commit that changes a size field (what a slider step
// does), with 10 to 20,000 assets in the user's local folder or in the synced library (its
// catalog on disk, read by the app's library adapter), against one atomic save of
// the settings document alone, measured in the same run on the same disk. The catalog reload,
// which only a commit of a field the catalog depends on runs, is measured on its own too, and so
// is the mean cost of a step of a slider moved at 60 steps a second, whose writes are coalesced.
//
// The settings and the asset folder live below $PELLOWYND_BENCH_DIR when it is set (to measure
// another disk), else below the system's temporary folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "BenchOutput.h"
#include "assets/DefaultZAVISync.h"
#include "assets/ZAVIRecords.h"
#include "core/catalog/DefaultCatalogLoader.h"
#include "core/coordinator/CoordinatorHarness.h"
#include "core/support/FileUrl.h"
#include "support/TempDir.h"
#include "support/WaitingMainQueue.h"

namespace {

using namespace pellowynd;
using testing::CoordinatorHarness;

// The smallest GIF: one transparent pixel.
constexpr unsigned char kPixelGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04,
                                       0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                                       0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};

std::filesystem::path benchRoot(const testing::TempDir& temp) {
  if (const char* dir = std::getenv("PELLOWYND_BENCH_DIR")) {
    const auto root = std::filesystem::path(dir) / "pellowynd-bench-commit";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    return root;
  }
  return temp.path();
}

enum class Library { local, synced };

// A running coordinator in persistent mode with its asset on screen, the real settings store
// and the real catalog loader over a local folder of `assets` images, each with a sidecar, or
// the app's library adapter over a synced library of `assets` entries.
struct Setup {
  explicit Setup(int assets, Library library = Library::local) : root(benchRoot(temp)) {
    const auto local = root / "local";
    std::filesystem::create_directories(local);
    for (int i = 0; library == Library::local && i < assets; ++i) {
      const std::string name = "asset-" + std::to_string(i);
      std::FILE* image = std::fopen((local / (name + ".gif")).c_str(), "wb");
      std::fwrite(kPixelGif, 1, sizeof kPixelGif, image);
      std::fclose(image);
      std::FILE* sidecar = std::fopen((local / (name + ".json")).c_str(), "wb");
      std::fprintf(sidecar, R"({"id":"%s","categories":["happy","celebration"],"characters":["ava"]})",
                   name.c_str());
      std::fclose(sidecar);
    }
    store = std::make_shared<DefaultSettingsStore>(SettingsStore(root / "data/settings.json", logger));
    auto d = h.dependencies();
    d.store = store;
    d.loader = std::make_shared<DefaultCatalogLoader>(std::nullopt, logger);
    h.zaviSync->cached = std::vector<TovrelAsset>{testing::zaviAsset("shown")};
    if (library == Library::synced) {
      ZAVINormalizedCatalog catalog;
      for (int i = 0; i < assets; ++i) {
        const std::string id = std::string("asset-").append(std::to_string(i));
        catalog.assets.push_back({id, std::string("visuals/").append(id).append(".gif"), std::nullopt,
                                  {"happy", "celebration"}, {"ava"}, std::nullopt});
      }
      std::filesystem::create_directories(root / "ZAVI/versions/version-A");
      std::ofstream(root / "ZAVI/versions/version-A/catalog.json", std::ios::binary) << catalog.encode();
      std::filesystem::create_directory_symlink("versions/version-A", root / "ZAVI/current");
      ZAVISyncConfiguration configuration;
      configuration.root = root / "ZAVI";
      d.zaviSync = std::make_shared<DefaultZAVISync>(&libraryQueue, configuration);
    }
    h.coordinator = AppCoordinator::create(d);
    h.start();
    h.codexFrontmost();
    settings = h.state->settings();
    settings.mode = TovrelMode::persistent;
    if (library == Library::local) settings.localAssetDirectory = fileUrlText(local);
    h.coordinator->commit(settings);
    if (library == Library::synced) libraryQueue.runJobs(1);  // the library's catalog arrives
    h.completeDecodes();  // the persistent asset is shown once its decode has come
    const std::size_t expected = library == Library::local ? static_cast<std::size_t>(assets) + 1
                                                           : static_cast<std::size_t>(assets);
    if (!h.panel->visible || h.coordinator->catalog().size() != expected) {
      throw std::runtime_error("the setup does not show the persistent asset");
    }
  }

  // The next slider step.
  const TovrelSettings& step() {
    settings.maximumWidth = settings.maximumWidth == 320 ? 321 : 320;
    return settings;
  }

  testing::TempDir temp;
  std::filesystem::path root;
  NullLogger logger;
  testing::WaitingMainQueue libraryQueue;  // the synced library's main-thread deliveries
  CoordinatorHarness h;
  std::shared_ptr<DefaultSettingsStore> store;
  TovrelSettings settings;
};

Library libraryOf(const benchmark::State& state) {
  return state.range(1) == 0 ? Library::local : Library::synced;
}

// One commit that writes the document: the first step of a drag, or any lone change.
void commit(benchmark::State& state) {
  Setup setup(static_cast<int>(state.range(0)), libraryOf(state));
  for (auto _ : state) {
    setup.h.clock->advance(1);  // outside the coalescing window: this commit writes
    setup.h.coordinator->commit(setup.step());
    setup.h.log->clear();
  }
  if (SettingsStore(setup.store->store().url(), setup.logger).load().maximumWidth !=
      setup.settings.maximumWidth)
    state.SkipWithError("not saved");
}

// A slider step at 60 per second: the write of the coalesced steps runs on the main thread
// inside the loop, once a window, so the figure is the main thread's mean cost per step.
void commitWhileSliding(benchmark::State& state) {
  Setup setup(static_cast<int>(state.range(0)), libraryOf(state));
  for (auto _ : state) {
    setup.h.queue->advance(1.0 / 60);
    setup.h.coordinator->commit(setup.step());
    setup.h.log->clear();
  }
}

void reloadCatalog(benchmark::State& state) {
  Setup setup(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    setup.h.coordinator->reloadCatalog();
    setup.h.log->clear();
  }
}

void atomicSave(benchmark::State& state) {
  Setup setup(0);
  for (auto _ : state) {
    const auto saved = setup.store->save(setup.step());
    if (!saved.ok()) state.SkipWithError("save failed");
  }
}

BENCHMARK(atomicSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(reloadCatalog)->Arg(10)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
// The second argument: 0 for a local folder, 1 for the synced library.
void librarySizes(benchmark::internal::Benchmark* b) {
  for (const int assets : {10, 200, 2000, 20000}) b->Args({assets, 0});
  for (const int assets : {2000, 20000}) b->Args({assets, 1});
}
BENCHMARK(commit)->Apply(librarySizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(commitWhileSliding)->Apply(librarySizes)->Unit(benchmark::kMillisecond)->UseRealTime();

// After the table: each commit against the save measured in the same run, and its budget.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(OutputOptions options) : benchmark::ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // With repetitions, the median stands for a case.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      std::string name = run.benchmark_name();
      if (run.run_type == Run::RT_Aggregate) name.resize(name.size() - std::string("_median").size());
      times_[name] = run.GetAdjustedRealTime();  // milliseconds
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto save = times_.find("atomicSave/real_time");
    if (save == times_.end()) return;
    std::printf("one atomic settings save: %.3f ms\n", save->second);
    for (const int assets : {10, 200, 2000, 20000}) {
      const auto commit = times_.find("commit/" + std::to_string(assets) + "/0/real_time");
      const auto sliding = times_.find("commitWhileSliding/" + std::to_string(assets) + "/0/real_time");
      const auto reload = times_.find("reloadCatalog/" + std::to_string(assets) + "/real_time");
      if (commit == times_.end() || reload == times_.end() || sliding == times_.end()) continue;
      std::printf(
          "commit of a size field, %d local assets: %.3f ms = %.2f x one save; a catalog reload (which such a "
          "commit no longer runs) %.3f ms; per slider step with the write coalesced: %.3f ms; goal < 4 ms: %s\n",
          assets, commit->second, commit->second / save->second, reload->second, sliding->second,
          sliding->second < 4.0 ? "met" : "missed");
    }
    for (const int assets : {2000, 20000}) {
      const auto commit = times_.find("commit/" + std::to_string(assets) + "/1/real_time");
      const auto sliding = times_.find("commitWhileSliding/" + std::to_string(assets) + "/1/real_time");
      if (commit == times_.end() || sliding == times_.end()) continue;
      std::printf(
          "commit of a size field, synced library of %d assets: %.3f ms = %.2f x one save; per slider step with the "
          "write coalesced: %.3f ms; goal < 4 ms: %s\n",
          assets, commit->second, commit->second / save->second, sliding->second,
          sliding->second < 4.0 ? "met" : "missed");
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // Plain lines into files and pipes: a reporter made here would colour everywhere.
  const auto output = pellowynd::bench::consoleOptions(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(output);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
