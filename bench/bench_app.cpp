// The real program, installed into a temporary prefix, on a test desktop (Xvfb, openbox, trayer)
// with a Codex look-alike window in front whose state database holds 1,000 root threads, and
// goal reactions on (a goal database with its table). One line per figure, with its ratio to
// the goal:
//   tray program resident (RSS) and proportional (PSS) memory after the start   goal 42 MiB
//   both programs with the management window open (the window program's, for the record)
//   tray program after opening and closing the window, and after 20 such cycles  goal 45 MiB
//   the window program gone after each close
//   menu click to the management window shown, median and worst of the cycles    goal 600 ms
//   CPU while idle with the character shown, the pointer away and resting on it  goal 0.3 %
//   time from the start to the tray icon                          goal 400 ms
//   time from a rollout append to the reaction panel mapped        goal 0.5 s poll + 50 ms
//   quit time from the tray menu and from SIGTERM, median and worst of 5 starts each  goal 1 s
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/E2eDesktop.h"
#include "signals/CodexHomeFixture.h"

namespace {

using namespace std::chrono_literals;
using pellowynd::testing::E2eDesktop;
using pellowynd::testing::waitUntil;
using Clock = std::chrono::steady_clock;

double residentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return -1;
}

// The proportional set size: shared library pages count in part, so two programs that share
// Qt's libraries do not both count them whole.
double proportionalMiB(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line))
    if (line.rfind("Pss:", 0) == 0) return std::stod(line.substr(4)) / 1024.0;
  return -1;
}

