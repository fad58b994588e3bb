/*
 * Checks that writeFileAtomically swaps in the new contents whole, signals success by a result
 * that tests false, and leaves the old contents in place when the folder refuses new entries.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/AtomicFile.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

using testing::TempDir;

TEST(AtomicFile, ReplacesContentsAndLeavesNoTemporaryFile) {
  TempDir dir;
  const auto file = dir.write("settings.json", "old");
  ASSERT_FALSE(writeFileAtomically(file, "new contents"));
  EXPECT_EQ(testing::readFile(file), "new contents");
  // Counting directory entries, hidden ones included, catches a leftover temporary file whatever
  // its name; only settings.json may remain.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(AtomicFile, FailureKeepsTheOldFile) {
  TempDir dir;
  const auto file = dir.write("settings.json", "old");
  ::chmod(dir.path().c_str(), 0500);  // no new entries in the folder
  const bool root = ::geteuid() == 0;  // root writes anyway; the rename path is still exercised
  const auto error = writeFileAtomically(file, "new");
  ::chmod(dir.path().c_str(), 0700);
  if (root) {
    EXPECT_FALSE(error);
  } else {
    EXPECT_TRUE(error);
    EXPECT_EQ(testing::readFile(file), "old");
  }
}

TEST(AtomicFile, MissingFolderIsAnError) {
  TempDir dir;
  // The missing parent folder is not created on demand; it comes back as the error.
  EXPECT_EQ(writeFileAtomically(dir / "missing/settings.json", "x"), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace pellowynd
