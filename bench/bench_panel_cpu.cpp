// CPU cost of the reaction panel while it plays: a 320 x 320, 24-frame reaction (0.04 s per
// frame, partly transparent pixels) shown for 10 s on a private Xvfb, measured as the process's
// user + system time over the wall time, in percent of one core. Goal: under 2 %.
// Yardstick, measured in the same run: the same panel forced to repaint every 0.02 s, as a
// timeline that redraws at its maximum rate would. Also shown: the idle process, panel hidden.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "core/support/Clock.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/TovrelPanelController.h"
#include "support/XvfbServer.h"

namespace pellowynd {
namespace {

constexpr int kSide = 320;
constexpr int kFrames = 24;
constexpr double kFrameDuration = 0.04;
constexpr int kSeconds = 10;
constexpr double kGoalPercent = 2.0;

double processCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

AnimatedImageSequence reaction() {
  AnimatedImageSequence sequence;
  for (int f = 0; f < kFrames; ++f) {
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = kSide;
    bitmap->height = kSide;
    bitmap->pixels.resize(static_cast<std::size_t>(kSide) * kSide);
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        // A moving disc on a clear background, its rim half transparent (premultiplied).
        const int dx = x - (kSide / 2 + (f - kFrames / 2) * 4);
        const int dy = y - kSide / 2;
        const int d2 = dx * dx + dy * dy;
        std::uint32_t pixel = 0;
        if (d2 < 100 * 100)
          pixel = 0xFFFF8000u + static_cast<std::uint32_t>((x + f) & 0xFF);
        else if (d2 < 110 * 110)
          pixel = 0x80402000u;
        bitmap->pixels[static_cast<std::size_t>(y) * kSide + x] = pixel;
      }
    }
    sequence.frames.push_back(std::move(bitmap));
    sequence.frameDurations.push_back(kFrameDuration);
  }
  sequence.size = {kSide, kSide};
  return sequence;
}

struct Fixture {
  SystemClock clock;
  QtMainQueue queue;
  TovrelPanelController controller{queue, clock};
  AnimatedImageSequence sequence = reaction();
  TovrelAsset asset{.id = "bench", .fileURL = "/bench.gif"};
};

Fixture* fixture = nullptr;
double yardstickPercent = 0;

// The application's own way of waiting: a blocking event loop, no polling.
void runEventLoop(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

enum class Mode { hidden, playing, repaintEvery20ms };

double measure(Mode mode) {
  auto& f = *fixture;
  QTimer forced;
  if (mode == Mode::hidden) {
    f.controller.hide();
  } else {
    const TovrelPanelSettings settings{.dragEnabled = true, .hoverFadeEnabled = true, .opacity = 1.0};
    f.controller.show(f.asset, f.sequence, settings, {{200, 200}, {kSide, kSide}});
    if (mode == Mode::repaintEvery20ms) {
      QObject::connect(&forced, &QTimer::timeout, &f.controller.panel(),
                       [&f] { f.controller.panel().update(); });
      forced.start(20);
    }
  }
  runEventLoop(500);

  const double cpuBefore = processCpuSeconds();
  const int paintsBefore = f.controller.panel().paintCount();
  QElapsedTimer wall;
  wall.start();
  runEventLoop(kSeconds * 1000);
  const double seconds = wall.nsecsElapsed() / 1e9;
  const double percent = 100.0 * (processCpuSeconds() - cpuBefore) / seconds;
  std::fprintf(stderr, "  %d paints in %.1f s\n", f.controller.panel().paintCount() - paintsBefore, seconds);
  forced.stop();
  f.controller.hide();
  return percent;
}

void report(benchmark::State& state, double percent) {
  state.SetIterationTime(kSeconds);
  state.counters["cpu_pct_of_core"] = percent;
  state.counters["ratio_to_goal"] = percent / kGoalPercent;
  if (yardstickPercent > 0) state.counters["ratio_to_yardstick"] = percent / yardstickPercent;
}

void BM_PanelRepaintEvery20msYardstick(benchmark::State& state) {
  for (auto _ : state) {
    yardstickPercent = measure(Mode::repaintEvery20ms);
    report(state, yardstickPercent);
  }
}

void BM_PanelPlaying320x320x24(benchmark::State& state) {
  for (auto _ : state) report(state, measure(Mode::playing));
}

void BM_PanelHiddenIdle(benchmark::State& state) {
  for (auto _ : state) report(state, measure(Mode::hidden));
}

BENCHMARK(BM_PanelRepaintEvery20msYardstick)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_PanelPlaying320x320x24)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_PanelHiddenIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  pellowynd::testing::XvfbServer xvfb(1280, 800);
  if (!xvfb.available()) {
    std::fprintf(stderr, "no Xvfb: %s\n", xvfb.failure().c_str());
    return 1;
  }
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);
  pellowynd::Fixture fixture;
  pellowynd::fixture = &fixture;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
