#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace pellowynd::testing {

// A private X server for one test program, started with -displayfd so that parallel test
// programs never fight over a display number; DISPLAY names it while it runs. The server and
// every program started on it die with the test program, also when that is killed
// (PR_SET_PDEATHSIG), and their home, configuration, cache, data, state and runtime folders
// are inside the server's own temporary folder, which goes with it.
class XServer {
 public:
  virtual ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool available() const { return pid_ > 0; }
  const std::string& display() const { return display_; }
  const std::string& failure() const { return failure_; }
  // The folder the server's programs see as their home; also for the test's own files.
  const std::filesystem::path& home() const { return home_.path(); }

  // Starts a program (such as openbox) on this display; stopped with the server.
  pid_t spawn(const std::string& command);
  // Stops a program that spawn() started.
  void stop(pid_t pid);
  // Runs a command on this display to its end; its exit status, -1 when it did not exit.
  int runToEnd(const std::string& command);

 protected:
  XServer();
  // Starts the server: `arguments` without the -displayfd option, which is added.
  void start(const std::vector<std::string>& arguments);
  void fail(std::string reason) { failure_ = std::move(reason); }

 private:
  pid_t startChild(const std::vector<std::string>& arguments, int displayFd);

  TempDir home_;
  std::vector<std::string> environment_;  // the children's, made before any fork
  pid_t pid_ = -1;
  std::string display_;
  std::string failure_;
  std::string previousDisplay_;
  bool hadDisplay_ = false;
  std::vector<pid_t> children_;
};

// Skips the current test when no X server could be started, except under CI where that fails.
#define PELLOWYND_REQUIRE_X(server)                                              \
  do {                                                                           \
    if (!(server).available()) {                                                 \
      if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") { \
        FAIL() << "an X server is required under CI: " << (server).failure();    \
      }                                                                          \
      GTEST_SKIP() << "no X server: " << (server).failure();                     \
    }                                                                            \
  } while (false)

}  // namespace pellowynd::testing
