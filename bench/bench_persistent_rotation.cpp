// Persistent mode rotating through 40 GIFs of 320 × 320 pixels and 36 frames each, two rounds,
// with the real decoder and codecs: the resident memory the rotation adds, and the main thread's
// work per tick (the tick itself, and the hand-over of each finished background decode). Between
// ticks the main queue runs until the decode of the next asset has come back, as it does during
// the real interval. Goals: memory bounded like the decoded-reaction cache; tick under 2 ms.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "GifWriter.h"
#include "ReactionArt.h"
#include "core/coordinator/CoordinatorHarness.h"
#include "core/images/DefaultReactionAssetDecoder.h"
#include "platform/image/CodecImageSourceFactory.h"
#include "support/TempDir.h"
#include "support/WaitingMainQueue.h"

namespace {

using namespace pellowynd;
using Steady = std::chrono::steady_clock;

constexpr int kAssets = 40;
constexpr int kSide = 320;
constexpr int kFrames = 36;

// The built-in drawings at 320 pixels, each file starting at another frame so no two are alike.
void writeGif(const std::filesystem::path& file, int variant) {
  const auto art = tools::animatedReactions();
  const auto& drawing = art[static_cast<std::size_t>(variant) % art.size()];
  tools::GifDocument doc;
  doc.width = doc.height = kSide;
  doc.palette = tools::reactionPalette();
  for (int f = 0; f < kFrames; ++f) {
    tools::Canvas canvas(kSide, kSide / 96.0);
    drawing.draw(canvas, (f + variant) % drawing.frames);
    tools::GifFrame frame;
    frame.width = frame.height = kSide;
    frame.indices = canvas.pixels();
    frame.disposal = 2;
    frame.transparentIndex = 0;
    doc.frames.push_back(std::move(frame));
  }
  tools::writeFile(file, tools::encodeGif(doc));
}

double heapInUseMiB() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1 << 20);
}

double residentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

struct Figures {
  double median = 0, p90 = 0, worst = 0;
};

Figures figures(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[samples.size() * 9 / 10], samples.back()};
}

class CountingPanel final : public TovrelPanelControlling {
 public:
  void installPanelView() override {}
  bool show(const TovrelAsset& asset, const AnimatedImageSequence&, const TovrelPanelSettings&,
            const Rect& frame) override {
    shown.push_back(asset.id);
    return isUsableFrame(frame);
  }
  bool update(const TovrelPanelSettings&, const Rect&) override { return true; }
  void hide() override {}
  void animateAlpha(double) override {}
  void orderAbove(PanelWindowNumber) override {}
  std::vector<std::string> shown;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--mmap-threshold") mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  testing::TempDir dir;
  std::vector<TovrelAsset> assets;
  for (int i = 0; i < kAssets; ++i) {
    TovrelAsset asset;
    asset.id = "asset" + std::to_string(i);
    asset.fileURL = dir / (asset.id + ".gif");
    asset.categories = {"celebration"};
    writeGif(asset.fileURL, i);
    assets.push_back(std::move(asset));
  }
  CodecImageSourceFactory codecs;
  // Warm the codecs and the allocator once.
  static_cast<void>(AnimatedImageSequence::decode(codecs, assets.front().fileURL));
  malloc_trim(0);

  testing::CoordinatorHarness h;
  auto queue = std::make_shared<testing::WaitingMainQueue>();
  auto panel = std::make_shared<CountingPanel>();
  auto d = h.dependencies();
  d.mainQueue = queue;
  d.panel = panel;
  d.reactionDecoder = std::make_shared<DefaultReactionAssetDecoder>(codecs);
  h.store->stored.mode = TovrelMode::persistent;
  h.zaviSync->cached = assets;
  h.coordinator = AppCoordinator::create(d);
  const double baseline = residentMiB();
  const double heapBaseline = heapInUseMiB();

  std::vector<double> handOvers;
  const auto settle = [&] {
    while (h.coordinator->isChoosingAsset() || h.coordinator->isDecodingAsset()) {
      const auto start = Steady::now();
      if (queue->runJobs(1) != 1) throw std::runtime_error("a decode did not come back");
      handOvers.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
    }
  };
  h.coordinator->start();
  h.tracker->frame = Rect{{100, 100}, {1200, 800}};
  h.observer->show(TovrelDesktopApplication::codex);
  settle();
  handOvers.clear();  // the waits above include the decodes themselves

  std::vector<double> ticks;
  double peak = residentMiB();
  double heapPeak = heapInUseMiB();
  for (int tick = 0; tick < 2 * kAssets; ++tick) {
    const auto start = Steady::now();
    h.timer->fire();
    ticks.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
    if (panel->shown.back() != assets[static_cast<std::size_t>(tick + 1) % kAssets].id)
      throw std::runtime_error("the tick did not show the next asset");
    // The decode ahead runs while the asset shows; only its hand-over is main-thread work.
    while (h.coordinator->isDecodingAsset()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Also while the next asset decodes beside the cache.
      peak = std::max(peak, residentMiB());
      heapPeak = std::max(heapPeak, heapInUseMiB());
      const auto handOver = Steady::now();
      if (queue->runJobs(1, std::chrono::milliseconds(0)) == 1)
        handOvers.push_back(std::chrono::duration<double, std::milli>(Steady::now() - handOver).count());
    }
    peak = std::max(peak, residentMiB());
    heapPeak = std::max(heapPeak, heapInUseMiB());
  }
  const double after = residentMiB();
  const auto& cache = h.coordinator->reactionSequences();
  h.coordinator->stop();

  const Figures t = figures(ticks);
  const Figures o = figures(handOvers);
  const double bound = static_cast<double>(cache.byteLimit()) / (1 << 20);
  // What the cache may hold, plus the sequence on screen and the one decoding when neither is in it.
  const double frameMiB = kSide * kSide * 4.0 * kFrames / (1 << 20);
  std::printf("persistent rotation: %d GIFs of %dx%d, %d frames (%.1f MiB decoded each), %d ticks\n", kAssets, kSide,
              kSide, kFrames, frameMiB, 2 * kAssets);
  std::printf("resident added: %.1f MiB after the ticks, %.1f MiB at the peak; cache %.1f MiB in %zu images; "
              "goal: bounded like the reaction cache (%.0f MiB + 2 images = %.0f MiB): %s\n",
              after - baseline, peak - baseline, static_cast<double>(cache.bytes()) / (1 << 20), cache.count(), bound,
              bound + 2 * frameMiB, peak - baseline <= bound + 2 * frameMiB ? "met" : "missed");
  std::printf("heap in use added: %.1f MiB at the peak (sampled every millisecond of the ticks)\n",
              heapPeak - heapBaseline);
  std::printf("tick on the main thread: median %.3f ms, p90 %.3f ms, worst %.3f ms; goal under 2 ms: %s\n", t.median,
              t.p90, t.worst, t.worst < 2 ? "met (worst)" : (t.median < 2 ? "met (median)" : "missed"));
  std::printf("hand-over of a finished decode on the main thread: median %.3f ms, p90 %.3f ms, worst %.3f ms\n",
              o.median, o.p90, o.worst);
  return 0;
}
