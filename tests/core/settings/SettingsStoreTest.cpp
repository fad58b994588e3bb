/*
 * Exercises loading and saving of the settings document on real files in a temporary folder.
 * Loading falls back to the defaults when the document is missing or rejected and leaves the disk
 * alone; saving writes the new document in one replacing step and first keeps a rejected one
 * aside. A store remembers the rejection between load() and the next save(), so the order of the
 * two calls matters. Failures are provoked with operating system means such as size limits, a
 * FIFO, blocked paths and a killed child process.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/settings/SettingsStoring.h"
#include "support/RecordingLogger.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

using testing::readFile;
using testing::RecordingLogger;
using testing::TempDir;

// Counts warnings alone, so lines of other levels do not disturb the expectations.
int warningsIn(const RecordingLogger& logger) {
  int count = 0;
  for (const auto& line : logger.lines()) count += line.level == LogLevel::warning ? 1 : 0;
  return count;
}

// Many tests compare this value with what is loaded after a save. A field outside its allowed
// range, such as an idleTimeout of 1e9, would be clamped on the way and no longer compare equal.
TovrelSettings changedSettings() {
  TovrelSettings s = TovrelSettings::defaultValue();
  s.mode = TovrelMode::persistent;
  s.opacity = 0.5;
  s.customPosition = NormalizedPosition(0.2, 0.8);
  s.character.selectedID = "mira";
  return s;
}

// Saves while the process may write no file beyond 64 bytes, so the write step fails (also as
// root, where folder permissions do not stop it).
Status<SettingsSaveError> saveUnderFileSizeLimit(SettingsStore& store, const TovrelSettings& settings) {
  rlimit previous{};
  // EXPECT is used because a GoogleTest ASSERT returns without a value and does not compile in a
  // function with a result.
  EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit small = previous;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again without special rights.
  small.rlim_cur = 64;
  // By default SIGXFSZ ends the process. Ignored, it lets the oversized write fail with an error
  // the store can report. It is set before the limit and restored after it, so no write meets the
  // limit with the default action in force.
  const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto result = store.save(settings);
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ::signal(SIGXFSZ, previousHandler);
  return result;
}

TEST(SettingsStore, MissingFileGivesDefaultsAndFirstSaveCreatesFolderAndFile) {
  TempDir dir;
  RecordingLogger logger;
  // Two folder levels are missing, so the first save has to create more than the direct parent.
  SettingsStore store(dir / "data/Pellowynd/settings.json", logger);
  EXPECT_EQ(store.load(), TovrelSettings::defaultValue());
  EXPECT_FALSE(std::filesystem::exists(dir / "data"));
  // A missing file is the normal first start and is not worth a log line.
  EXPECT_TRUE(logger.lines().empty());

  ASSERT_TRUE(store.save(changedSettings()).ok());
  EXPECT_EQ(store.load(), changedSettings());
  EXPECT_FALSE(std::filesystem::exists(store.rejectedURL()));
  EXPECT_EQ(warningsIn(logger), 0);
}

TEST(SettingsStore, SavesTheNormalizedValueAndDropsUnknownKeys) {
  TempDir dir;
  RecordingLogger logger;
  const auto file = dir.write("settings.json", R"({"unknown":true,"mode":"paused"})");
  // The store is wrapped here, so the round trip also goes through DefaultSettingsStore.
  DefaultSettingsStore store(SettingsStore(file, logger));
  TovrelSettings loaded = store.load();
  EXPECT_EQ(loaded.mode, TovrelMode::paused);
  loaded.idleTimeout = 1e9;
  loaded.reactionSoundVolume = 3;  // not clamped in memory, written as it is
  ASSERT_TRUE(store.save(loaded).ok());
  const auto written = nlohmann::json::parse(readFile(file));
  EXPECT_FALSE(written.contains("unknown"));
  EXPECT_EQ(written["idleTimeout"], 3600);
  EXPECT_EQ(written["reactionSoundVolume"], 3);
  // The volume of 3 reached the file unchanged and is limited to 1 on reading, while idleTimeout
  // was already limited to 3600 on writing.
  EXPECT_EQ(store.load().reactionSoundVolume, 1);
}

TEST(SettingsStore, RejectedDocumentIsKeptAsideByTheFirstSaveOnly) {
  TempDir dir;
  RecordingLogger logger;
  // "Paused" with a capital is not an accepted mode. The valid opacity of 0.5 is not rescued: one
  // bad value rejects the whole document.
  const std::string original = R"({"mode":"Paused","opacity":0.5})";
  const auto file = dir.write("settings.json", original);
  SettingsStore store(file, logger);

  EXPECT_EQ(store.load(), TovrelSettings::defaultValue());
  EXPECT_EQ(readFile(file), original);  // loading never writes
  EXPECT_FALSE(std::filesystem::exists(store.rejectedURL()));
  EXPECT_EQ(warningsIn(logger), 1);

  dir.write("settings.json.rejected", "an older rejected document");  // replaced
  ASSERT_TRUE(store.save(changedSettings()).ok());
  EXPECT_EQ(readFile(store.rejectedURL()), original);
  EXPECT_EQ(store.load(), changedSettings());
  // One warning came from the rejected load and the second from keeping the document aside.
  EXPECT_EQ(warningsIn(logger), 2);
  // The settings file now holds a document the store wrote itself. Keeping that one aside as well
  // would overwrite the only copy of the user's original.
  ASSERT_TRUE(store.save(TovrelSettings::defaultValue()).ok());
  EXPECT_EQ(readFile(store.rejectedURL()), original);  // the second save keeps nothing more
  EXPECT_EQ(warningsIn(logger), 2);
}

// Keeping a rejected document aside must not cost it its place: a save that fails afterwards
// leaves it as the settings file, as any failed save leaves the old document.
TEST(SettingsStore, WriteFailureAfterKeepingARejectedDocumentLeavesItInPlace) {
  TempDir dir;
  RecordingLogger logger;
  const std::string original = R"({"mode":"Paused"})";
  const auto file = dir.write("settings.json", original);
  SettingsStore store(file, logger);
  ASSERT_EQ(store.load(), TovrelSettings::defaultValue());

  // The original has 17 bytes and stays below the limit of 64, while the new document exceeds it.
  // The save thus gets past keeping the original aside and fails on writing.
  const auto failed = saveUnderFileSizeLimit(store, changedSettings());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().step, SettingsSaveError::Step::write);
  EXPECT_EQ(readFile(file), original);
  EXPECT_EQ(readFile(store.rejectedURL()), original);

  // The retry succeeds, and the document kept aside is still the original.
  ASSERT_TRUE(store.save(changedSettings()).ok());
  EXPECT_EQ(store.load(), changedSettings());
  EXPECT_EQ(readFile(store.rejectedURL()), original);
}

TEST(SettingsStore, UnreadableDocumentGivesDefaultsAndIsKeptAside) {
  TempDir dir;
  RecordingLogger logger;
  const auto file = dir / "settings.json";
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);  // reading a FIFO would block; it is refused
  SettingsStore store(file, logger);
  EXPECT_EQ(store.load(), TovrelSettings::defaultValue());
  EXPECT_EQ(warningsIn(logger), 1);
  ASSERT_TRUE(store.save(changedSettings()).ok());
  // The FIFO itself was put aside; nothing tried to read its content. A regular file now stands in
  // its place, as the next load shows.
  EXPECT_TRUE(std::filesystem::is_fifo(store.rejectedURL()));
  EXPECT_EQ(store.load(), changedSettings());
}

// A document far beyond any settings is rejected by its size alone, before a byte is read: a
// sparse 100 GiB file would otherwise abort every start with an allocation failure.
TEST(SettingsStore, DocumentOverTheSizeCapIsRejectedUnreadAndKeptAside) {
  TempDir dir;
  RecordingLogger logger;
  const auto file = dir / "settings.json";
  // The shift binds tighter than the bit-or, so the first size is 1 MiB plus one byte, 1048577.
  // The second is 100 GiB, which truncate() makes as a hole without filling the disk.
  for (const off_t size : {off_t{1} << 20 | 1, off_t{100} << 30}) {
    SCOPED_TRACE(size);
    // Clears what the first size left, so the size checked below belongs to this pass.
    std::filesystem::remove(dir / "settings.json.rejected");
    ASSERT_EQ(::truncate(dir.write("settings.json", R"({"mode":"Paused"})").c_str(), size), 0);
    SettingsStore store(file, logger);
    EXPECT_EQ(store.load(), TovrelSettings::defaultValue());
    ASSERT_FALSE(logger.lines().empty());
    EXPECT_NE(logger.lines().back().message.find("rejected (larger than"), std::string::npos);
    ASSERT_TRUE(store.save(changedSettings()).ok());
    EXPECT_EQ(std::filesystem::file_size(store.rejectedURL()), static_cast<std::uintmax_t>(size));
    EXPECT_EQ(store.load(), changedSettings());
  }
}

TEST(SettingsStore, HostileDocumentsGiveDefaultsWithoutCrashing) {
  TempDir dir;
  RecordingLogger logger;
  const std::string deep(200000, '[');
  // The nested arrays would exhaust the stack of a parser that recurses without a limit; the
  // second one is even balanced. The length 3 is given for the zero bytes because a plain C string
  // would end at the first one, and 1e99999 is beyond the range of a double.
  for (const std::string& document :
       {deep, deep + std::string(200000, ']'), std::string("{\"a\":") + deep, std::string("\0\0\0", 3),
        std::string(R"({"mode":"zavi")"), std::string(R"({"opacity":1e99999})")}) {
    const auto file = dir.write("settings.json", document);
    SettingsStore store(file, logger);
    EXPECT_EQ(store.load(), TovrelSettings::defaultValue());
  }
  // The file has to go first, since a folder cannot be created under a name that is taken.
  std::filesystem::remove(dir / "settings.json");
  std::filesystem::create_directory(dir / "settings.json");
  EXPECT_EQ(SettingsStore(dir / "settings.json", logger).load(), TovrelSettings::defaultValue());
}

TEST(SettingsStore, FailedSavesThrowTheirStepAndLeaveTheOldDocument) {
  TempDir dir;
  RecordingLogger logger;
  const auto file = dir / "settings.json";
  SettingsStore store(file, logger);
  ASSERT_TRUE(store.save(changedSettings()).ok());
  const std::string before = readFile(file);

  TovrelSettings nonFinite = changedSettings();
  // JSON has no way to write NaN, so this save fails while encoding, before the disk is touched.
  nonFinite.character.opacity = std::nan("");
  auto encodeFailure = store.save(nonFinite);
  ASSERT_FALSE(encodeFailure.ok());
  EXPECT_EQ(encodeFailure.error().step, SettingsSaveError::Step::encode);
  EXPECT_EQ(readFile(file), before);

  // The write itself fails: the old document stays and no temporary file is left.
  auto limitedFailure = saveUnderFileSizeLimit(store, TovrelSettings::defaultValue());
  ASSERT_FALSE(limitedFailure.ok());
  EXPECT_EQ(limitedFailure.error().step, SettingsSaveError::Step::write);
  EXPECT_EQ(readFile(file), before);
  // The one entry is settings.json. This count has to come before the blocking file and folder
  // below are added to the same directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // A file where the folder should be: the folder cannot be made (also as root).
  const auto blocker = dir.write("blocked", "x");
  auto folderFailure = SettingsStore(blocker / "Pellowynd/settings.json", logger).save(changedSettings());
  ASSERT_FALSE(folderFailure.ok());
  EXPECT_EQ(folderFailure.error().step, SettingsSaveError::Step::createFolder);
  EXPECT_FALSE(folderFailure.error().description().empty());

  // A folder where the file should be: the replacing rename fails.
  std::filesystem::create_directory(dir / "occupied.json");
  auto writeFailure = SettingsStore(dir / "occupied.json", logger).save(changedSettings());
  ASSERT_FALSE(writeFailure.ok());
  EXPECT_EQ(writeFailure.error().step, SettingsSaveError::Step::write);
  EXPECT_NE(writeFailure.error().description().find("occupied.json"), std::string::npos);
  // The failed rename must not have removed or replaced the folder.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "occupied.json"));
  EXPECT_EQ(readFile(file), before);
}

// A writer killed at any moment leaves the old or the new document, never a broken one.
TEST(SettingsStore, SaveKilledAtAnyMomentLeavesOldOrNewDocument) {
  TempDir dir;
  NullLogger logger;
  const auto file = dir / "settings.json";
  TovrelSettings first = changedSettings();
  TovrelSettings second = TovrelSettings::defaultValue();
  // The 4000 characters make the two documents very different in length, so a partly written or
  // mixed file would not decode to either of them.
  second.selectedCategories = {"happy", "sad", std::string(4000, 'x')};  // a bigger document
  SettingsStore parentStore(file, logger);
  // Gives the file valid content before the first child starts; a child killed before its first
  // save then leaves this document.
  ASSERT_TRUE(parentStore.save(first).ok());

  // A fixed seed repeats the sequence of delays from run to run, though where each kill lands
  // still depends on scheduling.
  std::mt19937 random(12345);
  int interrupted = 0;
  int sawSecond = 0;
  for (int round = 0; round < 60; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child saves in an endless loop and never returns into the test framework; the kill from
    // the parent is its only way out.
    if (child == 0) {
      SettingsStore store(file, logger);
      for (unsigned i = 0;; ++i) (void)store.save(i % 2 == 0 ? second : first);
    }
    ::usleep(std::uniform_int_distribution<useconds_t>(0, 3000)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Counts children that were ended by a signal, as opposed to exiting on their own.
    interrupted += WIFSIGNALED(status) ? 1 : 0;

    // Read after waitpid(), when the child can no longer be writing.
    const auto decoded = TovrelSettings::decode(readFile(file));
    ASSERT_TRUE(decoded.ok()) << "round " << round << ": " << decoded.error().description;
    EXPECT_TRUE(decoded.value() == first || decoded.value() == second) << "round " << round;
    // Printed for information and not asserted, because the share of second documents depends on
    // timing.
    sawSecond += decoded.value() == second ? 1 : 0;
  }
  EXPECT_EQ(interrupted, 60);
  // The next save clears the temporary files the killed writers left behind.
  ASSERT_TRUE(parentStore.save(first).ok());
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    entries.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(entries, std::vector<std::string>{"settings.json"});
  std::printf("rounds ending with the second document: %d of 60\n", sawSecond);
}

}  // namespace
}  // namespace pellowynd
