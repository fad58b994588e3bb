// From a completed task handed to the coordinator to the reaction panel's show call, with a
// 320 × 320, 36-frame GIF: cold (the image is decoded, off the main thread, by the real
// decoder and codecs; the panel gets the first frame while the others still decode) and cached
// (the decoded-reaction cache answers). Cold also gives the time until the last frame was
// decoded, while the first ones already play. Each sample is one task result; between samples
// the reaction is taken down and the engine's clock moves past the cooldown. Goals: first frame
// of a cold reaction under 20 ms, cached under 2 ms.
//
// The main queue here wakes the waiting main thread as soon as a job is posted, as the Qt
// event loop does; only the coordinator, the decoder and the codecs are the application's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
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

// The built-in celebration drawing at 320 pixels, its 12 frames three times over.
void writeCelebration(const std::filesystem::path& file) {
  const auto art = tools::animatedReactions();
  const auto& celebration =
      *std::find_if(art.begin(), art.end(), [](const auto& a) { return a.category == "celebration"; });
  tools::GifDocument doc;
  doc.width = doc.height = 320;
  doc.palette = tools::reactionPalette();
  for (int f = 0; f < 36; ++f) {
    tools::Canvas canvas(320, 320 / 96.0);
    celebration.draw(canvas, f % celebration.frames);
    tools::GifFrame frame;
    frame.width = frame.height = 320;
    frame.indices = canvas.pixels();
    frame.disposal = 2;
    frame.transparentIndex = 0;
    doc.frames.push_back(std::move(frame));
  }
  tools::writeFile(file, tools::encodeGif(doc));
}

// A panel that notes when it was asked to show.
class TimedPanel final : public TovrelPanelControlling {
 public:
  void installPanelView() override {}
  bool show(const TovrelAsset&, const AnimatedImageSequence& sequence, const TovrelPanelSettings&,
            const Rect& frame) override {
    shownAt = Steady::now();
    frames = sequence.frameCount();
    // When the last frame is decoded: now, or once the background decode settles.
    auto done = std::make_shared<std::promise<Steady::time_point>>();
    allDecoded = done->get_future();
    if (sequence.isDecoding()) {
      sequence.feed->whenSettled([done](std::optional<AnimatedImageError>) { done->set_value(Steady::now()); });
    } else {
      done->set_value(*shownAt);
    }
    return isUsableFrame(frame);
  }
  std::future<Steady::time_point> allDecoded;
  bool update(const TovrelPanelSettings&, const Rect&) override { return true; }
  void hide() override {}
  void animateAlpha(double) override {}
  void orderAbove(PanelWindowNumber) override {}
  std::optional<Steady::time_point> shownAt;
  std::size_t frames = 0;
};

struct Figures {
  double median = 0, p90 = 0, worst = 0;
};

Figures figures(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[samples.size() * 9 / 10], samples.back()};
}

struct Samples {
  std::vector<double> firstFrame;
  std::vector<double> lastFrame;
};

// `samples` task results through one coordinator; the cache holds at most `cacheBytes`.
Samples measure(const std::filesystem::path& gif, std::size_t cacheBytes, int samples) {
  testing::CoordinatorHarness h;
  CodecImageSourceFactory codecs;
  auto queue = std::make_shared<testing::WaitingMainQueue>();
  auto panel = std::make_shared<TimedPanel>();
  // Every request sees a date ten seconds later: no cooldown between samples.
  auto date = std::make_shared<Clock::Date>(std::chrono::system_clock::now());
  auto d = h.dependencies();
  d.mainQueue = queue;
  d.panel = panel;
  d.reactionDecoder = std::make_shared<DefaultReactionAssetDecoder>(codecs);
  d.reactions = std::make_shared<ReactionEngine>(8.0, [date] { return *date += std::chrono::seconds(10); });
  d.reactionCacheBytes = cacheBytes;
  TovrelAsset cheer;
  cheer.id = "cheer";
  cheer.fileURL = gif;
  cheer.categories = {"celebration"};
  h.zaviSync->cached = std::vector<TovrelAsset>{cheer};
  h.coordinator = AppCoordinator::create(d);
  h.coordinator->start();
  h.tracker->frame = Rect{{100, 100}, {1200, 800}};
  h.observer->show(TovrelDesktopApplication::codex);
  queue->runJobs(1);  // the launch reaction
  const CodexTaskActivityResult completed =
      std::vector<CodexTaskActivityEvent>{CodexTaskActivityEvent::responseCompleted("thread", "turn")};

  Samples latencies;
  for (int i = -1; i < samples; ++i) {
    h.coordinator->hideReaction(true);
    h.log->clear();
    panel->shownAt.reset();
    const auto start = Steady::now();
    h.taskActivity->deliver(completed);
    while (!panel->shownAt && queue->runJobs(1) == 1) {
    }
    if (!panel->shownAt || panel->frames != 36) throw std::runtime_error("the reaction did not show");
    // The first round only fills the cache (when there is one).
    const Steady::time_point last = panel->allDecoded.get();
    if (i >= 0) {
      latencies.firstFrame.push_back(std::chrono::duration<double, std::milli>(*panel->shownAt - start).count());
      latencies.lastFrame.push_back(std::chrono::duration<double, std::milli>(last - start).count());
    }
  }
  h.coordinator->stop();
  return latencies;
}

}  // namespace

int main() {
  testing::TempDir dir;
  const auto gif = dir / "celebration-320x320x36.gif";
  writeCelebration(gif);
  std::printf("GIF %s: %ju bytes\n", gif.filename().c_str(),
              static_cast<std::uintmax_t>(std::filesystem::file_size(gif)));

  // Warm the codecs and the allocator once.
  measure(gif, 0, 3);
  const Samples coldSamples = measure(gif, 0, 40);
  const Figures cold = figures(coldSamples.firstFrame);
  const Figures coldLast = figures(coldSamples.lastFrame);
  const Figures cached = figures(measure(gif, ReactionSequenceCache::defaultByteLimit, 200).firstFrame);
  std::printf("cold, first frame to the panel (decoded each time): median %.2f ms, p90 %.2f ms, worst %.2f ms; "
              "goal under 20 ms: %s\n",
              cold.median, cold.p90, cold.worst, cold.p90 < 20 ? "met (p90)" : "missed (p90)");
  std::printf("cold, last frame decoded while the first ones play: median %.2f ms, p90 %.2f ms, worst %.2f ms\n",
              coldLast.median, coldLast.p90, coldLast.worst);
  std::printf("cached: median %.3f ms, p90 %.3f ms, worst %.3f ms; goal under 2 ms: %s\n", cached.median,
              cached.p90, cached.worst, cached.median < 2 ? "met (median)" : "missed (median)");
  std::printf("ratio cold/cached (medians): %.0f\n", cold.median / cached.median);
  return 0;
}
