#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>

#include "ZAVISyncHarness.h"
#include "assets/ZAVILibraryVersions.h"
#include "assets/ZAVIRecords.h"

namespace fs = std::filesystem;

namespace pellowynd {
namespace {

using testing::LibrarySnapshot;
using testing::makeGif;
using testing::RemoteAsset;
using testing::snapshotLibrary;
using testing::waitFor;

// Runs `body` in a forked child and returns its pid. The child never returns into the test: it
// ends with `_exit`, or is killed.
pid_t forkChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  return pid;
}

int waitChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::vector<RemoteAsset> assetsOfVersion(int version) {
  return {RemoteAsset{"first", "one/first.gif", {"1"}, makeGif(3 + version, 3, 2), "first.wav"},
          RemoteAsset{"second", "second.gif", {}, makeGif(2, 2 + version, 3), std::nullopt},
          RemoteAsset{"third", "third.gif", {}, makeGif(5, 5, 1 + version), std::nullopt}};
}

// The current version is whole: its catalog decodes and every file it names is there.
bool currentIsComplete(const fs::path& root) {
  const auto folder = currentVersionDirectory(root);
  if (!folder) return false;
  const auto catalog = ZAVINormalizedCatalog::decode(testing::readFile(folder.value() / "catalog.json"));
  if (!catalog) return false;
  for (const auto& entry : catalog.value().assets) {
    if (!fs::is_regular_file(folder.value() / entry.relativePath)) return false;
    if (!fs::is_regular_file((folder.value() / entry.relativePath).replace_extension("json"))) return false;
    if (entry.audioRelativePath && !fs::is_regular_file(folder.value() / *entry.audioRelativePath))
      return false;
  }
  return fs::is_regular_file(folder.value() / "sync-state.json");
}

bool holdsVersion(const LibrarySnapshot& snapshot, const std::vector<RemoteAsset>& assets) {
  for (const auto& asset : assets) {
    bool found = false;
    for (const auto& [path, bytes] : snapshot.files) found = found || bytes == asset.gif;
    if (!found) return false;
  }
  return true;
}

std::size_t stagingFolders(const fs::path& root) {
  std::size_t count = 0;
  for (const auto& entry : snapshotLibrary(root).versionEntries) count += entry.rfind(".staging-", 0) == 0;
  return count;
}

class ZAVISyncFaults : public ::testing::Test, public testing::ZAVISyncHarness {
 protected:
  void SetUp() override {
    serve(assetsOfVersion(1));
    ASSERT_TRUE(makeService()->sync(true).ok());
    before = snapshotLibrary(root);
    ASSERT_TRUE(holdsVersion(before, assetsOfVersion(1)));
    serve(assetsOfVersion(2));
  }

  // After any interruption: the old version or the complete new one, and the next sync
  // publishes and sweeps everything that was left.
  void expectRecoverable(const std::string& what) {
    SCOPED_TRACE(what);
    const LibrarySnapshot after = snapshotLibrary(root);
    ASSERT_TRUE(currentIsComplete(root));
    if (after.currentTarget == before.currentTarget) {
      EXPECT_EQ(after.files, before.files);
    } else {
      EXPECT_TRUE(holdsVersion(after, assetsOfVersion(2)));
    }
    ASSERT_TRUE(server.waitUntilIdle());
    const auto service = makeService();
    ASSERT_TRUE(service->sync(true).ok());
    const LibrarySnapshot recovered = snapshotLibrary(root);
    EXPECT_TRUE(holdsVersion(recovered, assetsOfVersion(2)));
    EXPECT_EQ(stagingFolders(root), 0u);
    EXPECT_EQ(recovered.versionEntries.size(), 2u);
    EXPECT_TRUE(currentIsComplete(root));
  }

 public:
  // Forks only while the test server has no connection open: a server thread inside the TLS
  // library at the moment of the fork could leave the child a lock that nobody ever releases.
  pid_t startChild(const std::function<int()>& body) {
    EXPECT_TRUE(server.waitUntilIdle());
    return forkChild(body);
  }

  LibrarySnapshot before;

