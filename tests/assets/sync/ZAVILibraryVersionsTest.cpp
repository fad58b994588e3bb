/*
 * Library folders are built by hand in a temporary place, passed to the version functions and the
 * lock, and read back from the file system. The layout ties the functions together: prepareRoot
 * makes the versions folder, a publish turns a staging folder into a version folder, and the link
 * "current" names the version in use. Links in the wrong place, odd link texts and plain files
 * where folders belong must come back as failures, and a refused publish must leave the earlier
 * version current.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "assets/ZAVILibraryLock.h"
#include "assets/ZAVILibraryVersions.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace pellowynd {
namespace {

using testing::TempDir;

class ZAVILibraryVersions : public ::testing::Test {
 protected:
  fs::path root() const { return dir_ / "ZAVI"; }
  fs::path versions() const { return root() / "versions"; }
  // The time is set once the folder exists. Writing a file into the folder later would move its
  // modification time, so the test that checks the order leaves these folders empty.
  fs::path makeVersion(const std::string& key, std::optional<std::time_t> modified = std::nullopt) const {
    const fs::path folder = versions() / ("version-" + key);
    fs::create_directories(folder);
    if (modified) {
      const struct timeval times[2] = {{*modified, 0}, {*modified, 0}};
      ::utimes(folder.c_str(), times);
    }
    return folder;
  }
  // Creating a link fails when the name is taken, so the old one goes first; the removal takes the
  // link itself, not the folder behind it. The target is stored as text and need not exist.
  void pointCurrentAt(const std::string& target) const {
    fs::remove(root() / "current");
    fs::create_directory_symlink(target, root() / "current");
  }

  TempDir dir_;
};

TEST_F(ZAVILibraryVersions, FreshRootIsPreparedAndEmpty) {
  ASSERT_TRUE(prepareRoot(root()).ok());
  EXPECT_TRUE(fs::is_directory(versions()));
  const auto current = currentVersionDirectory(root());
  ASSERT_FALSE(current.ok());
  EXPECT_EQ(current.error().kind, ZAVISyncFailure::Kind::file);
  // A library that has published nothing has no link yet. Asking for the current version is then a
  // file error, while the list of retired versions is simply empty.
  EXPECT_EQ(current.error().fileError.value(), ENOENT);
  const auto retired = retiredVersions(root());
  ASSERT_TRUE(retired.ok());
  EXPECT_TRUE(retired.value().empty());
}

TEST_F(ZAVILibraryVersions, PrepareSweepsStagingAndRefusesBrokenLayouts) {
  ASSERT_TRUE(prepareRoot(root()).ok());
  fs::create_directories(versions() / ".staging-A" / "visuals");
  dir_.write("ZAVI/versions/.staging-A/visuals/x.gif", "GIF89a");
  makeVersion("B");
  dir_.write("ZAVI/versions/other", "kept");
  // A second call on a library in use removes staging folders with all they hold, but keeps
  // versions and names it does not know.
  ASSERT_TRUE(prepareRoot(root()).ok());
  EXPECT_FALSE(fs::exists(versions() / ".staging-A"));
  EXPECT_TRUE(fs::exists(versions() / "version-B"));
  EXPECT_TRUE(fs::exists(versions() / "other"));

  dir_.write("ZAVI/versions/.staging-file", "x");
  ASSERT_FALSE(prepareRoot(root()).ok());
  // The file was refused and not swept, so a second call meets it again. It is then removed by
  // hand, so that the next case fails for its own reason.
  EXPECT_TRUE(prepareRoot(root()).error().is(ZAVISyncError::invalidSnapshot));
  fs::remove(versions() / ".staging-file");

  // "versions" as a link to a folder elsewhere.
  fs::create_directories(dir_ / "elsewhere");
  fs::rename(versions(), dir_ / "moved");
  // The link leads to a real folder, so a check that followed links would accept it.
  fs::create_directory_symlink(dir_ / "elsewhere", versions());
  EXPECT_TRUE(prepareRoot(root()).error().is(ZAVISyncError::invalidSnapshot));
  EXPECT_TRUE(currentVersionDirectory(root()).ok() == false);

  // The root itself as a link.
  TempDir other;
  fs::create_directories(other / "real");
  fs::create_directory_symlink(other / "real", other / "link");
  EXPECT_TRUE(prepareRoot(other / "link").error().is(ZAVISyncError::invalidSnapshot));
}

TEST_F(ZAVILibraryVersions, CurrentLinkForms) {
  ASSERT_TRUE(prepareRoot(root()).ok());
  makeVersion("K");
  pointCurrentAt("versions/version-K");
  ASSERT_TRUE(currentVersionDirectory(root()).ok());
  EXPECT_EQ(currentVersionDirectory(root()).value(), root() / "versions" / "version-K");

  // Each text strays from the accepted "versions/version-K": absolute, with a backslash, without a
  // key, and so on. The absolute one, "./versions/version-K" and the one with a trailing slash all
  // lead to the existing folder, so the text itself is judged and not only where it leads.
  for (const std::string& target :
       std::vector<std::string>{(root() / "versions/version-K").string(), std::string("versions\\version-K"),
                                std::string("versions/version-"), std::string("versions/other-K"),
                                std::string("./versions/version-K"), std::string("versions/version-K/"),
                                std::string("other/version-K"), std::string("versions/version-K/..")}) {
    pointCurrentAt(target);
    const auto current = currentVersionDirectory(root());
    ASSERT_FALSE(current.ok()) << target;
    EXPECT_TRUE(current.error().is(ZAVISyncError::invalidSnapshot)) << target;
  }

  // A link to a missing version: the file system's error, and nothing counts as retired.
  pointCurrentAt("versions/version-gone");
  EXPECT_EQ(currentVersionDirectory(root()).error().fileError.value(), ENOENT);
  ASSERT_TRUE(retiredVersions(root()).ok());
  EXPECT_TRUE(retiredVersions(root()).value().empty());

  // "current" as a plain folder: not a link.
  fs::remove(root() / "current");
  fs::create_directories(root() / "current");
  // EINVAL is what reading a link gives for something that is not one. The retired list fails too,
  // since without a readable link it cannot tell which version is in use.
  EXPECT_EQ(currentVersionDirectory(root()).error().fileError.value(), EINVAL);
  EXPECT_FALSE(retiredVersions(root()).ok());

  // The version folder replaced by a link.
  fs::remove(root() / "current");
  fs::create_directories(dir_ / "outside");
  // The link text is well formed this time, so only a look at the version folder itself can refuse
  // it.
  fs::create_directory_symlink(dir_ / "outside", versions() / "version-L");
  pointCurrentAt("versions/version-L");
  EXPECT_TRUE(currentVersionDirectory(root()).error().is(ZAVISyncError::invalidSnapshot));
}

TEST_F(ZAVILibraryVersions, RetiredVersionsNewestFirstWithoutCurrent) {
  ASSERT_TRUE(prepareRoot(root()).ok());
  // The current version is also the newest, so its absence from the list must come from the link
  // and not from its age. EPOCH has the time 0, which must sort as the oldest and not count as
  // missing.
  makeVersion("CUR", 1'700'000'000);
  makeVersion("OLD", 1'600'000'000);
  makeVersion("NEW", 1'650'000'000);
  makeVersion("SAME", 1'600'000'000);
  makeVersion("EPOCH", 0);
  fs::create_directories(versions() / ".staging-X");
  pointCurrentAt("versions/version-CUR");
  const auto retired = retiredVersions(root());
  ASSERT_TRUE(retired.ok()) << retired.error().description();
  std::vector<std::string> names;
  for (const auto& folder : retired.value()) names.push_back(folder.filename().string());
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], "version-NEW");
  // Both folders have the same time, so either order is right.
  EXPECT_TRUE((names[1] == "version-OLD" && names[2] == "version-SAME") ||
              (names[1] == "version-SAME" && names[2] == "version-OLD"));
  EXPECT_EQ(names[3], "version-EPOCH");

  // An entry with a version's name that is not a real folder fails the whole list instead of being
  // skipped. The file is removed before the link is made, so that each is refused alone.
  dir_.write("ZAVI/versions/version-file", "x");
  EXPECT_TRUE(retiredVersions(root()).error().is(ZAVISyncError::invalidSnapshot));
  fs::remove(versions() / "version-file");
  fs::create_directory_symlink(dir_ / "x", versions() / "version-link");
  EXPECT_TRUE(retiredVersions(root()).error().is(ZAVISyncError::invalidSnapshot));

  std::vector<fs::path> sources;
  // Four calls leave one source: the link and the staging folder are passed over, and the repeated
  // folder is not added twice.
  appendReuseSource(versions() / "version-link", sources);
  appendReuseSource(versions() / ".staging-X", sources);
  appendReuseSource(versions() / "version-OLD", sources);
  appendReuseSource(versions() / "version-OLD", sources);
  EXPECT_EQ(sources, std::vector<fs::path>{versions() / "version-OLD"});
}

TEST_F(ZAVILibraryVersions, PublishSwitchesAtomicallyAndRollsBack) {
  ASSERT_TRUE(prepareRoot(root()).ok());
  makeVersion("OLD");
  dir_.write("ZAVI/versions/version-OLD/catalog.json", "old");
  pointCurrentAt("versions/version-OLD");

  // The key ties the names together: stage("A") fills versions/.staging-A, which a publish under
  // "A" would turn into versions/version-A.
  const auto stage = [&](const std::string& key) {
    dir_.write("ZAVI/versions/.staging-" + key + "/catalog.json", "new " + key);
    return versions() / (".staging-" + key);
  };
  // The error serves as a marker: getting invalidAudio back shows that the hook's own failure
  // stopped the publish and was handed on.
  const auto failing = [](ZAVIPublishStep step) -> std::optional<ZAVISyncFailure> {
    if (step == ZAVIPublishStep::beforeAtomicSwitch) return ZAVISyncFailure::of(ZAVISyncError::invalidAudio);
    return std::nullopt;
  };
  auto refused = publishVersion(stage("A"), "A", root(), failing, {});
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().is(ZAVISyncError::invalidAudio));
  EXPECT_EQ(testing::readFile(currentVersionDirectory(root()).value() / "catalog.json"), "old");
  EXPECT_FALSE(fs::exists(versions() / "version-A"));
  // Looks at the link itself. A plain exists would follow a leftover .current-A to the removed
  // version-A and report it as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root() / ".current-A")));

  std::stop_source stop;
  // Stopped before the call, so the outcome does not depend on timing.
  stop.request_stop();
  auto cancelled = publishVersion(stage("B"), "B", root(), nullptr, stop.get_token());
  ASSERT_FALSE(cancelled.ok());
  EXPECT_TRUE(cancelled.error().isCancellation());
  EXPECT_FALSE(fs::exists(versions() / "version-B"));

  ASSERT_TRUE(publishVersion(stage("C"), "C", root(), nullptr, {}).ok());
  // The text is relative, in the form currentVersionDirectory accepts, and so stays valid if the
  // whole library folder is moved.
  EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/version-C");
  EXPECT_EQ(testing::readFile(currentVersionDirectory(root()).value() / "catalog.json"), "new C");
  EXPECT_FALSE(fs::exists(versions() / ".staging-C"));
}

TEST(ZAVIVersionKey, IsAnUpperCaseRandomUUID) {
  const std::string a = makeVersionKey();
  ASSERT_EQ(a.size(), 36u);
  for (std::size_t i = 0; i < a.size(); ++i) {
    // 32 hex digits and four dashes make the 36 characters.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(a[i], '-') << a;
    } else {
      EXPECT_NE(std::string_view("0123456789ABCDEF").find(a[i]), std::string_view::npos) << a;
    }
  }
  // Index 14 holds the UUID's version, 4 for a random one. Index 19 holds the variant, whose top
  // bits are 10, which leaves 8, 9, A or B.
  EXPECT_EQ(a[14], '4') << a;
  EXPECT_NE(std::string_view("89AB").find(a[19]), std::string_view::npos) << a;
  EXPECT_NE(a, makeVersionKey());
}

TEST(ZAVILibraryLock, OneHolderPerRootAndNeverThroughALink) {
  TempDir dir;
  const fs::path root = dir / "ZAVI";
  {
    auto first = ZAVILibraryLock::acquire(root);
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(fs::is_regular_file(root / ZAVILibraryLock::kFileName));
    // A second acquire fails at once with EBUSY instead of waiting, even within one process.
    const auto second = ZAVILibraryLock::acquire(root);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().kind, ZAVISyncFailure::Kind::file);
    EXPECT_EQ(second.error().fileError.value(), EBUSY);
    first.value().release();
    // This result is a temporary that gives the lock back at the end of the statement, so the
    // acquire after the block can succeed.
    EXPECT_TRUE(ZAVILibraryLock::acquire(root).ok()) << "released";
  }
  EXPECT_TRUE(ZAVILibraryLock::acquire(root).ok()) << "released with its holder";

  // A root that is a link, and a lock file that is a link, are never followed.
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, dir / "linked");
  const auto linkedRoot = ZAVILibraryLock::acquire(dir / "linked");
  ASSERT_FALSE(linkedRoot.ok());
  EXPECT_TRUE(linkedRoot.error().is(ZAVISyncError::invalidSnapshot));
  EXPECT_TRUE(fs::is_empty(elsewhere));

  fs::remove(root / ZAVILibraryLock::kFileName);
  // The target does not exist, so opening through the link would create it; the empty folder below
  // shows that nothing did.
  fs::create_symlink(elsewhere / "target", root / ZAVILibraryLock::kFileName);
  const auto linkedFile = ZAVILibraryLock::acquire(root);
  ASSERT_FALSE(linkedFile.ok());
  EXPECT_EQ(linkedFile.error().fileError.value(), ELOOP);
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

}  // namespace
}  // namespace pellowynd
