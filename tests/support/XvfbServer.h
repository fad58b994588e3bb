#pragma once

#include <sys/types.h>
#include <string>

#include <cstdlib>
#include <vector>

namespace pellowynd::testing {

// A private X server (Xvfb) for one test program, started with -displayfd so that parallel
// test programs never fight over a display number. DISPLAY is set while it runs.
// Under CI=true a missing Xvfb is a failure; elsewhere tests may skip (see available()).
class XvfbServer {
 public:
  explicit XvfbServer(int width = 1920, int height = 1080);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool available() const { return pid_ > 0; }
  const std::string& display() const { return display_; }
  const std::string& failure() const { return failure_; }

  // Starts a program (such as openbox) on this display; stopped with the server.
  pid_t spawn(const std::string& command);

 private:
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
        FAIL() << "Xvfb is required under CI: " << (server).failure();           \
      }                                                                          \
      GTEST_SKIP() << "no Xvfb: " << (server).failure();                         \
    }                                                                            \
  } while (false)

}  // namespace pellowynd::testing