 protected:
};

TEST_F(ZAVISyncFaults, ProcessKilledAtEveryHookPoint) {
  enum class Point { versionReady, beforeAtomicSwitch, firstDecode, lastDecode };
  for (const Point point :
       {Point::versionReady, Point::beforeAtomicSwitch, Point::firstDecode, Point::lastDecode}) {
    for (const bool bySignal : {false, true}) {
      const std::string name = std::to_string(static_cast<int>(point)) + (bySignal ? " SIGKILL" : " _exit");
      const auto die = [bySignal] {
        if (bySignal) ::raise(SIGKILL);
        ::_exit(3);
      };
      const pid_t child = startChild([&] {
        auto configuration = this->configuration();
        auto decodes = std::make_shared<int>(0);
        configuration.validationHook = [=](ZAVIValidationStep) {
          ++*decodes;
          if ((point == Point::firstDecode && *decodes == 1) || (point == Point::lastDecode && *decodes == 3))
            die();
        };
        configuration.publishHook = [=](ZAVIPublishStep step) -> std::optional<ZAVISyncFailure> {
          if ((point == Point::versionReady && step == ZAVIPublishStep::versionReady) ||
              (point == Point::beforeAtomicSwitch && step == ZAVIPublishStep::beforeAtomicSwitch)) {
            die();
          }
          return std::nullopt;
        };
        ZAVIAssetSyncService service(configuration);
        const auto result = service.sync(true);
        return result.ok() ? 40 : 41;
      });
      const int status = waitChild(child);
      if (bySignal) {
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << name << " status " << status;
      } else {
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << name << " status " << status;
      }
      // Every hook point lies before the switch: the old version is still current.
      EXPECT_EQ(snapshotLibrary(root).currentTarget, before.currentTarget) << name;
      if (point == Point::beforeAtomicSwitch) {
        EXPECT_EQ(snapshotLibrary(root).versionEntries.size(), before.versionEntries.size() + 1)
            << name << ": the new version folder waits";
      } else {
        EXPECT_EQ(stagingFolders(root), 1u) << name << ": the staging folder stays until the next sync";
      }
      expectRecoverable(name);
      before = snapshotLibrary(root);
      serve(assetsOfVersion(1));
      ASSERT_TRUE(makeService()->sync(true).ok());
      before = snapshotLibrary(root);
      serve(assetsOfVersion(2));
    }
  }
}

TEST_F(ZAVISyncFaults, ProcessKilledDuringADrippedSync) {
  // Every file arrives slowly, so the kill lands inside transfers and between them.
  for (const auto& asset : assetsOfVersion(2)) {
    auto response = testing::okResponse(asset.gif, "image/gif");
    response.dripInterval = std::chrono::milliseconds(6);
    response.dripBytes = 8;
    server.setResponse("/visuals/" + asset.path, response);
  }
  int interrupted = 0;
  int stagingLeft = 0;
  for (const std::size_t afterRequests :
       {std::size_t{1}, std::size_t{4}, std::size_t{5}, std::size_t{6}, std::size_t{7}}) {
    const std::size_t seen = server.requests().size();
    const pid_t child = startChild([&] {
      ZAVIAssetSyncService service(configuration());
      return service.sync(true).ok() ? 0 : 41;
    });
    ASSERT_TRUE(server.waitForRequests(seen + afterRequests)) << afterRequests;
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    ::kill(child, SIGKILL);
    const int status = waitChild(child);
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    interrupted += WIFSIGNALED(status);
    stagingLeft += stagingFolders(root) > 0;
    expectRecoverable("after " + std::to_string(afterRequests) + " requests");
    before = snapshotLibrary(root);
  }
  EXPECT_GT(interrupted, 2) << "the kills must land while the sync runs";
  EXPECT_GT(stagingLeft, 0) << "some kill must leave a staging folder for the next sync to sweep";
}

// A full disk in the middle of a sync: the sync fails and the old library still reads. The disk
// is a small tmpfs in a private mount namespace of a child process, so it needs root.
TEST_F(ZAVISyncFaults, FullDiskMidSync) {
  if (::geteuid() != 0) {
    if (std::getenv("CI") != nullptr) FAIL() << "CI runs as root; a full-disk test needs a mount namespace";
    GTEST_SKIP() << "needs root for a private tmpfs";
  }
  auto big = assetsOfVersion(2);
  big[1].gif = makeGif(2, 2, 1) + std::string(3 << 20, '\0');  // 3 MiB: more than the disk holds
  serve(big);
  const fs::path disk = dir / "disk";
  fs::create_directories(disk);
  const pid_t child = startChild([&] {
    if (::unshare(CLONE_NEWNS) != 0) return 70;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 71;
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) return 72;
    std::error_code error;
    fs::copy(root, disk / "ZAVI", fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) return 73;
    auto configuration = this->configuration();
    configuration.root = disk / "ZAVI";
    ZAVIAssetSyncService service(configuration);
    const LibrarySnapshot copied = snapshotLibrary(configuration.root);
    if (copied.files != before.files) return 74;
    const auto result = service.sync(true);
    if (result.ok()) return 75;
    if (result.error().kind != ZAVISyncFailure::Kind::file || result.error().fileError.value() != ENOSPC)
      return 76;
    if (snapshotLibrary(configuration.root) != copied) return 77;
    if (!service.cachedAssets().ok() || service.cachedAssets().value().size() != 3) return 78;
    if (stagingFolders(configuration.root) != 0) return 79;
    return 0;
  });
  const int status = waitChild(child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) >= 70 && WEXITSTATUS(status) <= 72) {
    if (std::getenv("CI") != nullptr) FAIL() << "no private tmpfs here (step " << WEXITSTATUS(status) << ")";
    GTEST_SKIP() << "this machine refuses a private tmpfs (step " << WEXITSTATUS(status) << ")";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the numbered checks in the child";
}

