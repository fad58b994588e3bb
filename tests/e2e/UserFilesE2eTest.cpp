// The installed program on a test desktop with hostile things in the user's folders: a FIFO or a
// link to an endless device in place of a file it reads, a huge settings file, no place for its
// single-instance lock. It starts, shows its tray icon, and quits on SIGTERM within a second.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "E2eDesktop.h"

namespace pellowynd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::E2eDesktop;
using testing::waitUntil;

constexpr auto kQuitBound = PELLOWYND_E2E_SANITIZED ? 5s : 1s;
// Far below what reading one of the endless files would take (gigabytes in seconds); the
// sanitizers' shadow memory and quarantine take more of their own.
constexpr long kMemoryBoundMiB = PELLOWYND_E2E_SANITIZED ? 1500 : 400;

// The resident memory of a process, in MiB.
long residentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6)) / 1024;
  return 0;
}

class UserFilesE2eTest : public ::testing::Test {
 protected:
  E2eDesktop desktop;

  void SetUp() override {
    PELLOWYND_REQUIRE_X(desktop.server());
    ASSERT_TRUE(desktop.available()) << "openbox did not start";
    ASSERT_TRUE(desktop.startTrayHost());
  }

  bool hasTrayIcon(pid_t pid) {
    for (const auto& window : desktop.visibleWindowsOf(pid))
      if (desktop.trayArea().contains(window.geometry)) return true;
    return false;
  }

  // Starts the program, waits for its icon and a little more (the library and the characters are
  // read after the icon shows), then ends it with SIGTERM.
  void startShowIconAndQuit() {
    auto app = desktop.launch();
    ASSERT_TRUE(waitUntil([&] { return hasTrayIcon(app->pid()); }, 20s)) << desktop.logOf(*app);
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(app->running());
    EXPECT_LT(residentMiB(app->pid()), kMemoryBoundMiB);
    const auto sent = std::chrono::steady_clock::now();
    app->signal(SIGTERM);
    EXPECT_EQ(app->waitForExit(10s), std::optional<int>(0)) << desktop.logOf(*app);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, kQuitBound);
  }
};

// Something other than a small regular file where the program reads one.
enum class Stand { fifo, endlessDevice, sparse100MiB, sparse100GiB };

void standIn(const fs::path& file, Stand stand) {
  fs::create_directories(file.parent_path());
  fs::remove(file);
  switch (stand) {
    case Stand::fifo:
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
      break;
    case Stand::endlessDevice:
      fs::create_symlink("/dev/zero", file);
      break;
    case Stand::sparse100MiB:
    case Stand::sparse100GiB:
      std::ofstream(file) << "{";
      ASSERT_EQ(::truncate(file.c_str(), stand == Stand::sparse100MiB ? off_t{100} << 20 : off_t{100} << 30), 0);
      break;
  }
}

TEST_F(UserFilesE2eTest, SpecialAndHugeFilesInTheUserFoldersNeitherHangNorExhaustMemory) {
  const fs::path library = desktop.dataFolder() / "ZAVI";
  const fs::path version = library / "versions" / "version-1";
  struct Case {
    const char* name;
    fs::path file;
    Stand stand;
  };
  const Case cases[] = {
      {"settings.json, link to /dev/zero", desktop.dataFolder() / "settings.json", Stand::endlessDevice},
      {"settings.json, 100 MiB", desktop.dataFolder() / "settings.json", Stand::sparse100MiB},
      {"settings.json, 100 GiB", desktop.dataFolder() / "settings.json", Stand::sparse100GiB},
      {"catalog.json, FIFO", version / "catalog.json", Stand::fifo},
      {"catalog.json, link to /dev/zero", version / "catalog.json", Stand::endlessDevice},
      {"sync-state.json, FIFO", version / "sync-state.json", Stand::fifo},
      {"sync-state.json, link to /dev/zero", version / "sync-state.json", Stand::endlessDevice},
      {"custom-catalog.json, FIFO", desktop.dataFolder() / "characters/custom/custom-catalog.json", Stand::fifo},
      {"custom-catalog.json, link to /dev/zero", desktop.dataFolder() / "characters/custom/custom-catalog.json",
       Stand::endlessDevice},
      {"Pellowynd.conf, FIFO", desktop.configFolder() / "Pellowynd/Pellowynd.conf", Stand::fifo},
      {"Pellowynd.conf, link to /dev/zero", desktop.configFolder() / "Pellowynd/Pellowynd.conf",
       Stand::endlessDevice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(desktop.dataFolder());
    fs::remove_all(desktop.configFolder() / "Pellowynd");
    fs::create_directories(version);
    fs::create_directory_symlink("versions/version-1", library / "current");
    standIn(c.file, c.stand);
    startShowIconAndQuit();
    if (HasFatalFailure()) return;
  }
}

// With no lock possible in the runtime folder, the data folder holds it: a second launch still
// hands over to the first. With no lock possible anywhere, the program does not start.
TEST_F(UserFilesE2eTest, OneInstanceWhateverTheRuntimeFolderIs) {
  const fs::path runtimeLock = desktop.home() / "runtime" / "com.tarquelvane.Pellowynd.lock";
  fs::create_directories(runtimeLock);
  auto first = desktop.launch();
  ASSERT_TRUE(waitUntil([&] { return hasTrayIcon(first->pid()); }, 20s)) << desktop.logOf(*first);
  auto second = desktop.launch();
  EXPECT_EQ(second->waitForExit(10s), std::optional<int>(0)) << desktop.logOf(*second);
  EXPECT_TRUE(first->running());
  first->signal(SIGTERM);
  ASSERT_EQ(first->waitForExit(10s), std::optional<int>(0));

  fs::remove(desktop.dataFolder() / "com.tarquelvane.Pellowynd.lock");
  fs::create_directories(desktop.dataFolder() / "com.tarquelvane.Pellowynd.lock");
  auto refused = desktop.launch();
  EXPECT_EQ(refused->waitForExit(10s), std::optional<int>(1));
  EXPECT_NE(desktop.logOf(*refused).find("pellowynd: Not starting: no single-instance lock"), std::string::npos)
      << desktop.logOf(*refused);
}

}  // namespace
}  // namespace pellowynd
