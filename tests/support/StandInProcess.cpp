/*
 * Copies a system program to the requested path, forks and executes it, then polls until the
 * kernel names the copy as the child's executable.
 */
#include "support/StandInProcess.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace pellowynd::testing {

StandInProcess::StandInProcess(const std::filesystem::path& executable) {
  std::filesystem::create_directories(executable.parent_path());
  std::filesystem::copy_file("/bin/sleep", executable, std::filesystem::copy_options::overwrite_existing);
  const std::string path = executable.string();
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before the death signal was set, no signal would come, so the child
    // checks and leaves.
    if (::getppid() != parent) ::_exit(1);
    ::execl(path.c_str(), executable.filename().c_str(), "600", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Until the exec, /proc/PID/exe still names the test program.
  const auto link = "/proc/" + std::to_string(pid_) + "/exe";
  for (int i = 0; i < 500; ++i) {
    std::error_code error;
    // The link holds an absolute, resolved path, so `executable` must have that form to match.
    if (std::filesystem::read_symlink(link, error) == executable) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // No destructor runs after a throwing constructor, so the child is reaped here.
  end();
  throw std::runtime_error("the stand-in " + path + " did not start");
}

StandInProcess::~StandInProcess() {
  end();
}

void StandInProcess::end() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace pellowynd::testing
