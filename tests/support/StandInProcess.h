#pragma once

#include <sys/types.h>

#include <filesystem>

namespace pellowynd::testing {

// A process whose executable is a file of the test's choosing: a copy of sleep(1) placed at
// `executable`, running until the object goes (or the test program dies). The constructor
// returns once the kernel reports the copy as the process's executable.
class StandInProcess {
 public:
  explicit StandInProcess(const std::filesystem::path& executable);
  ~StandInProcess();
  StandInProcess(const StandInProcess&) = delete;
  StandInProcess& operator=(const StandInProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Kills and reaps it: its pid names no process afterwards (until the kernel reuses it).
  void end();

 private:
  pid_t pid_ = -1;
};

}  // namespace pellowynd::testing
