/*
 * Runs an X server and its client programs as child processes with their own environment. The
 * constructor prepares that environment, start() launches the server and learns its display number
 * through a pipe, and later children get that number as DISPLAY. Server and clients go through the
 * same fork and exec path, so start() has to succeed before a client can reach this display. The
 * destructor ends the clients before the server and then puts the test program's own DISPLAY back.
 */
#include "support/XServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "support/TestHome.h"

extern char** environ;

namespace pellowynd::testing {
namespace {

void stopProcess(pid_t pid) {
  // To kill(), 0 means the caller's process group and -1 every process it may signal, so an unset
  // pid must not get past here.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  // Allows about two seconds (100 times 20 ms) for a clean exit before SIGKILL; the waitpid()
  // calls also reap the child, so no zombie stays behind.
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// The result borrows from `strings`, which must stay alive and unchanged until exec; the null at
// the end is the terminator exec expects.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

XServer::XServer() {
  // The children's environment: this one with every per-user folder inside the temporary one.
  const auto& folder = home_.path();
  const auto folders = TestHome::userFolders(folder);
  for (const auto& [_, path] : folders) std::filesystem::create_directories(path);
  ::chmod((folder / "runtime").c_str(), 0700);
  for (char** entry = environ; *entry; ++entry) {
    const std::string variable = *entry;
    // Variables that are replaced below are left out, since a name listed twice could still give a
    // child the old value.
    if (!folders.contains(variable.substr(0, variable.find('=')))) environment_.push_back(variable);
  }
  for (const auto& [name, path] : folders) environment_.push_back(name + "=" + path.string());
}

pid_t XServer::startChild(const std::vector<std::string>& arguments, int displayFd) {
  // Everything the child needs is made before the fork: between fork and exec only
  // async-signal-safe calls are allowed (Qt's threads may hold the allocator's lock).
  std::vector<std::string> argv = arguments;
  std::vector<std::string> envp = environment_;
  if (!display_.empty()) {
    std::erase_if(envp, [](const std::string& v) { return v.starts_with("DISPLAY="); });
    envp.push_back("DISPLAY=" + display_);
  }
  auto argPointers = pointers(argv);
  auto envPointers = pointers(envp);
  const std::string folder = home_.path().string();
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Dies with the test program, also when that is killed outright.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl() took effect, no death signal would ever come, so the child
    // checks for itself.
    if (::getppid() != parent) ::_exit(1);
    if (displayFd == 3) {
      ::fcntl(3, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
    } else if (displayFd >= 0) {
      ::dup2(displayFd, 3);
    }
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, STDIN_FILENO);
    ::dup2(devnull, STDOUT_FILENO);
    ::dup2(devnull, STDERR_FILENO);
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execvpe(argPointers[0], argPointers.data(), envPointers.data());
    ::_exit(127);
  }
  return pid;
}

void XServer::start(const std::vector<std::string>& arguments) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    failure_ = std::strerror(errno);
    return;
  }
  std::vector<std::string> withFd = arguments;
  // The options go right after the program name, so `arguments` must not be empty.
  withFd.insert(withFd.begin() + 1, {"-displayfd", "3"});
  const pid_t pid = startChild(withFd, fds[1]);
  ::close(fds[1]);
  // The parent's write end is closed by now; while it stayed open, a server that died early would
  // never show up as end of file in the loop below.
  if (pid < 0) {
    failure_ = std::strerror(errno);
    ::close(fds[0]);
    return;
  }
  std::string number;
  pollfd waiter{fds[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // The 200 ms limit brings the loop back to the deadline check even when the server writes
    // nothing.
    if (::poll(&waiter, 1, 200) <= 0) continue;
    char c = 0;
    const ssize_t n = ::read(fds[0], &c, 1);
    if (n <= 0 || c == '\n') break;
    number.push_back(c);
  }
  ::close(fds[0]);
  if (number.empty()) {
    failure_ = arguments.front() + " did not start";
    stopProcess(pid);
    return;
  }
  pid_ = pid;
  display_ = ":" + number;
  if (const char* old = std::getenv("DISPLAY")) {
    hadDisplay_ = true;
    previousDisplay_ = old;
  }
  ::setenv("DISPLAY", display_.c_str(), 1);
}

pid_t XServer::spawn(const std::string& command) {
  // With "exec" the shell becomes the program, so the pid kept here is the program's own and
  // stop() signals it directly.
  const pid_t pid = startChild({"/bin/sh", "-c", "exec " + command}, -1);
  if (pid > 0) children_.push_back(pid);
  return pid;
}

void XServer::stop(pid_t pid) {
  if (std::erase(children_, pid) > 0) stopProcess(pid);
}

int XServer::runToEnd(const std::string& command) {
  const pid_t pid = startChild({"/bin/sh", "-c", command}, -1);
  if (pid < 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

XServer::~XServer() {
  for (const pid_t child : children_) stopProcess(child);
  stopProcess(pid_);
  // hadDisplay_ is set only by a successful start(), so a server that never ran leaves DISPLAY
  // untouched.
  if (hadDisplay_) {
    ::setenv("DISPLAY", previousDisplay_.c_str(), 1);
  } else if (pid_ > 0) {
    ::unsetenv("DISPLAY");
  }
}

}  // namespace pellowynd::testing
