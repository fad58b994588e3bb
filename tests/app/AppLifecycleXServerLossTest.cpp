// When the X server goes away, Qt ends the program from inside its event loop with exit(1):
// the application's stop must run all the same, so that a settings value still waiting for its
// write reaches the disk.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "app/AppLifecycleController.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

namespace pellowynd {
namespace {

using namespace std::chrono_literals;

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
  return done();
}

[[noreturn]] void runApplication(const std::filesystem::path& folder) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  int argc = 1;
  char name[] = "lifecycle";
  char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  QGuiApplication application(argc, argv);
  AppLifecycleController lifecycle;
  lifecycle.start = [&] { std::ofstream(folder / "started") << "started"; };
  lifecycle.stop = [&] { std::ofstream(folder / "stopped") << "stopped"; };
  lifecycle.stopAlsoAtExit();
  QTimer::singleShot(0, &application, [&] { lifecycle.applicationDidFinishLaunching(); });
  application.exec();
  std::_Exit(0);  // not reached while the X server is gone: Qt ends the process itself
}

TEST(AppLifecycleXServerLossTest, TheStopRunsWhenTheXServerGoesAway) {
  auto server = std::make_unique<testing::XvfbServer>(320, 240);
  PELLOWYND_REQUIRE_X(*server);
  testing::TempDir folder;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) runApplication(folder.path());

  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(folder / "started"); }, 20s));
  server.reset();  // the X server goes away
  // The child ends by itself; it may be reaped before this test looks.
  const auto gone = [child] {
    int status = 0;
    return ::waitpid(child, &status, WNOHANG) != 0 && ::kill(child, 0) != 0;
  };
  const bool ended = waitFor(gone, 20s);
  if (!ended) ::kill(child, SIGKILL);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(std::filesystem::exists(folder / "stopped"));
}

}  // namespace
}  // namespace pellowynd
