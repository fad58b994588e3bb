/*
 * Checks that an X server and its window manager do not outlive a test program that is killed
 * without any chance to clean up. The test forks: the child starts Xvfb and openbox, reports the
 * process ids and the temporary folder through a pipe, then sleeps until it is killed. The parent
 * uses the report and /proc to find both processes, checks where openbox keeps its files, kills
 * the child and waits for the other two to disappear.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "support/XvfbServer.h"

namespace pellowynd {
namespace {

// Gone, or a zombie nobody reaps (a container's first process may not).
bool isGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The program name stands in parentheses and may itself contain spaces or parentheses, so the
  // search runs from the end. In "812 (Xvfb) S 640" the last parenthesis is at index 9 and the
  // state letter at 11.
  const auto close = line.rfind(')');
  return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

bool waitFor(const std::function<bool()>& done, int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // The condition is tested before the deadline, so it gets one more try after the last sleep.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The per-user folders a process was started with.
std::map<std::string, std::string> userFolders(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::map<std::string, std::string> folders;
  std::string entry;
  // Entries in environ are separated by NUL bytes, not newlines.
  while (std::getline(in, entry, '\0')) {
    const auto equals = entry.find('=');
    const std::string name = entry.substr(0, equals);
    if (name == "HOME" || name.starts_with("XDG_")) folders[name] = entry.substr(equals + 1);
  }
  return folders;
}

// A test program killed outright takes its X server and the window manager with it, and the
// window manager wrote its files into the server's temporary folder, not the user's home.
TEST(XServerLifetime, ServerAndWindowManagerDieWithAKilledTestAndWriteOnlyInTheirFolder) {
  std::error_code ignored;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t test = ::fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    ::close(fds[0]);
    testing::XvfbServer server(640, 480);
    // _exit leaves the forked copy at once, without running the rest of the test program or its
    // exit handlers.
    if (!server.available()) ::_exit(2);
    const pid_t openbox = server.spawn("openbox --sm-disable");
    const std::string report =
        std::to_string(::getpid()) + " " + std::to_string(openbox) + " " + server.home().string() + "\n";
    if (::write(fds[1], report.data(), report.size()) < 0) ::_exit(3);
    // The child must never return, as the destructor of the server could then do the cleanup that
    // is to be tested without it.
    for (;;) ::pause();
  }
  ::close(fds[1]);
  // The parent has closed its own write end, so a child that exits without reporting ends the read
  // loop with an empty report instead of blocking it.
  std::string report;
  char c = 0;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') report.push_back(c);
  ::close(fds[0]);
  if (report.empty()) {
    int status = 0;
    ::waitpid(test, &status, 0);
    // A machine without Xvfb skips the test, but with CI set to "true" a missing server is a
    // failure.
    if (const char* ci = std::getenv("CI"); !ci || std::string(ci) != "true") GTEST_SKIP() << "no Xvfb";
    FAIL() << "the test program could not start Xvfb";
  }
  // The server is the killed program's other child: find it by its parent.
  pid_t openbox = 0;
  std::string home;
  {
    std::istringstream in(report);
    pid_t ignoredPid = 0;
    in >> ignoredPid >> openbox >> home;
  }
  const std::filesystem::path log = std::filesystem::path(home) / ".cache/openbox/openbox.log";
  EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(log); }, 20000))
      << "openbox wrote no log in " << home;
  pid_t xvfb = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // Entries without a readable stat file, or whose process has just ended, are passed over.
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos || line.find("(Xvfb)") == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == test) xvfb = std::stoi(entry.path().filename().string());
  }
  ASSERT_GT(xvfb, 0);
  // Both processes must be seen alive before the kill, or their absence afterwards would prove
  // nothing.
  ASSERT_FALSE(isGone(openbox));
  const auto folders = userFolders(openbox);
  for (const char* name :
       {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
    ASSERT_TRUE(folders.contains(name)) << name;
    EXPECT_TRUE(folders.at(name).starts_with(home)) << name << "=" << folders.at(name);
  }

  ::kill(test, SIGKILL);
  ::waitpid(test, nullptr, 0);
  // These are not children of this process, so it cannot wait for them with waitpid and polls
  // /proc instead.
  EXPECT_TRUE(waitFor([&] { return isGone(openbox); }, 10000)) << "openbox outlived the killed test";
  EXPECT_TRUE(waitFor([&] { return isGone(xvfb); }, 10000)) << "Xvfb outlived the killed test";

  std::filesystem::remove_all(home, ignored);  // the killed program could not
}

}  // namespace
}  // namespace pellowynd
