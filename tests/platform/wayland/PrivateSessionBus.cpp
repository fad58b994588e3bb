/*
 * Forks a dbus-daemon that listens on a socket in the object's own folder and hands back its
 * address through a pipe. The constructor blocks until a full line arrives, the pipe closes or ten
 * seconds pass; without that line address_ stays empty. The destructor terminates the child and
 * waits for it, so no zombie is left.
 */
#include "PrivateSessionBus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace pellowynd::testing {

PrivateSessionBus::PrivateSessionBus() {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
  const std::string listen = "--address=unix:path=" + (folder_ / "bus").string();
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl ran, no death signal would come, so the child checks for
    // itself.
    if (::getppid() != parent) ::_exit(127);
    // dup2 onto the same number does nothing and would leave close-on-exec set, so here the flag
    // is cleared by hand.
    if (pipeFds[1] == 3) {
      ::fcntl(3, F_SETFD, 0);
    } else {
      ::dup2(pipeFds[1], 3);
    }
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", listen.c_str(),
             "--print-address=3", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  if (pid_ < 0) {
    ::close(pipeFds[0]);
    return;
  }
  // The daemon prints its address once it listens.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{pipeFds[0], POLLIN, 0};
    if (::poll(&fd, 1, 100) <= 0) continue;
    char buffer[256];
    const auto got = ::read(pipeFds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    line.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeFds[0]);
  if (const auto end = line.find('\n'); end != std::string::npos) address_ = line.substr(0, end);
}

PrivateSessionBus::~PrivateSessionBus() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace pellowynd::testing
