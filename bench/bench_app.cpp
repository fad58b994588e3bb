// The real program, installed into a temporary prefix, on a test desktop (Xvfb, openbox, trayer)
// with a Codex look-alike window in front whose state database holds 1,000 root threads, and
// goal reactions on (a goal database with its table). One line per figure, with its ratio to
// the goal:
//   resident memory after the start, no window open              goal 45 MiB
//   resident memory after opening and closing the management window
//   CPU while idle, per minute                                    goal 0.5 % of one core
//   time from the start to the tray icon                          goal 400 ms
//   time from a rollout append to the reaction panel mapped        goal 0.5 s poll + 50 ms
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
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
  saveMemoryMap(app->pid(), "start");

  // Idle: Codex in front, nothing happens.
  const double cpu0 = cpuSeconds(app->pid());
  const auto idleStart = Clock::now();
  std::this_thread::sleep_for(30s);
  const double idleSeconds = std::chrono::duration<double>(Clock::now() - idleStart).count();
  const double idlePercent = (cpuSeconds(app->pid()) - cpu0) / idleSeconds * 100.0;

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

  // The management window opened (by a second launch) and closed again.
  auto second = desktop.launch({}, {"CODEX_HOME=" + codex.home().string()});
  second->waitForExit(10s);
  const auto windowOpen = [&] {
    for (const auto& window : desktop.visibleWindowsOf(app->pid()))
      if (window.title == "Pellowynd" && window.geometry.width() >= 600) return true;
    return false;
  };
  waitUntil(windowOpen, 10s);
  std::this_thread::sleep_for(2s);
  const double openRss = residentMiB(app->pid());
  saveMemoryMap(app->pid(), "open");
  // Closed as a user closes it: the window manager's close (Alt+F4) asks the window to close;
  // `windowclose` would destroy the X window behind the program's back.
  desktop.server().runToEnd(
      "xdotool search --onlyvisible --name '^Pellowynd$' windowactivate --sync key --clearmodifiers alt+F4");
  waitUntil([&] { return !windowOpen(); }, 5s);
  std::this_thread::sleep_for(3s);
  const double closedRss = residentMiB(app->pid());
  saveMemoryMap(app->pid(), "closed");

  line("start to tray icon (ms)", toTray, "ms", 400);
  line("resident after start, no window (MiB)", startRss, "MiB", 45);
  line("resident with the management window open (MiB)", openRss, "MiB", 45);
  line("resident after closing it (MiB)", closedRss, "MiB", 45);
  line("idle CPU, Codex in front (% of a core per min)", idlePercent, "%", 0.5);
  for (std::size_t i = 0; i < appendToPanel.size(); ++i)
    line(("rollout append to panel mapped, run " + std::to_string(i + 1) + " (ms)").c_str(), appendToPanel[i],
         "ms", 550);
  if (appendToPanel.size() < 3) std::printf("only %zu of 3 appends showed a panel\n", appendToPanel.size());
  return 0;
}
