/*
 * Checks atomic file replacement and the cleanup of leftover temporary files against real folders,
 * a new one for each test. The writer returns an error code that is false on success, so
 * EXPECT_FALSE on it means that the write worked. Cleanup goes by the process id in a temporary
 * file's name.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/support/AtomicFile.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

using testing::TempDir;

TEST(AtomicFile, ReplacesContentsAndLeavesNoTemporaryFile) {
  TempDir dir;
  const auto file = dir.write("settings.json", "old");
  ASSERT_FALSE(writeFileAtomically(file, "new contents"));
  EXPECT_EQ(testing::readFile(file), "new contents");
  int entries = 0;
  // Counts whatever is in the folder, so a leftover is noticed under any name.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(AtomicFile, FailureKeepsTheOldFile) {
  TempDir dir;
  const auto file = dir.write("settings.json", "old");
  ::chmod(dir.path().c_str(), 0500);   // no new entries in the folder
  const bool root = ::geteuid() == 0;  // root writes anyway; the rename path is still exercised
  // The result is kept so that the folder is writable again before anything is checked or cleaned
  // up.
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
  EXPECT_EQ(writeFileAtomically(dir / "missing/settings.json", "x"), std::errc::no_such_file_or_directory);
}

TEST(AtomicFile, RemovesOnlyTheTemporaryFilesOfDeadWriters) {
  TempDir dir;
  const auto file = dir.write("settings.json", "current");
  const pid_t dead = ::fork();
  // The child leaves through _exit, so it doesn't run the test program's exit handlers or flush
  // its buffers a second time.
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);  // reaped: the id names no process now
  const std::string deadName = ".settings.json.tmp-" + std::to_string(dead) + "-123";
  // The parent of the test process serves as a writer that is still running.
  const std::string liveName = ".settings.json.tmp-" + std::to_string(::getppid()) + "-456";
  for (const std::string& name : {deadName, liveName, std::string(".settings.json.tmp-x-1"),
                                  std::string(".other.json.tmp-") + std::to_string(dead) + "-1"}) {
    dir.write(name, "partial");
  }
  // Of the four names just the first qualifies: the others have a live writer, no numeric id, or a
  // different target file.
  EXPECT_EQ(removeStaleTemporaryFiles(file), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / deadName));
  EXPECT_TRUE(std::filesystem::exists(dir / liveName));
  EXPECT_TRUE(std::filesystem::exists(dir / ".settings.json.tmp-x-1"));
  EXPECT_EQ(testing::readFile(file), "current");
}

}  // namespace
}  // namespace pellowynd
