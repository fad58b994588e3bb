// Delay from a compositor helper's report (a ReportWindow call over a real session bus, from
// the connection that owns org.gnome.Shell) to the frame the window tracker publishes.
// Yardstick: a bare call on the same bus to the same object (Properties.GetAll, answered by Qt).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchFigures.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/wayland/CompositorWindows.h"
#include "platform/wayland/WaylandAccessibilityClient.h"
#include "platform/wayland/WindowReportService.h"
#include "platform/wayland/PrivateSessionBus.h"
#include "signals/CodexWindowTracker.h"
#include "support/RecordingLogger.h"

namespace pellowynd {
namespace {

using Clock = std::chrono::steady_clock;

// Delays are kept in seconds, one for each timed iteration, and main turns them into milliseconds
// when it prints.
struct Figures {
  std::vector<double> delays;

  double percentile(double p) { return bench::percentile(delays, p); }
};

// Both ends of the bus in one process and on one event loop: the compositor's connection sends,
// the service and the tracker receive. Each object is declared after those it is built from, so
// destruction in reverse order drops the subscription first and the bus last.
struct Rig {
  testing::PrivateSessionBus bus;
  std::optional<QDBusConnection> own, compositor;
  testing::RecordingLogger logger;
  QtMainQueue queue;
  std::unique_ptr<CompositorWindows> windows;
  std::unique_ptr<WindowReportService> service;
  std::unique_ptr<WaylandAccessibilityClient> client;
  std::unique_ptr<CodexWindowTracker> tracker;
  std::shared_ptr<void> subscription;
  std::optional<Rect> lastPublished;
  int x = 100;

  // False when there is no bus, when the name can't be taken, or when the first frame isn't
  // published in time.
  bool start() {
    if (!bus.available()) return false;
    // The two connection names must differ: Qt hands back the existing connection for a name
    // already in use, and the reports would then not cross between two connections.
    own = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "own");
    compositor = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "compositor");
    if (!compositor->registerService("org.gnome.Shell")) return false;
    windows = std::make_unique<CompositorWindows>();
    service = std::make_unique<WindowReportService>(*own, *windows, logger);
    client = std::make_unique<WaylandAccessibilityClient>(*windows);
    tracker = std::make_unique<CodexWindowTracker>(*client, queue, [] { return 1000.0; });
    // The notification only posts a job, and that job reads the frame. So lastPublished changes
    // only while the event loop runs, and the measured delay includes this extra hop.
    subscription = tracker->objectWillChange().subscribe([this] {
      queue.post([this] { lastPublished = tracker->focusedWindowFrame(); });
    });
    report(x);
    // A timeout here doesn't end the start; the last wait below decides.
    waitFor([&] { return windows->reporting(); });
    // Must equal the pid in the report's JSON.
    tracker->setPid(4242);
    tracker->updateObservation();
    return waitFor([&] { return publishedAt(x); });
  }

  // The call is asynchronous because the service lives on this same thread, which has to get back
  // to its event loop to answer. Id and pid stay the same, so successive reports move one window.
  QDBusPendingCall report(int atX) {
    auto message = QDBusMessage::createMethodCall(WindowReportService::kBusName, WindowReportService::kObjectPath,
                                                  WindowReportService::kInterface, "ReportWindow");
    message.setArguments({QStringLiteral(R"({"id": 7, "pid": 4242, "x": %1, "y": 50, "width": 800, "height": 600,
        "client": "wayland", "appId": "com.openai.codex", "wmClass": "com.openai.codex"})")
                              .arg(atX)});
    return compositor->asyncCall(message);
  }

  // Tests the condition before handling events and once more after the loop, so a condition met in
  // the last pass still counts.
  bool waitFor(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!done() && Clock::now() < deadline) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
  }

  bool publishedAt(int expectedX) const {
    // The tracker publishes y-up: the frame's x is the report's x.
    return lastPublished && lastPublished->minX() == expectedX;
  }
};

// Benchmark functions take only their state, so they reach the rig through this pointer; main sets
// it before running them.
Rig* rig = nullptr;
Figures yardstick, reports;

// The clock starts before the message is built, as in the report benchmark, so both delays cover
// the same kind of work.
void BM_Yardstick_GetAll(benchmark::State& state) {
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto message = QDBusMessage::createMethodCall(WindowReportService::kBusName, WindowReportService::kObjectPath,
                                                  "org.freedesktop.DBus.Properties", "GetAll");
    message.setArguments({QString::fromLatin1(WindowReportService::kInterface)});
    // The watcher's signal wakes this thread's loop when the answer arrives.
    QDBusPendingCallWatcher call(rig->compositor->asyncCall(message));
    while (!call.isFinished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double delay = std::chrono::duration<double>(Clock::now() - t0).count();
    yardstick.delays.push_back(delay);
    state.SetIterationTime(delay);
  }
}

// Each target is new: after the start at 100 the first is 101. A frame left from an earlier
// iteration can't match and end the wait early.
void BM_Report_ToPublishedFrame(benchmark::State& state) {
  for (auto _ : state) {
    const int target = ++rig->x;
    const auto t0 = Clock::now();
    rig->report(target);
    while (!rig->publishedAt(target)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double delay = std::chrono::duration<double>(Clock::now() - t0).count();
    reports.delays.push_back(delay);
    state.SetIterationTime(delay);
  }
}

// Manual time makes the library report the same delays that are collected for the percentiles.
BENCHMARK(BM_Yardstick_GetAll)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Report_ToPublishedFrame)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // Declared after the application object, which its event handling needs, and so destroyed before
  // it.
  pellowynd::Rig rig;
  if (!rig.start()) {
    std::fprintf(stderr, "no private session bus (dbus-daemon)\n");
    return 1;
  }
  pellowynd::rig = &rig;
  benchmark::RunSpecifiedBenchmarks();
  const double ym = pellowynd::yardstick.percentile(0.5);
  const double rm = pellowynd::reports.percentile(0.5);
  std::printf("\ncompositor report -> published frame (goal: median under 5 ms)\n");
  std::printf("%-32s median %.3f ms  p95 %.3f ms\n", "yardstick Properties.GetAll", ym * 1e3,
              pellowynd::yardstick.percentile(0.95) * 1e3);
  // Medians of 0.0002 s and 0.0005 s would print as 0.500 ms and x2.50; a yardstick of zero prints
  // x0.00 instead of dividing by it.
  std::printf("%-32s median %.3f ms  p95 %.3f ms  (x%.2f of the yardstick median)\n", "report -> published frame",
              rm * 1e3, pellowynd::reports.percentile(0.95) * 1e3, ym > 0 ? rm / ym : 0);
  benchmark::Shutdown();
  return 0;
}
