// The reaction-asset sync against the local TLS server: 200 small GIFs and 50 WAVs.
//   sync_vs_curl: wall time of one forced sync against fetching the same 254 files (and the four
//                 lists) one after another with the curl command line, measured in the same run.
//   cached_assets_at_bound: the main thread's read of a catalog of the largest size a sync may
//                 write, against reading its bytes alone; with the growth of the peak memory.
//   validate_and_decode: CPU time per asset of the frame-limit check and the frame-by-frame
//                 decode that the sync makes of every image, against decoding the sequence alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "assets/ZAVIDownloadDelegate.h"
#include "assets/ZAVILibraryVersions.h"
#include "assets/ZAVIRecords.h"
#include "assets/sync/ZAVISyncHarness.h"
#include "core/images/AnimatedImageSequence.h"
#include "platform/image/CodecImageSourceFactory.h"

namespace fs = std::filesystem;
using namespace pellowynd;

namespace {

constexpr int kImages = 200;
constexpr int kSounds = 50;

struct Library {
  testing::ZAVISyncHarness harness;
  std::vector<std::string> urls;
  // The initializer reads harness.dir, so harness must stay declared above it: members are
  // initialized in declaration order.
  fs::path caFile = harness.dir / "ca.pem";

  Library() {
    std::vector<testing::RemoteAsset> assets;
    for (int i = 0; i < kImages; ++i) {
      testing::RemoteAsset asset;
      asset.id = "asset-" + std::to_string(i);
      asset.path = "set" + std::to_string(i % 10) + "/image" + std::to_string(i) + ".gif";
      asset.gif = testing::makeGif(48, 48, 4);
      // Sounds hang on the first images, so kSounds must not exceed kImages. Asset 23 becomes
      // set3/image23.gif with sound23.wav; asset 60 is set0/image60.gif alone.
      if (i < kSounds) {
        asset.soundPath = "sound" + std::to_string(i) + ".wav";
        asset.wav = testing::makeWav(8000);
      }
      assets.push_back(asset);
    }
    harness.serve(assets);
    for (const char* list : {"visuals", "audible", "categories", "characters"}) {
      // The URLs name the test hosts without a port; fetchWithCurl sends the connections to the
      // local server instead.
      urls.push_back(std::string("https://") + testing::kZAVITestAPIHost + "/public/assets/" + list);
    }
    for (const auto& asset : assets) {
      urls.push_back(std::string("https://") + testing::kZAVITestAssetHost + "/visuals/" + asset.path);
      if (asset.soundPath)
        urls.push_back(std::string("https://") + testing::kZAVITestAssetHost + "/audible/" +
                       *asset.soundPath);
    }
    std::ofstream(caFile) << harness.server.caCertificatePem();
  }

