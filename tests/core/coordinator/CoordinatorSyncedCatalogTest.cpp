// The synced library's catalog read away from the main thread: it joins the catalog when it
// arrives, as the library after a sync would, and a read overtaken by a newer one never shows.
#include <gtest/gtest.h>

#include "CoordinatorHarness.h"

namespace pellowynd::testing {
namespace {

std::vector<std::string> catalogIDs(const AppCoordinator& coordinator) {
  std::vector<std::string> ids;
  const AssetCatalog& catalog = coordinator.catalog();
  for (std::size_t i = 0; i < catalog.size(); ++i) ids.push_back(catalog.asset(i).id);
  return ids;
}

// A harness whose library reads its catalog later, holding `assets` as version `version`.
void readLater(CoordinatorHarness& h, std::vector<TovrelAsset> assets, std::string version) {
  h.zaviSync->readsLater = true;
  h.zaviSync->cached = std::move(assets);
  h.zaviSync->version = std::move(version);
}

TEST(CoordinatorSyncedCatalog, TheFirstReadJoinsTheCatalogWhenItArrives) {
  CoordinatorHarness h;
  h.store->stored.mode = TovrelMode::persistent;
  h.loader->assets = {zaviAsset("mine", {"happy"}, AssetSource::local)};
  readLater(h, {zaviAsset("a"), zaviAsset("b")}, "v1");
  h.start();
  h.codexFrontmost();
  h.completeDecodes();
  // Only the folder's asset until the library's read comes.
  EXPECT_TRUE(h.coordinator->isReadingSyncedCatalog());
  EXPECT_EQ(catalogIDs(*h.coordinator), std::vector<std::string>{"mine"});
  ASSERT_EQ(h.zaviSync->pendingReads(), 1u);

  h.zaviSync->completeRead();
  EXPECT_FALSE(h.coordinator->isReadingSyncedCatalog());
  EXPECT_EQ(catalogIDs(*h.coordinator), (std::vector<std::string>{"a", "b", "mine"}));
  EXPECT_EQ(h.state->zaviAssetCount(), 2);
  // The persistent asset shown meanwhile stays while the catalog holds it.
  ASSERT_TRUE(h.coordinator->current());
  EXPECT_EQ(h.coordinator->current()->asset.id, "mine");
  EXPECT_TRUE(h.panel->visible);
}

TEST(CoordinatorSyncedCatalog, APersistentPanelWithNothingToShowShowsTheArrivingLibrary) {
  CoordinatorHarness h;
  h.store->stored.mode = TovrelMode::persistent;
  readLater(h, {zaviAsset("a"), zaviAsset("b")}, "v1");
  h.start();
  h.codexFrontmost();
  EXPECT_FALSE(h.coordinator->current());
  h.zaviSync->completeRead();
  h.completeDecodes();
  ASSERT_TRUE(h.coordinator->current());
  EXPECT_EQ(h.coordinator->current()->asset.id, "a");
  EXPECT_TRUE(h.panel->visible);
}

// Codex in front at launch: its welcome waits for the library rather than finding no asset.
TEST(CoordinatorSyncedCatalog, AReactionAskedForBeforeTheFirstReadPlaysWhenItArrives) {
  CoordinatorHarness h;
  readLater(h, {zaviAsset("hello", {"welcoming"})}, "v1");
  h.codexFrontmostAtLaunch();
  h.start();
  EXPECT_EQ(h.reactionDecoder->pendingDecodes(), 0u);
  h.zaviSync->completeRead();
  ASSERT_EQ(h.reactionDecoder->pendingDecodes(), 1u);
  h.completeDecodes();
  EXPECT_TRUE(h.panel->visible);
  EXPECT_EQ(h.coordinator->current()->asset.id, "hello");
}

// A read began on the version then current; a sync then published another and asked for a
// read of its own. Whichever read arrives first, the new version is what stays.
TEST(CoordinatorSyncedCatalog, AVersionPublishedWhileAReadRunsIsNotShownStale) {
  for (const bool newerArrivesFirst : {false, true}) {
    SCOPED_TRACE(newerArrivesFirst ? "the newer read arrives first" : "the older read arrives first");
    CoordinatorHarness h;
    h.store->stored.mode = TovrelMode::persistent;
    readLater(h, {zaviAsset("old1"), zaviAsset("old2")}, "v1");
    h.start();
    h.codexFrontmost();
    h.zaviSync->completeRead();
    h.completeDecodes();
    ASSERT_EQ(h.coordinator->current()->asset.id, "old1");

    // New selections start a read of v1 under them.
    auto settings = h.state->settings();
    settings.selectedCategories = {"happy"};
    h.coordinator->commit(settings);
    ASSERT_EQ(h.zaviSync->pendingReads(), 1u);

    h.coordinator->startZAVISync(true);
    h.zaviSync->cached = std::vector<TovrelAsset>{zaviAsset("new1")};
    h.zaviSync->version = "v2";
    h.zaviSync->complete();
    ASSERT_EQ(h.zaviSync->pendingReads(), 2u);
    EXPECT_TRUE(h.zaviSync->readCancelled(0));

    h.zaviSync->completeRead(newerArrivesFirst ? 1 : 0);
    h.zaviSync->completeRead();
    h.completeDecodes();
    EXPECT_EQ(catalogIDs(*h.coordinator), std::vector<std::string>{"new1"});
    EXPECT_EQ(h.state->zaviAssetCount(), 1);
    ASSERT_TRUE(h.coordinator->current());
    EXPECT_EQ(h.coordinator->current()->asset.id, "new1");
  }
}

// Selections that leave assets out take them out at once; those that let more in wait for the
// read. A read of the version already shown changes nothing.
TEST(CoordinatorSyncedCatalog, SelectionsNarrowAtOnceAndWidenWithTheRead) {
  CoordinatorHarness h;
  readLater(h, {zaviAsset("cheer", {"happy"}), zaviAsset("sulk", {"pouting"})}, "v1");
  h.start();
  h.zaviSync->completeRead();
  ASSERT_EQ(catalogIDs(*h.coordinator), (std::vector<std::string>{"cheer", "sulk"}));

  auto settings = h.state->settings();
  settings.selectedCategories = {"pouting"};
  h.coordinator->commit(settings);
  EXPECT_EQ(catalogIDs(*h.coordinator), std::vector<std::string>{"sulk"});
  h.zaviSync->completeRead();
  EXPECT_EQ(catalogIDs(*h.coordinator), std::vector<std::string>{"sulk"});
  EXPECT_EQ(h.state->zaviAssetCount(), 2);

  settings.selectedCategories = {};
  h.coordinator->commit(settings);
  EXPECT_EQ(catalogIDs(*h.coordinator), std::vector<std::string>{"sulk"});
  h.zaviSync->completeRead();
  EXPECT_EQ(catalogIDs(*h.coordinator), (std::vector<std::string>{"cheer", "sulk"}));

  // The same selections and version: the library says only that nothing changed.
  h.zaviSync->cached = std::vector<TovrelAsset>{};  // what an unchanged read must not bring
  h.coordinator->reloadCatalog();
  h.zaviSync->completeRead();
  EXPECT_EQ(catalogIDs(*h.coordinator), (std::vector<std::string>{"cheer", "sulk"}));
}

}  // namespace
}  // namespace pellowynd::testing