// A child process that syncs the library once for every byte it reads and answers with one
// letter per sync: S a success that left a complete version current, I a success that did not,
// B a refusal because the library is busy (after which the library still reads), U a busy
// refusal that left it unreadable, F any other failure.
class SyncingChild {
 public:
  SyncingChild(ZAVISyncFaults& test, const std::function<bool(const fs::path&)>& isWhole) {
    if (::pipe2(go_, O_CLOEXEC) != 0 || ::pipe2(answers_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = test.startChild([&, configuration = test.configuration()]() {
      // The parent's ends of every other child's pipes would keep those children from ever
      // seeing the end of their input.
      for (const int fd : parentEnds()) ::close(fd);
      ::close(go_[1]);
      ::close(answers_[0]);
      ZAVIAssetSyncService service(configuration);
      char byte = 0;
      while (::read(go_[0], &byte, 1) == 1) {
        for (int round = 0; round < byte; ++round) {
          const auto result = service.sync(true);
          char answer = 'F';
          if (result.ok()) {
            answer = isWhole(configuration.root) ? 'S' : 'I';
          } else if (result.error().kind == ZAVISyncFailure::Kind::file &&
                     result.error().fileError.value() == EBUSY) {
            answer = service.cachedAssets().ok() && currentIsComplete(configuration.root) ? 'B' : 'U';
          }
          if (::write(answers_[1], &answer, 1) != 1) return 2;
        }
      }
      return 0;
    });
    ::close(go_[0]);
    ::close(answers_[1]);
    parentEnds().push_back(go_[1]);
    parentEnds().push_back(answers_[0]);
  }
  ~SyncingChild() {
    finish();
    ::close(answers_[0]);
    std::erase(parentEnds(), answers_[0]);
  }

  void start(int rounds = 1) {
    const char byte = static_cast<char>(rounds);
    EXPECT_EQ(::write(go_[1], &byte, 1), 1);
  }
  // The next answer, or '?' when none comes within the limit (a sync that hangs).
  char answer(std::chrono::seconds limit = std::chrono::seconds(60)) {
    pollfd ready{answers_[0], POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(limit.count() * 1000)) != 1) return '?';
    char byte = '?';
    return ::read(answers_[0], &byte, 1) == 1 ? byte : '?';
  }
  // Ends the child once its syncs are done; its exit status.
  int finish() {
    if (pid_ <= 0) return status_;
    ::close(go_[1]);
    std::erase(parentEnds(), go_[1]);
    status_ = waitChild(pid_);
    pid_ = 0;
    return status_;
  }

 private:
  static std::vector<int>& parentEnds() {
    static std::vector<int> ends;
    return ends;
  }

  int go_[2] = {-1, -1};
  int answers_[2] = {-1, -1};
  pid_t pid_ = 0;
  int status_ = -1;
};

// Two processes (the single-instance guard bypassed) on one library: while one syncs, the other
// is refused at once, without a request and without touching the first one's staging folder;
// once the first is done, the second syncs.
TEST_F(ZAVISyncFaults, ASecondProcessIsRefusedWhileTheFirstSyncs) {
  const auto isWhole = [](const fs::path& root) {
    return currentIsComplete(root) && holdsVersion(snapshotLibrary(root), assetsOfVersion(2));
  };
  SyncingChild first(*this, isWhole);
  SyncingChild second(*this, isWhole);
  // Declared after the children, so that a test that stops early lets the held sync end first.
  struct ReleaseOnExit {
    testing::TlsTestServer& server;
    ~ReleaseOnExit() { server.release(); }
  } releaseOnExit{server};
  auto held = testing::okResponse(assetsOfVersion(2)[1].gif, "image/gif");
  held.holdAfterBodyBytes = 1;
  server.setResponse("/visuals/second.gif", held);

  const std::size_t heldRequests = requestsFor("/visuals/second.gif") + 1;
  first.start();
  ASSERT_TRUE(waitFor([&] { return requestsFor("/visuals/second.gif") == heldRequests; }));
  const std::size_t requests = server.requests().size();
  ASSERT_EQ(stagingFolders(root), 1u);

  second.start();
  EXPECT_EQ(second.answer(), 'B');
  EXPECT_EQ(server.requests().size(), requests) << "a refused sync makes no request";
  EXPECT_EQ(stagingFolders(root), 1u) << "the first process's staging folder is still there";
  EXPECT_EQ(snapshotLibrary(root).currentTarget, before.currentTarget);
  EXPECT_EQ(snapshotLibrary(root).files, before.files);

  server.release();
  EXPECT_EQ(first.answer(), 'S');
  second.start();
  EXPECT_EQ(second.answer(), 'S');
  EXPECT_EQ(first.finish(), 0);
  EXPECT_EQ(second.finish(), 0);
  EXPECT_EQ(stagingFolders(root), 0u);
  EXPECT_EQ(snapshotLibrary(root).versionEntries.size(), 2u);
}

// Two processes syncing forty images in rounds at the same time: every success leaves a complete
// version current, every refusal leaves the library readable, and nothing else happens.
TEST_F(ZAVISyncFaults, TwoProcessesSyncingInRounds) {
  std::vector<RemoteAsset> forty;
  for (int i = 0; i < 40; ++i) {
    forty.push_back(RemoteAsset{"image-" + std::to_string(i),
                                "set/" + std::to_string(i) + ".gif",
                                {"1"},
                                makeGif(2 + i % 7, 2 + i / 7, 2),
                                std::nullopt});
  }
  serve(forty);
  const auto isWhole = [forty](const fs::path& root) {
    const auto folder = currentVersionDirectory(root);
    if (!folder || !currentIsComplete(root)) return false;
    const auto catalog = ZAVINormalizedCatalog::decode(testing::readFile(folder.value() / "catalog.json"));
    return catalog && catalog.value().assets.size() == forty.size();
  };
  constexpr int kRounds = 15;
  SyncingChild first(*this, isWhole);
  SyncingChild second(*this, isWhole);
  first.start(kRounds);
  second.start(kRounds);
  std::map<char, int> answers;
  for (int round = 0; round < kRounds; ++round) {
    ++answers[first.answer()];
    ++answers[second.answer()];
  }
  EXPECT_EQ(first.finish(), 0);
  EXPECT_EQ(second.finish(), 0);
  EXPECT_EQ(answers['S'] + answers['B'], 2 * kRounds)
      << "S " << answers['S'] << ", B " << answers['B'] << ", I " << answers['I'] << ", U " << answers['U']
      << ", F " << answers['F'] << ", none " << answers['?'];
  EXPECT_GT(answers['B'], 0) << "the two processes must have met";
  EXPECT_GE(answers['S'], kRounds / 2);
  EXPECT_TRUE(isWhole(root));
  EXPECT_EQ(stagingFolders(root), 0u);
}

}  // namespace
}  // namespace pellowynd
