/*
 * Checks what the sync service reports from a library already on disk, and that a service without
 * real hosts refuses to sync. The fixture writes a version folder with a catalog and a sync state
 * and links it as "current", which is how the service finds it. A clock fixed by the test decides
 * freshness. The later tests build DefaultZAVISync itself and verify that construction and refused
 * syncs leave the library folder uncreated.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "assets/DefaultZAVISync.h"
#include "assets/ZAVIRecords.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace pellowynd {
namespace {

// The three reads of the service on libraries made by hand; no network is involved.
class ZAVIServiceReads : public ::testing::Test {
 protected:
  // The members declared below are already initialized when this body runs. The clock reads the
  // fixture's "now" on each call through the captured pointer, so the fixture has to outlive the
  // service's use of it.
  ZAVIServiceReads() {
    ZAVISyncConfiguration configuration;
    configuration.root = root;
    configuration.now = [this] { return now; };
    service = std::make_unique<ZAVIAssetSyncService>(configuration);
  }

  fs::path version() const { return root / "versions" / "version-K"; }
  // The link target is relative, so it resolves from the library's root. Creating the link throws
  // if "current" already exists, so a test may publish once and has to rewrite the files directly
  // after that.
  void publish(const std::string& catalog, const std::optional<std::string>& state) {
    dir.write("ZAVI/versions/version-K/catalog.json", catalog);
    if (state) dir.write("ZAVI/versions/version-K/sync-state.json", *state);
    fs::create_directory_symlink("versions/version-K", root / "current");
  }

  testing::TempDir dir;
  // Built from dir, so it has to stay declared after it.
  fs::path root = dir / "ZAVI";
  std::chrono::system_clock::time_point now = dateFromReferenceSeconds(1000);
  std::unique_ptr<ZAVIAssetSyncService> service;
};

// The id keeps its capitals and the categories lose only exact repeats: "Happy" and " happy"
// remain two values. File paths are expected under the version folder itself, not under the
// "current" link.
TEST_F(ZAVIServiceReads, CachedAssetsMapTheCurrentCatalog) {
  ZAVINormalizedCatalog catalog;
  catalog.assets.push_back(
      {"Mixed", "visuals/a.gif", "audible/a.wav", {"Happy", " happy", "Happy"}, {"Hero"}, "someone"});
  catalog.assets.push_back({"b", "visuals/b.gif", std::nullopt, {}, {}, std::nullopt});
  publish(catalog.encode(), ZAVISyncState{dateFromReferenceSeconds(900), std::string(64, '0')}.encode());
  const auto assets = service->cachedAssets();
  ASSERT_TRUE(assets.ok());
  ASSERT_EQ(assets.value().size(), 2u);
  const TovrelAsset& first = assets.value()[0];
  EXPECT_EQ(first.id, "Mixed");
  EXPECT_EQ(first.fileURL, version() / "visuals/a.gif");
  EXPECT_EQ(first.categories, (std::set<std::string>{"Happy", " happy"}));
  EXPECT_EQ(first.characters, std::set<std::string>{"Hero"});
  EXPECT_EQ(first.attribution, "someone");
  EXPECT_EQ(first.audioURL, version() / "audible/a.wav");
  EXPECT_EQ(first.source, AssetSource::zavi);
  EXPECT_FALSE(first.suggestive);
  EXPECT_FALSE(assets.value()[1].audioURL);
  EXPECT_EQ(service->lastSuccessfulSync(), dateFromReferenceSeconds(900));
  // The last success is at 900 and the clock at 1000, so the cache is 100 seconds old.
  EXPECT_TRUE(service->hasFreshCache());
}

// One library is damaged step by step, so the order matters: each stage builds on the files the
// previous one left.
TEST_F(ZAVIServiceReads, BrokenLibrariesReadAsNothing) {
  // No library at all.
  EXPECT_EQ(service->cachedAssets().error().fileError.value(), ENOENT);
  EXPECT_FALSE(service->lastSuccessfulSync());
  EXPECT_FALSE(service->hasFreshCache());

  // A sync state whose date is text.
  publish(ZAVINormalizedCatalog{}.encode(), R"({"lastSuccess":"900","manifestFingerprint":"x"})");
  // The catalog is read independently of the sync state, so a bad date hides the date and the
  // freshness but not the assets.
  EXPECT_TRUE(service->cachedAssets().ok());
  EXPECT_FALSE(service->lastSuccessfulSync());
  EXPECT_FALSE(service->hasFreshCache());

  // A version without "catalog.json" is not fresh, and has no assets.
  dir.write("ZAVI/versions/version-K/sync-state.json",
            ZAVISyncState{dateFromReferenceSeconds(900), "x"}.encode());
  fs::remove(version() / "catalog.json");
  EXPECT_FALSE(service->hasFreshCache());
  EXPECT_FALSE(service->cachedAssets().ok());
  // The reverse holds too: the date is still reported without a catalog, while freshness needs
  // both files.
  EXPECT_EQ(service->lastSuccessfulSync(), dateFromReferenceSeconds(900));

  // An undecodable catalog.
  dir.write("ZAVI/versions/version-K/catalog.json", R"({"assets":[{"id":"a"}]})");
  // The text is valid JSON but the entry lacks its required keys, which is reported as a decoding
  // failure rather than a file error.
  EXPECT_EQ(service->cachedAssets().error().kind, ZAVISyncFailure::Kind::decoding);
}

// Hosts under .invalid are this build's way of saying "no service": a sync, forced or not, fails
// at once with a plain sentence, before it touches the network or the library folder.
TEST(DefaultZAVISync, AnUnconfiguredServiceFailsAtOnceWithoutTouchingAnything) {
  testing::TempDir dir;
  // The second pair has only one host under .invalid, in capitals and with a trailing dot. Either
  // host is enough, and neither case nor the dot may hide it.
  for (const ZAVIRemoteHosts& hosts : {ZAVIRemoteHosts{"api.zavi.invalid", "assets.zavi.invalid"},
                                       ZAVIRemoteHosts{"api.zavi.test", "assets.zavi.INVALID."}}) {
    SCOPED_TRACE(hosts.apiHost + " " + hosts.assetHost);
    auto configuration = DefaultZAVISync::applicationConfiguration(dir / "ZAVI", nullptr, nullptr, nullptr);
    configuration.hosts = hosts;
    DefaultZAVISync sync(nullptr, std::move(configuration));
    EXPECT_FALSE(sync.isConfigured());
    // Forcing must not get past the missing configuration.
    for (const bool force : {false, true}) {
      const auto outcome = sync.sync(force);
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(outcome.error().kind, ZAVISyncFailure::Kind::notConfigured);
      EXPECT_EQ(outcome.error().description(), "No reaction-asset service is configured for this build.");
    }
    EXPECT_FALSE(fs::exists(dir / "ZAVI"));
  }
  // Only built and asked, never synced, so the .test hosts are not contacted.
  auto configured = DefaultZAVISync::applicationConfiguration(dir / "ZAVI", nullptr, nullptr, nullptr);
  configured.hosts = ZAVIRemoteHosts{"api.zavi.test", "assets.zavi.test"};
  EXPECT_TRUE(DefaultZAVISync(nullptr, std::move(configured)).isConfigured());
}

// Reads before any sync must report nothing without creating the folder. The defaults are the
// built-in hosts and a cap of 26,214,400 bytes.
TEST(DefaultZAVISync, TouchesNoFilesWhenBuilt) {
  testing::TempDir dir;
  DefaultZAVISync sync(dir / "ZAVI", nullptr, nullptr, nullptr);
  EXPECT_FALSE(fs::exists(dir / "ZAVI"));
  EXPECT_FALSE(sync.cachedAssets().ok());
  EXPECT_FALSE(sync.lastSuccessfulSync());
  EXPECT_FALSE(sync.service().inFlight());
  EXPECT_EQ(sync.service().configuration().hosts.apiHost, ZAVIRemoteHosts::builtIn().apiHost);
  EXPECT_EQ(sync.service().configuration().limiter->maximumFileSize(), 26'214'400);
}

}  // namespace
}  // namespace pellowynd
