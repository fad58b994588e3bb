#include "platform/linux/ProcessIdentity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/StandInProcess.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

namespace fs = std::filesystem;

TEST(ProcessIdentity, ReadsTheExecutableOfARunningProcess) {
  EXPECT_EQ(ProcessIdentity::executablePath(::getpid()), fs::read_symlink("/proc/self/exe").string());

  testing::TempDir folder;
  const fs::path app = folder / "chatgpt/ChatGPT";
  testing::StandInProcess standIn(app);
  EXPECT_EQ(ProcessIdentity::executablePath(standIn.pid()), app.string());

  // Odd bytes in the path come back as they are.
  const fs::path odd = folder / "we ird\nname/ChatGPT";
  testing::StandInProcess oddStandIn(odd);
  EXPECT_EQ(ProcessIdentity::executablePath(oddStandIn.pid()), odd.string());
}

TEST(ProcessIdentity, AProcessThatCannotBeReadGivesNone) {
  testing::TempDir folder;
  testing::StandInProcess standIn(folder / "chatgpt/ChatGPT");
  // The number is kept before end(), because the lookup is repeated with it once the process is
  // gone.
  const pid_t pid = standIn.pid();
  ASSERT_TRUE(ProcessIdentity::executablePath(pid).has_value());
  standIn.end();
  EXPECT_EQ(ProcessIdentity::executablePath(pid), std::nullopt) << "a process that is gone";

  // The last value doesn't fit a 32-bit pid_t: cut down to 32 bits, 1 << 40 would become 0.
  for (const std::int64_t notAPid :
       {std::int64_t{0}, std::int64_t{-1}, std::int64_t{0x7fffffff}, std::int64_t{1} << 40}) {
    EXPECT_EQ(ProcessIdentity::executablePath(notAPid), std::nullopt) << notAPid;
  }
  // Another user's process (here init, unless the test runs as root).
  if (::geteuid() != 0) {
    EXPECT_EQ(ProcessIdentity::executablePath(1), std::nullopt);
  }
}

}  // namespace
}  // namespace pellowynd
