// Delay from a move of the tracked window to the frame the tracker publishes, under a private
// Xvfb. Yardstick: a plain xcb program, started as a process of its own on the same display,
// that moves a window of its own and waits for the ConfigureNotify of each move: the least any
// X client can see. (Measured inside this process, behind the test desktop's connection and a
// Qt application, the same event looked ten times slower than it is.)
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <csignal>
#include <string>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "BenchFigures.h"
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

// Counts only the calling thread's CPU time, so blocked waits and the work of other threads or of
// the X server add nothing.
double threadCpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Totals of one case, added to by each run of it. Delays and cpu are in seconds; events counts the
// moves asked for, not the notifications received.
struct Figures {
  std::vector<double> delays;
  double cpu = 0;
  long events = 0;
  long publishedFrames = 0;
  long batches = 0;

  double percentile(double p) { return bench::percentile(delays, p); }
};

// One desktop with one tracked window, shared by every case.
struct Rig {
  // The order of the members matters: they are destroyed in reverse, so the subscriptions go
  // first, then the tracker, client and session they refer to, and the X server last.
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
  // Last x sent to the window. It only grows, across both drag cases, so a frame published for an
  // earlier move can never satisfy a later wait.
  int x = 100;

  bool start() {
    if (!xvfb.available()) return false;
    desktop = std::make_unique<testing::X11TestDesktop>();
    desktop->becomeWindowManager();
    session = std::make_unique<X11Session>(logger);
    client = std::make_unique<X11AccessibilityClient>(*session);
    tracker = std::make_unique<CodexWindowTracker>(*client, queue, [this] { return session->desktopTop(); });
    subscription = tracker->objectWillChange().subscribe([this] {
      // The frame is read in a queued task rather than inside the notification, and compared with
      // the last one, so several notifications that leave the frame unchanged count as no new
      // publication.
      queue.post([this] {
        if (tracker->focusedWindowFrame() != lastPublished) {
          lastPublished = tracker->focusedWindowFrame();
          ++published;
        }
      });
    });
    batchListener = session->addListener([this](const X11Session::Batch& b) {
      // Batches without window events are left out, as they would lower the frames per batch
      // figure.
      if (!b.windows.empty()) ++batches;
    });
    if (!testing::spinUntil([&] { return session->ewmhSupported(); })) return false;
    window = desktop->createWindow({4242, "codex", "com.openai.codex", {}, x, 50, 800, 600});
    desktop->setClientList({window});
    desktop->setActive(window);
    desktop->sync();
    // The predicate never holds, so this spins for its whole limit and lets the setup's events be
    // handled before tracking starts.
    testing::spinUntil([] { return false; }, 50);
    // Must equal the process number given to createWindow above.
    tracker->setPid(4242);
    tracker->updateObservation();
    // Ready only once the first frame has arrived at the starting x, so that no case measures the
    // tracker's start.
    return testing::spinUntil([&] { return lastPublished && lastPublished->minX() == x; });
  }

  bool publishedAt(int expectedX) const { return lastPublished && lastPublished->minX() == expectedX; }
};

Rig* rig = nullptr;
Figures yardstick, paced, burst;