double median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double worst(const std::vector<double>& values) {
  return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// User and system CPU seconds of a process so far.
double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  std::vector<std::string> values;
  while (fields >> field) values.push_back(field);
  if (values.size() < 13) return -1;
  return (std::stod(values[11]) + std::stod(values[12])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// With PELLOWYND_BENCH_SMAPS=folder, the program's memory map at a moment, to see which mappings
// are resident.
void saveMemoryMap(pid_t pid, const std::string& moment) {
  const char* folder = std::getenv("PELLOWYND_BENCH_SMAPS");
  if (!folder || !*folder) return;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::ofstream out(std::string(folder) + "/" + moment + ".smaps");
  out << in.rdbuf();
}

void line(const char* name, double value, const char* unit, double goal) {
  std::printf("%-48s %10.2f %-4s goal %8.2f %-4s ratio %5.2f\n", name, value, unit, goal, unit, value / goal);
}

void makeGoalDatabase(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(
      db,
      "CREATE TABLE thread_goals (thread_id TEXT NOT NULL, goal_id TEXT NOT NULL, status TEXT NOT NULL, "
      "created_at_ms INTEGER NOT NULL, updated_at_ms INTEGER NOT NULL, PRIMARY KEY (thread_id, goal_id));",
      nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// ---- Idle with the character shown ------------------------------------------------------------

// Voluntary context switches of every thread of a process so far: how often it woke to wait again.
long wakeups(pid_t pid) {
  long total = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream status(task.path() / "status");
    std::string text;
    while (std::getline(status, text))
      if (text.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(text.substr(24));
  }
  return total;
}

struct IdleFigures {
  bool characterShown = false;
  bool characterFaded = false;  // the pointer on it made it fade (and let clicks through)
  double cpuPercent = -1, wakeupsPerSecond = -1;                // the pointer away from the character
  double restingCpuPercent = -1, restingWakeupsPerSecond = -1;  // the pointer resting on it
};

// The tray program while nothing happens, Codex in front and the character beside it: once with
// the pointer away, once with the pointer resting on the character.
IdleFigures measureIdleWithCharacter(E2eDesktop& desktop, pid_t pid, std::chrono::seconds length) {
  IdleFigures figures;
  std::optional<E2eDesktop::WindowInfo> character;
  waitUntil(
      [&] {
        for (const auto& window : desktop.visibleWindowsOf(pid))
          if (window.title == "Pellowynd character") character = window;
        return character.has_value();
      },
      10s);
  if (!character) return figures;
  figures.characterShown = true;
  const auto measure = [&](double& cpu, double& rate) {
    std::this_thread::sleep_for(2s);  // what the pointer's move set off settles
    const double cpu0 = cpuSeconds(pid);
    const long woke0 = wakeups(pid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(length);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    cpu = (cpuSeconds(pid) - cpu0) / seconds * 100.0;
    rate = static_cast<double>(wakeups(pid) - woke0) / seconds;
  };
  desktop.server().runToEnd("xdotool mousemove 1240 760");  // on the bare desktop
  measure(figures.cpuPercent, figures.wakeupsPerSecond);
  // The character's middle; Qt writes the fade into the window's opacity property.
  const QPoint middle = character->geometry.center();
  desktop.server().runToEnd("xdotool mousemove " + std::to_string(middle.x()) + " " + std::to_string(middle.y()));
  figures.characterFaded = waitUntil(
      [&] {
        const std::string opacity = desktop.output("xprop -id " + character->id + " _NET_WM_WINDOW_OPACITY");
        const auto equals = opacity.find("= ");
        return equals != std::string::npos && std::stod(opacity.substr(equals + 2)) < 0.2 * 0xffffffffu;
      },
      5s);
  measure(figures.restingCpuPercent, figures.restingWakeupsPerSecond);
  desktop.server().runToEnd("xdotool mousemove 1240 760");
  return figures;
}

void printIdleFigures(const IdleFigures& idle) {
  if (!idle.characterShown) {
    std::printf("the character panel did not show: no idle figures\n");
    return;
  }
  line("idle CPU, Codex in front, character shown (%)", idle.cpuPercent, "%", 0.3);
  std::printf("%-48s %10.1f /s, no goal\n", "idle wake-ups of the tray program's threads", idle.wakeupsPerSecond);
  if (!idle.characterFaded) std::printf("the pointer on the character did not fade it\n");
  line("idle CPU, the pointer resting on the character (%)", idle.restingCpuPercent, "%", 0.3);
  std::printf("%-48s %10.1f /s, no goal\n", "idle wake-ups, pointer resting on the character",
              idle.restingWakeupsPerSecond);
}

}  // namespace

int main() {
  E2eDesktop desktop;
  if (!desktop.available()) {
    std::fprintf(stderr, "bench_app: no test desktop (Xvfb and openbox are needed)\n");
    return 1;
  }
  if (!desktop.startTrayHost()) {
    std::fprintf(stderr, "bench_app: the tray host did not start\n");
    return 1;
  }
  pellowynd::testing::CodexHomeFixture codex;
  std::filesystem::path rollout;
  for (int i = 0; i < 1000; ++i) {
    char id[64];
    std::snprintf(id, sizeof id, "019b2c4e-1111-7000-8000-%012d", i);
    rollout = codex.addThread(id, 1766000000000LL + i, "2026/12/17");
  }
  makeGoalDatabase(codex.home() / "goals_1.sqlite");
  const auto codexWindow = desktop.openWindow({100, 100, 800, 560});
  const auto frame = desktop.outerFrame(codexWindow.id);
  if (!frame) return 1;
  pellowynd::testing::installedPrefix();  // installed before the clock starts

  const auto started = Clock::now();
  auto app = desktop.launch({}, {"CODEX_HOME=" + codex.home().string()});
  const auto inTray = [&] {
    for (const auto& window : desktop.visibleWindowsOf(app->pid()))
      if (desktop.trayArea().contains(window.geometry)) return true;
    return false;
  };
  waitUntil(inTray, 10s);
  const double toTray = std::chrono::duration<double, std::milli>(Clock::now() - started).count();

  // Codex in front: observation runs. Let the greeting end by itself (8 s) and the start settle.
  desktop.activate(codexWindow.id);
  std::this_thread::sleep_for(10s);
  const double startRss = residentMiB(app->pid());
  const double startPss = proportionalMiB(app->pid());
  saveMemoryMap(app->pid(), "start");

  const IdleFigures idle = measureIdleWithCharacter(desktop, app->pid(), 20s);
  if (std::getenv("PELLOWYND_BENCH_IDLE_ONLY")) {
    printIdleFigures(idle);
    return 0;
  }

  // Rollout append to panel mapped, three times, 9 s apart (the same event's pause is 8 s).
  const auto panelShown = [&] {
    for (const auto& window : desktop.visibleWindowsOf(app->pid()))
      if (window.title != "Pellowynd character" && frame->contains(window.geometry)) return true;
    return false;
  };
  std::vector<double> appendToPanel;
  for (int turn = 0; turn < 3; ++turn) {
    desktop.activate(codexWindow.id);
    waitUntil([&] { return !panelShown(); }, 10s);
    const auto appended = Clock::now();
    pellowynd::testing::CodexStateFixture::append(
        rollout, pellowynd::testing::CodexHomeFixture::completedTurn("turn-" + std::to_string(turn)));
    if (waitUntil(panelShown, 5s))
      appendToPanel.push_back(std::chrono::duration<double, std::milli>(Clock::now() - appended).count());
    std::this_thread::sleep_until(appended + 9s);
    // Focus elsewhere and back ends the reaction.
    desktop.server().runToEnd("xdotool key Escape");
  }

  // The management window, opened from the tray menu and closed as a user closes it, 20 times.
  const auto icon = desktop.trayIconOf(app->pid());
  if (!icon) return 1;
  const auto windowProgram = [&]() -> pid_t {
    const auto children = E2eDesktop::childrenOf(app->pid());
    return children.empty() ? 0 : children.front();
  };
  const auto windowOpen = [&] {
    for (const auto& window : desktop.visibleWindowsOf(app->pid()))
      if (window.title == "Pellowynd" && window.geometry.width() >= 600) return true;
    return false;
  };
  // The reactions above decoded images, and the tray menu draws itself once (fonts, style):
  // the baseline for the windows' cost is taken after both.
  desktop.click(icon->center());
  std::this_thread::sleep_for(1s);
  desktop.server().runToEnd("xdotool key Escape");
  std::this_thread::sleep_for(2s);
  const double beforeOpenRss = residentMiB(app->pid());
  const double beforeOpenPss = proportionalMiB(app->pid());
  saveMemoryMap(app->pid(), "before-open");
  std::vector<double> clickToWindow;
  double openTrayRss = -1, openTrayPss = -1, openWindowsRss = -1, openWindowsPss = -1;
  double firstClosedRss = -1, firstClosedPss = -1;
  int windowProgramsLeft = 0;
  constexpr int kCycles = 20;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    Clock::time_point clicked;
    if (!desktop.chooseFromTrayMenu(app->pid(), *icon, E2eDesktop::kOpenTovrel, &clicked)) continue;
    if (!waitUntil(windowOpen, 10s)) continue;
    clickToWindow.push_back(millisecondsSince(clicked));
    if (cycle == 0) {
      std::this_thread::sleep_for(2s);
      openTrayRss = residentMiB(app->pid());
      openTrayPss = proportionalMiB(app->pid());
      if (const pid_t windows = windowProgram()) {
        openWindowsRss = residentMiB(windows);
        openWindowsPss = proportionalMiB(windows);
      }
      saveMemoryMap(app->pid(), "open");
    } else {
      std::this_thread::sleep_for(500ms);
    }
    // A close sent while the window still settles can go unheard: it is sent again each second.
    const auto closing = Clock::now();
    const bool closed = waitUntil(
        [&] {
          desktop.closeWithWindowManager("^Pellowynd$");
          return waitUntil([&] { return !windowOpen(); }, 1s);
        },
        10s);
    const bool ended = waitUntil([&] { return windowProgram() == 0; }, 5s);
    if (!ended) ++windowProgramsLeft;
    std::printf("cycle %2d: shown after %.0f ms, %s, window program %s after %.0f ms\n", cycle + 1,
                clickToWindow.back(), closed ? "closed" : "NOT closed", ended ? "ended" : "STILL RUNNING",
                millisecondsSince(closing));
    if (cycle == 0) {
      std::this_thread::sleep_for(3s);
      firstClosedRss = residentMiB(app->pid());
      firstClosedPss = proportionalMiB(app->pid());
      saveMemoryMap(app->pid(), "closed");
    }
  }
  std::this_thread::sleep_for(3s);
  const double cyclesRss = residentMiB(app->pid());
  const double cyclesPss = proportionalMiB(app->pid());

  line("start to tray icon (ms)", toTray, "ms", 400);
  line("tray program RSS after start (MiB)", startRss, "MiB", 42);
  line("tray program PSS after start (MiB)", startPss, "MiB", 42);
  line("tray program RSS after reactions and the tray menu (MiB)", beforeOpenRss, "MiB", 45);
  line("tray program PSS after reactions and the tray menu (MiB)", beforeOpenPss, "MiB", 45);
  line("tray program RSS, management window open (MiB)", openTrayRss, "MiB", 45);
  line("tray program PSS, management window open (MiB)", openTrayPss, "MiB", 45);
  std::printf("%-48s %10.2f MiB (PSS %.2f MiB), no goal\n", "window program RSS, window open", openWindowsRss,
              openWindowsPss);
  line("tray program RSS after open and close (MiB)", firstClosedRss, "MiB", 45);
  line("tray program PSS after open and close (MiB)", firstClosedPss, "MiB", 45);
  line(("tray program RSS after " + std::to_string(kCycles) + " cycles (MiB)").c_str(), cyclesRss, "MiB", 45);
  line(("tray program PSS after " + std::to_string(kCycles) + " cycles (MiB)").c_str(), cyclesPss, "MiB", 45);
  std::printf("%-48s %10d of %d (goal 0)\n", "window program still running after a close", windowProgramsLeft,
              static_cast<int>(clickToWindow.size()));
  line("menu click to window shown, median (ms)", median(clickToWindow), "ms", 600);
  line("menu click to window shown, worst (ms)", worst(clickToWindow), "ms", 600);
  if (clickToWindow.size() < kCycles) std::printf("only %zu of %d openings showed the window\n", clickToWindow.size(), kCycles);
  printIdleFigures(idle);
  for (std::size_t i = 0; i < appendToPanel.size(); ++i)
    line(("rollout append to panel mapped, run " + std::to_string(i + 1) + " (ms)").c_str(), appendToPanel[i],
         "ms", 550);
  if (appendToPanel.size() < 3) std::printf("only %zu of 3 appends showed a panel\n", appendToPanel.size());
  std::fflush(stdout);

  // Quit time: the program started anew each time, settled, then ended from the tray menu or by
  // SIGTERM. A quit over half a second also leaves a line in the program's log naming its steps.
  app->signal(SIGTERM);
  app->waitForExit(10s);
  for (const bool fromMenu : {true, false}) {
    std::vector<double> quits;
    for (int run = 0; run < 5; ++run) {
      auto program = desktop.launch({}, {"CODEX_HOME=" + codex.home().string()});
      std::optional<QRect> programIcon;
      if (!waitUntil([&] { return (programIcon = desktop.trayIconOf(program->pid())).has_value(); }, 20s)) continue;
      std::this_thread::sleep_for(3s);
      Clock::time_point asked;
      if (fromMenu) {
        if (!desktop.chooseFromTrayMenu(program->pid(), *programIcon, E2eDesktop::kQuit, &asked)) continue;
      } else {
        asked = Clock::now();
        program->signal(SIGTERM);
      }
      if (program->waitForExit(10s)) quits.push_back(millisecondsSince(asked));
    }
    const std::string how = fromMenu ? "quit from the tray menu" : "quit by SIGTERM";
    line((how + ", median of " + std::to_string(quits.size()) + " (ms)").c_str(), median(quits), "ms", 1000);
    line((how + ", worst (ms)").c_str(), worst(quits), "ms", 1000);
  }
  const std::string log = desktop.logOf(*app);
  for (std::size_t at = log.find("Quitting took"); at != std::string::npos; at = log.find("Quitting took", at + 1))
    std::printf("log: %s\n", log.substr(at, log.find('\n', at) - at).c_str());
  return 0;
}
