#include "platform/linux/ProcessIdentity.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/TempDir.h"

namespace pellowynd {
namespace {

namespace fs = std::filesystem;

// A copy of sleep(1) at `executable`, running until the test ends it.
class StandIn {
 public:
  explicit StandIn(const fs::path& executable) {
    fs::create_directories(executable.parent_path());
    fs::copy_file("/bin/sleep", executable);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(1);
      ::execl(executable.c_str(), "ChatGPT", "60", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~StandIn() { end(); }
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// The link only changes at exec: wait until the child runs the copy.
std::optional<std::string> executableOnceStarted(pid_t pid, const fs::path& want) {
  for (int i = 0; i < 200; ++i) {
    const auto path = ProcessIdentity::executablePath(pid);
    if (path && *path == want.string()) return path;
    ::usleep(10000);
  }
  return ProcessIdentity::executablePath(pid);
}

TEST(ProcessIdentity, ReadsTheExecutableOfARunningProcess) {
  EXPECT_EQ(ProcessIdentity::executablePath(::getpid()), fs::read_symlink("/proc/self/exe").string());

  testing::TempDir folder;
  const fs::path app = folder / "chatgpt/ChatGPT";
  StandIn standIn(app);
  EXPECT_EQ(executableOnceStarted(standIn.pid(), app), app.string());

  // Odd bytes in the path come back as they are.
  const fs::path odd = folder / "we ird\nname/ChatGPT";
  StandIn oddStandIn(odd);
  EXPECT_EQ(executableOnceStarted(oddStandIn.pid(), odd), odd.string());
}

TEST(ProcessIdentity, AProcessThatCannotBeReadGivesNone) {
  testing::TempDir folder;
  StandIn standIn(folder / "chatgpt/ChatGPT");
  const pid_t pid = standIn.pid();
  ASSERT_TRUE(executableOnceStarted(pid, folder / "chatgpt/ChatGPT").has_value());
  standIn.end();
  EXPECT_EQ(ProcessIdentity::executablePath(pid), std::nullopt) << "a process that is gone";

  for (const std::int64_t notAPid : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{0x7fffffff},
                                     std::int64_t{1} << 40}) {
    EXPECT_EQ(ProcessIdentity::executablePath(notAPid), std::nullopt) << notAPid;
  }
  // Another user's process (here init, unless the test runs as root).
  if (::geteuid() != 0) {
    EXPECT_EQ(ProcessIdentity::executablePath(1), std::nullopt);
  }
}

}  // namespace
}  // namespace pellowynd
