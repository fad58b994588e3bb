// Delay from a move of the tracked window to the frame the tracker publishes, under a private
// Xvfb. Yardstick: the same move seen as a bare ConfigureNotify on a plain xcb connection.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/qt/QtMainQueue.h"
#include "platform/x11/X11AccessibilityClient.h"
#include "platform/x11/X11Session.h"
#include "platform/x11/X11TestDesktop.h"
#include "signals/CodexWindowTracker.h"
#include "support/RecordingLogger.h"
#include "support/XvfbServer.h"

namespace pellowynd {
namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

double threadCpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Figures {
  std::vector<double> delays;
  double cpu = 0;
  long events = 0;
  long publishedFrames = 0;
  long batches = 0;

  double percentile(double p) {
    if (delays.empty()) return 0;
    std::sort(delays.begin(), delays.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(delays.size() - 1) + 0.5);
    return delays[std::min(index, delays.size() - 1)];
  }
};

// One desktop with one tracked window, shared by every case.
struct Rig {
  testing::XvfbServer xvfb;
  std::unique_ptr<testing::X11TestDesktop> desktop;
  testing::RecordingLogger logger;
  QtMainQueue queue;
  std::unique_ptr<X11Session> session;
  std::unique_ptr<X11AccessibilityClient> client;
  std::unique_ptr<CodexWindowTracker> tracker;
  std::shared_ptr<void> subscription, batchListener;
  xcb_window_t window = XCB_WINDOW_NONE;
  std::optional<Rect> lastPublished;
  long published = 0;
  long batches = 0;
  int x = 100;

  bool start() {
    if (!xvfb.available()) return false;
    desktop = std::make_unique<testing::X11TestDesktop>();
    desktop->becomeWindowManager();
    session = std::make_unique<X11Session>(logger);
    client = std::make_unique<X11AccessibilityClient>(*session);
    tracker = std::make_unique<CodexWindowTracker>(*client, queue, [this] { return session->desktopTop(); });
    subscription = tracker->objectWillChange().subscribe([this] {
      queue.post([this] {
        if (tracker->focusedWindowFrame() != lastPublished) {
          lastPublished = tracker->focusedWindowFrame();
          ++published;
        }
      });
    });
    batchListener = session->addListener([this](const X11Session::Batch& b) {
      if (!b.windows.empty()) ++batches;
    });
    if (!testing::spinUntil([&] { return session->ewmhSupported(); })) return false;
    window = desktop->createWindow({4242, "codex", "com.openai.codex", {}, x, 50, 800, 600});
    desktop->setClientList({window});
    desktop->setActive(window);
    desktop->sync();
    testing::spinUntil([] { return false; }, 50);
    tracker->setPid(4242);
    tracker->updateObservation();
    return testing::spinUntil([&] { return lastPublished && lastPublished->minX() == x; });
  }

  bool publishedAt(int expectedX) const { return lastPublished && lastPublished->minX() == expectedX; }
};

Rig* rig = nullptr;
Figures yardstick, paced, burst;

void BM_Yardstick_ConfigureNotify(benchmark::State& state) {
  auto* c = xcb_connect(nullptr, nullptr);
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, rig->window, XCB_CW_EVENT_MASK, &mask);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  const double cpu0 = threadCpu();
  for (auto _ : state) {
    const auto t0 = Clock::now();
    rig->desktop->move(rig->window, ++rig->x, 50);
    for (;;) {
      xcb_generic_event_t* e = xcb_wait_for_event(c);
      if (!e) break;
      const bool configure = (e->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY;
      std::free(e);
      if (configure) break;
    }
    const double delay = seconds(t0, Clock::now());
    yardstick.delays.push_back(delay);
    state.SetIterationTime(delay);
  }
  yardstick.cpu += threadCpu() - cpu0;
  yardstick.events += state.iterations();
  xcb_disconnect(c);
  testing::spinUntil([] { return rig->publishedAt(rig->x); });
}

// One move at a time, each waited for: the delay of a single step of a slow drag.
void BM_Tracker_PacedDrag(benchmark::State& state) {
  const long published0 = rig->published, batches0 = rig->batches;
  const double cpu0 = threadCpu();
  for (auto _ : state) {
    const int target = ++rig->x;
    const auto t0 = Clock::now();
    rig->desktop->move(rig->window, target, 50);
    while (!rig->publishedAt(target)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double delay = seconds(t0, Clock::now());
    paced.delays.push_back(delay);
    state.SetIterationTime(delay);
  }
  paced.cpu += threadCpu() - cpu0;
  paced.events += state.iterations();
  paced.publishedFrames += rig->published - published0;
  paced.batches += rig->batches - batches0;
}

// A fast drag: eight moves sent back to back, delay to the frame at the last position.
void BM_Tracker_BurstDrag(benchmark::State& state) {
  constexpr int kMoves = 8;
  const long published0 = rig->published, batches0 = rig->batches;
  const double cpu0 = threadCpu();
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kMoves; ++i) rig->desktop->move(rig->window, ++rig->x, 50);
    const int target = rig->x;
    while (!rig->publishedAt(target)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double delay = seconds(t0, Clock::now());
    burst.delays.push_back(delay);
    state.SetIterationTime(delay);
  }
  burst.cpu += threadCpu() - cpu0;
  burst.events += state.iterations() * kMoves;
  burst.publishedFrames += rig->published - published0;
  burst.batches += rig->batches - batches0;
}

BENCHMARK(BM_Yardstick_ConfigureNotify)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tracker_PacedDrag)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tracker_BurstDrag)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

void report(const char* name, Figures& f, double yardstickMedian, double yardstickCpu) {
  const double median = f.percentile(0.5), p95 = f.percentile(0.95);
  const double cpuPerEvent = f.events ? f.cpu / static_cast<double>(f.events) : 0;
  std::printf("%-28s median %.3f ms  p95 %.3f ms  (x%.2f of the yardstick median)  CPU %.1f us/event (x%.2f)",
              name, median * 1e3, p95 * 1e3, yardstickMedian > 0 ? median / yardstickMedian : 0,
              cpuPerEvent * 1e6, yardstickCpu > 0 ? cpuPerEvent / yardstickCpu : 0);
  if (f.batches) {
    std::printf("  frames/batch %.2f (%ld frames, %ld batches)",
                static_cast<double>(f.publishedFrames) / static_cast<double>(f.batches), f.publishedFrames,
                f.batches);
  }
  std::printf("\n");
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  pellowynd::Rig rig;
  if (!rig.start()) {
    std::fprintf(stderr, "no Xvfb desktop: %s\n", rig.xvfb.failure().c_str());
    return 1;
  }
  pellowynd::rig = &rig;
  benchmark::RunSpecifiedBenchmarks();
  using pellowynd::yardstick;
  const double ym = yardstick.percentile(0.5);
  const double ycpu = yardstick.events ? yardstick.cpu / static_cast<double>(yardstick.events) : 0;
  std::printf("\nwindow move -> published frame (goal: median under 5 ms, one frame per batch)\n");
  pellowynd::report("yardstick ConfigureNotify", yardstick, ym, ycpu);
  pellowynd::report("tracker paced drag", pellowynd::paced, ym, ycpu);
  pellowynd::report("tracker burst drag (8 moves)", pellowynd::burst, ym, ycpu);
  benchmark::Shutdown();
  return 0;
}