  // One curl process fetching every file one after another into a fresh folder.
  bool fetchWithCurl() {
    const fs::path out = harness.dir / "curl";
    fs::remove_all(out);
    fs::create_directories(out);
    const fs::path config = harness.dir / "curl.conf";
    std::ofstream file(config);
    for (std::size_t i = 0; i < urls.size(); ++i) {
      file << "url = \"" << urls[i] << "\"\noutput = \"" << (out / std::to_string(i)).string() << "\"\n";
    }
    // curl reads this file from another process, so it must be closed, and thereby flushed, before
    // the command runs.
    file.close();
    const std::string port = std::to_string(harness.server.port());
    // The --connect-to options change only where curl connects. The host names stay those of the
    // URLs, so the certificate is checked against them, with caFile as the authority. With --fail
    // an HTTP error status is a failed transfer and not a saved error page.
    const std::string command = "curl --silent --show-error --fail --proto =https --cacert '" +
                                caFile.string() + "' --connect-to " + testing::kZAVITestAPIHost +
                                ":443:127.0.0.1:" + port + " --connect-to " + testing::kZAVITestAssetHost +
                                ":443:127.0.0.1:" + port + " --config '" + config.string() + "'";
    return std::system(command.c_str()) == 0;
  }
};

double wallSeconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CPU time of the whole process: all threads are added up and waiting is left out, so it can
// differ from wall time in either direction. Only the difference between two calls is used.
double cpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void syncVsCurl(benchmark::State& state) {
  Library library;
  const auto service = library.harness.makeService();
  double syncTotal = 0;
  double curlTotal = 0;
  for (auto _ : state) {
    bool ok = true;
    syncTotal += wallSeconds([&] { ok = service->sync(true).ok(); });
    // SkipWithError doesn't leave the function, so the return is needed: without it curl would be
    // timed after a failed sync and the averages printed.
    if (!ok) {
      state.SkipWithError("the sync failed");
      return;
    }
    curlTotal += wallSeconds([&] { ok = library.fetchWithCurl(); });
    if (!ok) {
      state.SkipWithError("curl failed");
      return;
    }
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["sync_s"] = syncTotal / runs;
  state.counters["curl_s"] = curlTotal / runs;
  state.counters["ratio"] = syncTotal / curlTotal;
  std::printf(
      "sync_vs_curl: %d GIFs + %d WAVs: sync %.3f s, curl one after another %.3f s, ratio %.2fx (goal < "
      "1.5x)\n",
      kImages, kSounds, syncTotal / runs, curlTotal / runs, syncTotal / curlTotal);
}

void validateAndDecode(benchmark::State& state) {
  Library library;
  const auto service = library.harness.makeService();
  // One untimed sync puts the images on disk. The paths are then taken from the catalog it wrote,
  // so sounds are not among the measured files.
  if (!service->sync(true).ok()) {
    state.SkipWithError("the sync failed");
    return;
  }
  const auto assets = service->cachedAssets();
  if (!assets.ok()) {
    state.SkipWithError("no cached catalog");
    return;
  }
  std::vector<fs::path> images;
  for (const auto& asset : assets.value()) images.push_back(asset.fileURL);
  const CodecImageSourceFactory codecs;
  double checkedCpu = 0;
  double decodeCpu = 0;
  for (auto _ : state) {
    double start = cpuSeconds();
    for (const auto& image : images) {
      const bool passes = validateAnimatedImageLimits(image, codecs).ok();
      benchmark::DoNotOptimize(passes);
      const bool decodes = decodeEveryFrame(image, codecs, {}).ok();
      benchmark::DoNotOptimize(decodes);
    }
    checkedCpu += cpuSeconds() - start;
    start = cpuSeconds();
    for (const auto& image : images) {
      auto decoded = AnimatedImageSequence::decode(codecs, image);
      benchmark::DoNotOptimize(decoded);
    }
    decodeCpu += cpuSeconds() - start;
  }
  // Divided by the iterations, then by the images: with 20 iterations over 200 images, 2 s of CPU
  // time in all would give 2 / 20 / 200 s = 500 µs per asset.
  const double perAsset =
      checkedCpu / static_cast<double>(state.iterations()) / static_cast<double>(images.size());
  const double decodeOnly =
      decodeCpu / static_cast<double>(state.iterations()) / static_cast<double>(images.size());
  state.counters["cpu_us_per_asset"] = perAsset * 1e6;
  state.counters["ratio_vs_decode_only"] = perAsset / decodeOnly;
  std::printf(
      "validate_and_decode: 48x48, 4 frames: %.1f us CPU per asset (limits + decode), decode alone %.1f us, "
      "ratio %.2fx\n",
      perAsset * 1e6, decodeOnly * 1e6, perAsset / decodeOnly);
}

long peakResidentKiB() {
  // On Linux ru_maxrss is in KiB and is a high-water mark for the life of the process. It doesn't
  // fall when memory is freed, so only growth beyond the earlier peak shows.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void cachedAssetsAtBound(benchmark::State& state) {
  testing::TempDir dir;
  const fs::path root = dir / "ZAVI";
  const fs::path version = root / "versions" / "version-BENCH";
  fs::create_directories(version);
  // Entries of the shape a sync writes, with a few long category names, up to the bound. The file
  // is written entry by entry, so that building it leaves no mark on the peak memory.
  std::ofstream file(version / "catalog.json", std::ios::binary);
  file << R"({"assets":[)";
  std::size_t expected = 0;
  std::size_t sizes = 0;
  // The count goes up only after an entry is written, so after the break it is the number of
  // entries in the file, against which the read is checked.
  for (;; ++expected) {
    ZAVINormalizedAsset entry;
    entry.id = "asset-" + std::to_string(expected);
    entry.relativePath = "visuals/set/" + std::string(64, 'a') + ".gif";
    entry.categories = {"Category " + std::to_string(expected % 50), std::string(120, 'c'), "Happy"};
    entry.characters = {"Character " + std::to_string(expected % 20)};
    // Tests the size the catalog would have with this entry before writing it. Exactly the maximum
    // still passes; the first entry that would exceed it is dropped.
    if (ZAVINormalizedCatalog::encodedSize(expected + 1, sizes + entry.encodedSize()) >
        kZAVIMaximumCatalogSize)
      break;
    sizes += entry.encodedSize();
    const std::string alone = ZAVINormalizedCatalog{{entry}}.encode();
    // encode() wraps the single entry in a whole catalog. The opening written above has 11
    // characters and the closing bracket and brace are 2, so taking off 13 leaves the bare entry:
    // of 300 characters, those at 11 to 297 stay.
    file << (expected > 0 ? "," : "") << alone.substr(11, alone.size() - 13);
  }
  file << "]}";
  file.close();
  const std::size_t catalogBytes = ZAVINormalizedCatalog::encodedSize(expected, sizes);
  std::ofstream(version / "sync-state.json") << ZAVISyncState{std::chrono::system_clock::now(), "x"}.encode();
  // The target is relative, so it resolves from the folder that holds the link, giving
  // root/versions/version-BENCH.
  fs::create_symlink("versions/version-BENCH", root / "current");

  ZAVISyncConfiguration configuration;
  configuration.root = root;
  ZAVIAssetSyncService service(configuration);
  // Taken after the catalog is written and the service is made, so the growth comes from the loop
  // alone. It covers both reads there, whichever peaks higher.
  const long peakBefore = peakResidentKiB();
  double readTotal = 0;
  double bytesTotal = 0;
  std::size_t assets = 0;
  for (auto _ : state) {
    readTotal += wallSeconds([&] {
      // The result is destroyed inside the lambda, so freeing the assets is timed as well. A
      // failed read counts as 0 assets, which the comparison after the loop reports.
      auto read = service.cachedAssets();
      assets = read.ok() ? read.value().size() : 0;
    });
    bytesTotal += wallSeconds([&] {
      std::ifstream in(version / "catalog.json", std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      benchmark::DoNotOptimize(bytes);
    });
  }
  if (assets != expected) {
    state.SkipWithError("the catalog did not read");
    return;
  }
  const auto runs = static_cast<double>(state.iterations());
  const double peakGrowthMiB = static_cast<double>(peakResidentKiB() - peakBefore) / 1024.0;
  state.counters["read_s"] = readTotal / runs;
  state.counters["ratio"] = readTotal / bytesTotal;
  std::printf(
      "cached_assets_at_bound: %.1f MiB catalog, %zu assets: cachedAssets %.3f s, bytes alone %.3f s, ratio "
      "%.1fx, peak memory +%.0f MiB\n",
      static_cast<double>(catalogBytes) / 1048576.0, assets, readTotal / runs, bytesTotal / runs,
      readTotal / bytesTotal, peakGrowthMiB);
}

}  // namespace

// Keep this case first: cases run in the order of registration, and the syncs and decodes of the
// others could raise the peak memory beforehand and hide the growth measured here. The fixed
// iteration counts also spare each function the trial rounds that would repeat its setup and its
// printed line.
BENCHMARK(cachedAssetsAtBound)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(syncVsCurl)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(validateAndDecode)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
