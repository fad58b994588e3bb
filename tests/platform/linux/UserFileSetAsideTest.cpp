/*
 * Puts a different kind of file at one configuration path in each round, calls the set-aside
 * function once, and checks its result against the folder and the log. A file that is moved must
 * turn up under the .rejected name with one log line; otherwise nothing is renamed or logged.
 */
#include "platform/linux/UserFileSetAside.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/RecordingLogger.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

namespace fs = std::filesystem;

// What QSettings would block on or read without end is moved aside before it opens its file; a
// small regular file, or none, is left to it.
TEST(UserFileSetAsideTest, OnlyASmallRegularFileIsLeftInPlace) {
  enum class Kind { missing, small, large, fifo, endlessDevice, folder };
  struct Case {
    const char* name;
    Kind kind;
    bool setAside;
  };
  const Case cases[] = {{"missing", Kind::missing, false},         {"small", Kind::small, false},
                        {"2 MiB", Kind::large, true},              {"FIFO", Kind::fifo, true},
                        {"link to /dev/zero", Kind::endlessDevice, true}, {"folder", Kind::folder, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::RecordingLogger logger;
    const fs::path file = dir / "Pellowynd.conf";
    switch (c.kind) {
      case Kind::missing:
        break;
      case Kind::small:
        dir.write("Pellowynd.conf", "[General]\nkey=value\n");
        break;
      case Kind::large:
        dir.write("Pellowynd.conf", "[General]\n");
        // Extends the file to 2 MiB without writing that much, which is twice the 1 MiB limit
        // passed below.
        ASSERT_EQ(::truncate(file.c_str(), 2 << 20), 0);
        break;
      case Kind::fifo:
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        break;
      case Kind::endlessDevice:
        fs::create_symlink("/dev/zero", file);
        break;
      case Kind::folder:
        fs::create_directory(file);
        break;
    }
    EXPECT_EQ(setAsideUnlessSmallRegularFile(file, 1 << 20, logger), c.setAside);
    // symlink_status looks at the link itself, so the check is about the moved link and not about
    // /dev/zero behind it.
    EXPECT_EQ(fs::exists(fs::symlink_status(dir / "Pellowynd.conf.rejected")), c.setAside);
    // Only the small file is still there: a missing one is not set aside, but it is not created
    // either.
    EXPECT_EQ(fs::exists(fs::symlink_status(file)), c.kind == Kind::small);
    EXPECT_EQ(logger.lines().size(), c.setAside ? 1u : 0u);
  }
}

}  // namespace
}  // namespace pellowynd
