#include "platform/qt/SingleInstanceGuard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <filesystem>
#include <future>

#include "support/QtEventLoop.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

using Role = SingleInstanceGuard::Role;

QString folderOf(const testing::TempDir& dir) {
  return QString::fromStdString(dir.path().string());
}

// The second launch blocks while it asks; the first answers from its event loop meanwhile.
bool askFromAnotherThread(SingleInstanceGuard& second, int timeout) {
  auto answer = std::async(std::launch::async, [&] { return second.askPrimaryToOpenWindow(timeout); });
  testing::runEventsUntil(
      [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, timeout + 2000);
  return answer.get();
}

TEST(SingleInstanceGuardTest, ASecondLaunchAsksTheFirstToOpenItsWindow) {
  testing::TempDir dir;
  SingleInstanceGuard first(folderOf(dir));
  ASSERT_EQ(first.acquire(), Role::primary);
  int opened = 0;
  QObject::connect(&first, &SingleInstanceGuard::openWindowRequested, [&] { ++opened; });

  for (int launch = 1; launch <= 2; ++launch) {
    SingleInstanceGuard second(folderOf(dir));
    ASSERT_EQ(second.acquire(), Role::secondary);
    EXPECT_TRUE(askFromAnotherThread(second, 5000));
    testing::runEventsUntil([&] { return opened == launch; }, 2000);
    EXPECT_EQ(opened, launch);
  }
  EXPECT_TRUE(QFile::exists(first.socketPath()));
}

TEST(SingleInstanceGuardTest, TheNextLaunchAfterTheFirstEndedIsTheOneInstance) {
  testing::TempDir dir;
  {
    SingleInstanceGuard first(folderOf(dir));
    ASSERT_EQ(first.acquire(), Role::primary);
  }
  // A killed instance leaves its socket file behind; it does not stand in the way.
  dir.write("com.tarquelvane.Pellowynd.socket", "stale");
  SingleInstanceGuard next(folderOf(dir));
  ASSERT_EQ(next.acquire(), Role::primary);
  int opened = 0;
  QObject::connect(&next, &SingleInstanceGuard::openWindowRequested, [&] { ++opened; });
  SingleInstanceGuard another(folderOf(dir));
  ASSERT_EQ(another.acquire(), Role::secondary);
  EXPECT_TRUE(askFromAnotherThread(another, 5000));
  testing::runEventsUntil([&] { return opened == 1; }, 2000);
  EXPECT_EQ(opened, 1);
}

TEST(SingleInstanceGuardTest, AnInstanceThatNeverAnswersGivesUpAfterTheTimeout) {
  testing::TempDir dir;
  // The lock is held, but nobody listens (an instance stuck before its event loop).
  const int fd = ::open((dir / "com.tarquelvane.Pellowynd.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  SingleInstanceGuard second(folderOf(dir));
  ASSERT_EQ(second.acquire(), Role::secondary);
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(second.askPrimaryToOpenWindow(600));
  EXPECT_LT(timer.elapsed(), 3000);
  ::close(fd);
}

// Something in the runtime folder's lock place (a folder here; an unwritable runtime folder as
// another user) must not let a second launch run as a second instance: the data folder holds the
// lock then, and without any lock nobody runs.
TEST(SingleInstanceGuardTest, WithoutALockInTheRuntimeFolderTheNextFolderDecides) {
  testing::TempDir runtime;
  testing::TempDir data;
  ASSERT_TRUE(std::filesystem::create_directory(runtime / "com.tarquelvane.Pellowynd.lock"));
  const QStringList folders{folderOf(runtime), folderOf(data) + "/Pellowynd"};

  SingleInstanceGuard first(folders);
  ASSERT_EQ(first.acquire(), Role::primary);
  EXPECT_EQ(first.lockPath(), folders[1] + "/com.tarquelvane.Pellowynd.lock");
  int opened = 0;
  QObject::connect(&first, &SingleInstanceGuard::openWindowRequested, [&] { ++opened; });
  SingleInstanceGuard second(folders);
  ASSERT_EQ(second.acquire(), Role::secondary);
  EXPECT_TRUE(askFromAnotherThread(second, 5000));
  testing::runEventsUntil([&] { return opened == 1; }, 2000);
  EXPECT_EQ(opened, 1);

  testing::TempDir blockedData;
  ASSERT_TRUE(std::filesystem::create_directory(blockedData / "com.tarquelvane.Pellowynd.lock"));
  SingleInstanceGuard nowhere({folderOf(runtime), folderOf(blockedData)});
  EXPECT_EQ(nowhere.acquire(), Role::unavailable);
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