// The plain program's loop: its own connection and override-redirect window (no window manager
// in between), `moves` moves each waited for; prints the delays in seconds and its CPU time.
int plainXcbYardstick(int moves) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  // xcb reads the values in ascending order of the mask bits: override-redirect first, then the
  // event mask.
  const std::uint32_t values[] = {1, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 100, 100, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_map_window(c, window);
  // The reply comes only after the server has handled the create and map requests, so their events
  // are already here for the loop below to discard, and the first timed wait can't mistake them
  // for its own.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
  const double cpu0 = threadCpu();
  for (int i = 0; i < moves; ++i) {
    // x runs from 1 to 500 and starts over: i = 499 gives 500, i = 500 gives 1. Each position
    // differs from the one before, the initial 0 included, so each request really moves the window
    // and yields a ConfigureNotify.
    const std::uint32_t position[] = {static_cast<std::uint32_t>(1 + i % 500), 10};
    const auto t0 = Clock::now();
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
    // Requests sit in xcb's buffer until flushed; without this the wait below could block forever.
    xcb_flush(c);
    for (;;) {
      xcb_generic_event_t* e = xcb_wait_for_event(c);
      if (!e) return 1;
      // The top bit marks events sent by another client through SendEvent; masking it leaves the
      // plain event type.
      const bool configure = (e->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY;
      std::free(e);
      if (configure) break;
    }
    // The end time is taken before the formatting, so printing is not part of the delay, though it
    // does count in the CPU total.
    std::printf("%.9f\n", seconds(t0, Clock::now()));
  }
  std::printf("cpu %.9f\n", threadCpu() - cpu0);
  xcb_disconnect(c);
  return 0;
}

// Runs the plain program (this executable in its yardstick mode) and reads its figures.
void BM_Yardstick_PlainXcbProgram(benchmark::State& state) {
  const auto moves = static_cast<int>(state.max_iterations);
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    state.SkipWithError("pipe");
    return;
  }
  // The path and the argument are built before the fork, so the child needs no allocation between
  // fork and exec.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string mode = "--plain-xcb-yardstick=" + std::to_string(moves);
  const pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(pipeFds[1], 1);
    ::close(pipeFds[0]);
    ::execl(self.c_str(), self.c_str(), mode.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // The parent has closed its own write end, so reading stops at end of file when the child exits.
  std::FILE* output = ::fdopen(pipeFds[0], "r");
  std::vector<double> delays;
  char line[64];
  while (output && std::fgets(line, sizeof line, output)) {
    const std::string text(line);
    if (text.starts_with("cpu ")) {
      yardstick.cpu += std::stod(text.substr(4));
    } else {
      delays.push_back(std::stod(text));
    }
  }
  if (output) std::fclose(output);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The count must match exactly, because the loop below takes one stored delay per iteration
  // without checking bounds.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || delays.size() != static_cast<std::size_t>(moves)) {
    state.SkipWithError("the plain xcb program failed");
    return;
  }
  std::size_t next = 0;
  // Nothing is measured here: the child has already made its moves, and its delays are handed to
  // the library as manual times.
  for (auto _ : state) state.SetIterationTime(delays[next++]);
  yardstick.delays.insert(yardstick.delays.end(), delays.begin(), delays.end());
  yardstick.events += moves;
}

// One move at a time, each waited for: the delay of a single step of a slow drag.
void BM_Tracker_PacedDrag(benchmark::State& state) {
  const long published0 = rig->published, batches0 = rig->batches;
  const double cpu0 = threadCpu();
  for (auto _ : state) {
    const int target = ++rig->x;
    const auto t0 = Clock::now();
    // The clock starts before the request is sent, so the delay covers the server, the tracker and
    // the queued task that records the frame.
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
    // Only the last position ends the wait: from x = 100 the moves go to 101 through 108 and the
    // target is 108. Frames for positions in between still count as published.
    const int target = rig->x;
    while (!rig->publishedAt(target)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double delay = seconds(t0, Clock::now());
    burst.delays.push_back(delay);
    state.SetIterationTime(delay);
  }
  burst.cpu += threadCpu() - cpu0;
  // Counted per move, so 500 iterations make 4000 events and the CPU per event compares with the
  // paced case.
  burst.events += state.iterations() * kMoves;
  burst.publishedFrames += rig->published - published0;
  burst.batches += rig->batches - batches0;
}

BENCHMARK(BM_Yardstick_PlainXcbProgram)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tracker_PacedDrag)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tracker_BurstDrag)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

void report(const char* name, Figures& f, double yardstickMedian, double yardstickCpu) {
  const double median = f.percentile(0.5), p95 = f.percentile(0.95);
  // A case left out by a benchmark filter has no events and shows 0 instead of dividing by zero.
  const double cpuPerEvent = f.events ? f.cpu / static_cast<double>(f.events) : 0;
  std::printf("%-28s median %.3f ms  p95 %.3f ms  (x%.2f of the yardstick median)  CPU %.1f us/event (x%.2f)",
              name, median * 1e3, p95 * 1e3, yardstickMedian > 0 ? median / yardstickMedian : 0,
              cpuPerEvent * 1e6, yardstickCpu > 0 ? cpuPerEvent / yardstickCpu : 0);
  // The yardstick counts no batches, so it gets no such figure.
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
  // Checked before Qt and the rig exist, so the child process starts neither an Xvfb nor a
  // tracker.
  if (argc == 2 && std::string(argv[1]).starts_with("--plain-xcb-yardstick=")) {
    // The prefix is 22 characters long, so "--plain-xcb-yardstick=2000" leaves "2000".
    return pellowynd::plainXcbYardstick(std::stoi(std::string(argv[1]).substr(22)));
  }
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // Made after the application object and so destroyed before it, while Qt is still there for the
  // queue and session.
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
  pellowynd::report("yardstick plain xcb program", yardstick, ym, ycpu);
  pellowynd::report("tracker paced drag", pellowynd::paced, ym, ycpu);
  pellowynd::report("tracker burst drag (8 moves)", pellowynd::burst, ym, ycpu);
  benchmark::Shutdown();
  return 0;
}
