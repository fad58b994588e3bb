/*
 * Builds small folder trees on disk and checks how they turn into an ordered asset list: image
 * files are found by extension, an optional JSON file of the same stem supplies the metadata, and
 * local assets are merged over the resource ones. Expected values cover order, ids, tags and the
 * exact warnings, so a change in any of them shows. Later tests compare a loader that keeps its
 * assets with a fresh load, pin the path order and tag normalising, and check that assets held
 * compactly match, look up and narrow like plain ones.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

#include "core/catalog/AssetCatalog.h"
#include "core/catalog/DefaultCatalogLoader.h"
#include "support/RecordingLogger.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

namespace fs = std::filesystem;
using testing::RecordingLogger;
using testing::TempDir;
using Tags = std::set<std::string>;

// A resource library and a local folder holding every case the scan distinguishes. Image files
// may be empty: the extension alone makes an image here; decoding comes later.
class AssetCatalogTree : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("ZAVI/plain.gif", "");
    dir.write("ZAVI/Happy/Dance.PNG", "");
    dir.write("ZAVI/Happy/Cat.GIF", "");
    dir.write("ZAVI/Happy/blank.gif", "");
    // An id that is blank after trimming counts as no id, so the file name supplies "blank". The
    // sidecar has no categories key either, so the parent folder supplies "happy".
    dir.write("ZAVI/Happy/blank.json", R"({"id":" \t "})");
    dir.write("ZAVI/Happy/spaced.webp", "");
    // One sidecar for several rules: the id is trimmed and lower-cased to "cat-01", the explicit
    // empty categories list suppresses the folder's tag, and both spellings of the character fold
    // into "mira". The attribution keeps its spaces. The source is accepted in any letter case but
    // does not change the asset's own source, and the audio path gives no audioURL.
    dir.write(
        "ZAVI/Happy/spaced.json",
        R"({"id":"\n Cat-01  ","categories":[],"characters":[" Mira ","MIRA"],"attribution":" Credit ",)"
        R"("suggestive":true,"source":"LOCAL","audioRelativePath":"cheer.mp3"})");
    // Two files claim the id "a". In the resource library the first in path order wins, so a.gif
    // stays and a.png is reported; the local folder below works the other way round.
    dir.write("ZAVI/a.gif", "");
    dir.write("ZAVI/a.png", "");
    dir.write("ZAVI/bad.gif", "");
    // A value of the wrong type drops the whole image, not just the key, whereas the null in
    // nul.json below counts as an absent key and leaves suggestive false.
    dir.write("ZAVI/bad.json", R"({"suggestive":"yes"})");
    dir.write("ZAVI/other.jpeg", "");
    dir.write("ZAVI/other.json", R"({"source":"Remote"})");
    dir.write("ZAVI/nul.jpg", "");
    dir.write("ZAVI/nul.json", R"({"suggestive":null,"categories":[" Tired ","happy"]})");
    dir.write("ZAVI/notes.txt", "");
    // Names starting with a dot are passed over, both as files and as folders with images inside.
    dir.write("ZAVI/.hidden.gif", "");
    dir.write("ZAVI/.cache/inside.gif", "");
    fs::create_directories(dir / "ZAVI/folder.gif");  // a folder is never an image
    dir.write("Mine/cat.png", "");                    // replaces the resource "cat" in place
    dir.write("Mine/b.gif", "");
    dir.write("Mine/b.png", "");  // replaces the local b.gif in place
    dir.write("Mine/new.gif", "");
  }

  TempDir dir;
  RecordingLogger logger;
};

TEST_F(AssetCatalogTree, MergesTheResourceAndLocalFoldersWithTheirIdsTagsAndDuplicates) {
  const auto assets = AssetCatalog::load(dir / "ZAVI", dir / "Mine", logger);

  struct Expected {
    const char* id;
    const char* file;
    AssetSource source;
    Tags categories;
    Tags characters;
    std::optional<std::string> attribution;
    bool suggestive;
  };
  // Order is part of the contract: resource assets by relative path without regard to letter case,
  // then the local ids that replaced nothing. The path Happy/spaced.webp decides the place of
  // "cat-01", not its id, and the local cat.png takes the slot of Happy/Cat.GIF between "blank"
  // and "dance".
  const Expected expected[] = {
      {"a", "ZAVI/a.gif", AssetSource::zavi, {"zavi"}, {}, std::nullopt, false},
      {"blank", "ZAVI/Happy/blank.gif", AssetSource::zavi, {"happy"}, {}, std::nullopt, false},
      {"cat", "Mine/cat.png", AssetSource::local, {"mine"}, {}, std::nullopt, false},
      {"dance", "ZAVI/Happy/Dance.PNG", AssetSource::zavi, {"happy"}, {}, std::nullopt, false},
      {"cat-01", "ZAVI/Happy/spaced.webp", AssetSource::zavi, {}, {"mira"}, " Credit ", true},
      {"nul", "ZAVI/nul.jpg", AssetSource::zavi, {"tired", "happy"}, {}, std::nullopt, false},
      {"plain", "ZAVI/plain.gif", AssetSource::zavi, {"zavi"}, {}, std::nullopt, false},
      {"b", "Mine/b.png", AssetSource::local, {"mine"}, {}, std::nullopt, false},
      {"new", "Mine/new.gif", AssetSource::local, {"mine"}, {}, std::nullopt, false},
  };
  // Fatal on purpose: the loop indexes both lists by the same number and would run past the
  // shorter one.
  ASSERT_EQ(assets.size(), std::size(expected));
  for (std::size_t i = 0; i < assets.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(assets[i].id, expected[i].id);
    EXPECT_EQ(assets[i].fileURL, dir / expected[i].file);
    EXPECT_EQ(assets[i].source, expected[i].source);
    EXPECT_EQ(assets[i].categories, expected[i].categories);
    EXPECT_EQ(assets[i].characters, expected[i].characters);
    EXPECT_EQ(assets[i].attribution, expected[i].attribution);
    EXPECT_EQ(assets[i].suggestive, expected[i].suggestive);
    EXPECT_EQ(assets[i].audioURL, std::nullopt);
  }
  // Sidecar warnings come in path order and duplicates are reported after them, although a.png
  // sorts before bad.gif. Local replacements, b.png over b.gif and cat.png over the resource,
  // produce no warning.
  EXPECT_EQ(logger.warnings(),
            (std::vector<std::string>{
                "Skipping asset metadata for bad.gif: Expected a boolean for key \"suggestive\"",
                "Skipping asset metadata for other.jpeg: Unknown asset source remote",
                "Skipping duplicate ZAVI asset ID a from a.png"}));
}

TEST_F(AssetCatalogTree, MissingOrUnconfiguredFoldersGiveNothingAndNoMessage) {
  EXPECT_TRUE(AssetCatalog::scan(dir / "absent", AssetSource::local, logger).empty());
  // A path that exists but is a regular file or a device is treated like a missing folder.
  EXPECT_TRUE(AssetCatalog::scan(dir / "ZAVI/plain.gif", AssetSource::local, logger).empty());
  EXPECT_TRUE(AssetCatalog::scan("/dev/null", AssetSource::local, logger).empty());
  // Has to be checked before the loads below, because loading the ZAVI tree logs its bad sidecars
  // and the duplicate to this same logger.
  EXPECT_TRUE(logger.warnings().empty());

  const auto ids = [](const std::vector<TovrelAsset>& assets) {
    std::vector<std::string> result;
    for (const auto& a : assets) result.push_back(a.id + (a.source == AssetSource::local ? "@local" : ""));
    return result;
  };
  // A bundle without resources: only the local folder.
  EXPECT_EQ(ids(DefaultCatalogLoader(std::nullopt, logger).load(dir / "Mine")),
            (std::vector<std::string>{"b@local", "cat@local", "new@local"}));
  // No local folder: only the resource library ("ZAVI" below the resources).
  const auto resourcesOnly = DefaultCatalogLoader(dir.path(), logger).load(std::nullopt);
  // Without the local folder "cat" is the resource's own Cat.GIF again, in the same position, and
  // has no local mark.
  EXPECT_EQ(ids(resourcesOnly),
            (std::vector<std::string>{"a", "blank", "cat", "dance", "cat-01", "nul", "plain"}));
  EXPECT_EQ(resourcesOnly[0].categories, Tags{"zavi"});
}

// The loader keeps the assets between loads; each load must still give exactly what a first
// load of the folders gives, right after a change (when a further change could keep the file's
// times) and once the files have settled.
TEST(AssetCatalog, ALoaderThatKeepsItsAssetsStillSeesEveryChangeOfTheFolder) {
  TempDir dir;
  RecordingLogger logger;
  dir.write("ZAVI/kept.gif", "");
  dir.write("ZAVI/kept.json", R"({"categories":["happy"]})");
  dir.write("Mine/a.gif", "");
  dir.write("Mine/a.json", R"({"categories":["happy"]})");
  dir.write("Mine/b.gif", "");
  dir.write("Mine/c.gif", "");
  DefaultCatalogLoader loader(dir.path(), logger);
  // The reference result, computed without the loader under test. It reads the same two folders on
  // every call, so each comparison reflects the disk at that moment.
  const auto fresh = [&] { return AssetCatalog::load(dir / "ZAVI", dir / "Mine", logger); };

  struct Step {
    const char* change;
    std::function<void()> apply;
  };
  // Steps build on each other: each starts from the folder the previous ones left, so reordering
  // them changes what they test. The final checks below also rely on the end state.
  const Step steps[] = {
      {"nothing", [] {}},
      {"sidecar rewritten in place, same size",
       [&] { dir.write("Mine/a.json", R"({"categories":["angry"]})"); }},
      {"sidecar replaced by a rename",
       [&] {
         // The rename puts a different file under the old name, unlike the step before, which
         // rewrites the file in place. The new id must also reach the result.
         dir.write("Mine/a.json.new", R"({"categories":["sleepy"],"id":"renamed"})");
         fs::rename(dir / "Mine/a.json.new", dir / "Mine/a.json");
       }},
      {"image added", [&] { dir.write("Mine/d.gif", ""); }},
      {"image added with a sidecar",
       [&] {
         dir.write("Mine/e.json", R"({"characters":["mira"]})");
         dir.write("Mine/e.gif", "");
       }},
      {"image removed", [&] { fs::remove(dir / "Mine/b.gif"); }},
      {"sidecar given to an image without one", [&] { dir.write("Mine/c.json", R"({"id":"sea"})"); }},
      {"sidecar removed", [&] { fs::remove(dir / "Mine/a.json"); }},
      {"sidecar made invalid", [&] { dir.write("Mine/c.json", R"({"id":7})"); }},
      {"invalid sidecar mended", [&] { dir.write("Mine/c.json", R"({"id":"sky"})"); }},
      {"resource sidecar changed", [&] { dir.write("ZAVI/kept.json", R"({"categories":["tired"]})"); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.change);
    step.apply();
    // Both loads go through the one loader, so the second also tests whatever the first one kept.
    EXPECT_EQ(loader.load(dir / "Mine"), fresh()) << "right after the change";
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(loader.load(dir / "Mine"), fresh()) << "once settled";
  }
  const auto last = loader.load(dir / "Mine");
  // What remains is the resource "kept", then a, c, d and e from Mine; b was removed, and c now
  // goes by the id "sky" from its mended sidecar.
  ASSERT_EQ(last.size(), 5u);
  EXPECT_EQ(last[0].categories, Tags{"tired"});
  EXPECT_EQ(last[1].id, "a");  // its sidecar, which renamed it, is gone
  EXPECT_EQ(last[2].id, "sky");
  EXPECT_EQ(last[3].id, "d");
  EXPECT_EQ(last[4].characters, Tags{"mira"});

  // Another folder: nothing of the first one is shown or kept.
  dir.write("Other/z.gif", "");
  EXPECT_EQ(loader.load(dir / "Other"), AssetCatalog::load(dir / "ZAVI", dir / "Other", logger));
}

TEST(AssetCatalog, RelativePathOrderIgnoresLetterCaseBelowTheFolder) {
  const fs::path folder = "/lib/Z";
  // Plain byte order would put "B" before "a"; folding the case reverses that.
  EXPECT_TRUE(AssetCatalog::relativePathOrder(folder, "/lib/Z/a.gif", "/lib/Z/B.gif"));
  EXPECT_FALSE(AssetCatalog::relativePathOrder(folder, "/lib/Z/B.gif", "/lib/Z/a.gif"));
  // Names differing only in case are equivalent, so neither precedes the other. Sorting needs
  // this: answering true both ways would break the strict weak ordering that std::sort requires.
  EXPECT_FALSE(AssetCatalog::relativePathOrder(folder, "/lib/Z/A.gif", "/lib/Z/a.gif"));
  EXPECT_FALSE(AssetCatalog::relativePathOrder(folder, "/lib/Z/a.gif", "/lib/Z/A.gif"));
  // Folders get no special place: "sub/x.gif" precedes "t.gif" simply because s comes before t.
  EXPECT_TRUE(AssetCatalog::relativePathOrder(folder, "/lib/Z/Sub/x.gif", "/lib/Z/t.gif"));
  // A name stored decomposed (e + combining acute) sorts as the letter it spells, after f, and
  // equals its composed form.
  EXPECT_TRUE(AssetCatalog::relativePathOrder(folder, "/lib/Z/f.gif", "/lib/Z/e\u0301.gif"));
  EXPECT_FALSE(AssetCatalog::relativePathOrder(folder, "/lib/Z/e\u0301.gif", "/lib/Z/f.gif"));
  EXPECT_FALSE(AssetCatalog::relativePathOrder(folder, "/lib/Z/\u00e9.gif", "/lib/Z/E\u0301.gif"));
  EXPECT_FALSE(AssetCatalog::relativePathOrder(folder, "/lib/Z/E\u0301.gif", "/lib/Z/\u00e9.gif"));
}

TEST(AssetCatalog, ASidecarThatIsNoRegularFileCannotBeReadAndLeavesItsImageOut) {
  TempDir dir;
  RecordingLogger logger;
  dir.write("Lib/folder.gif", "");
  fs::create_directories(dir / "Lib/folder.json");
  dir.write("Lib/pipe.gif", "");
  ASSERT_EQ(::mkfifo((dir / "Lib/pipe.json").c_str(), 0600), 0);  // opening it would wait for a writer
  dir.write("Lib/plain.gif", "");

  // An unreadable sidecar is not the same as none: plain.gif has no sidecar and stays, while the
  // other two images are left out with a warning each.
  const auto assets = AssetCatalog::scan(dir / "Lib", AssetSource::local, logger);
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(assets[0].id, "plain");
  EXPECT_EQ(logger.warnings(),
            (std::vector<std::string>{
                "Skipping asset metadata for folder.gif: The file folder.json couldn't be read.",
                "Skipping asset metadata for pipe.gif: The file pipe.json couldn't be read."}));
}

TEST(AssetCatalog, NormalizedTagListTrimsAndLowerCasesButKeepsEmptiesAndDuplicates) {
  // Trimming and lower-casing go beyond ASCII: the line separator U+2028 is trimmed away to an
  // empty string, and the capital A with diaeresis becomes its small form.
  auto list = normalizedTagList({" Happy", "happy ", "\u2028", "\u00C4rger"});
  // Sorted so that the check concerns contents, not order. Strings compare by unsigned bytes, so
  // the accented word lands after "happy".
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (std::vector<std::string>{"", "happy", "happy", "\u00E4rger"}));
}

TEST(AssetCatalog, MatchesTheUsersSelections) {
  TovrelAsset plain{.id = "p", .categories = {"happy", "tired"}};
  TovrelAsset withCharacter{.id = "c", .categories = {"happy"}, .characters = {"mira"}};
  TovrelAsset suggestive{.id = "s", .categories = {"happy"}, .suggestive = true};
  struct Case {
    const TovrelAsset* asset;
    bool suggestiveEnabled;
    Tags categories;
    Tags characters;
    bool matches;
  };
  // An empty selection sets no restriction, and a filled one needs at least one tag in common:
  // {"mira", "jun"} matches an asset that has just "mira". Suggestive assets need the switch on,
  // whatever the tags say.
  const Case cases[] = {
      {&plain, false, {}, {}, true},
      {&plain, false, {"happy"}, {}, true},
      {&plain, false, {"bored"}, {}, false},
      {&plain, false, {}, {"mira"}, false},  // a character selection and an asset without characters
      {&withCharacter, false, {"happy"}, {"mira", "jun"}, true},
      {&withCharacter, false, {"Happy"}, {}, false},  // compared exactly: callers normalise
      {&suggestive, false, {}, {}, false},
      {&suggestive, false, {"happy"}, {}, false},
      {&suggestive, true, {"happy"}, {}, true},
  };
  // The same assets held compactly, as a synced library's are, are judged alike.
  CompactAssetList list;
  // The order of adding fixes the indexes 0, 1 and 2 that the loop below maps the asset pointers
  // to.
  for (const auto* asset : {&plain, &withCharacter, &suggestive}) list.add(*asset);
  list.finish();
  for (const auto& c : cases) {
    EXPECT_EQ(assetMatches(*c.asset, c.suggestiveEnabled, c.categories, c.characters), c.matches)
        << c.asset->id << " suggestiveEnabled=" << c.suggestiveEnabled;
    const std::size_t index = c.asset == &plain ? 0 : c.asset == &withCharacter ? 1 : 2;
    // Selections are first translated into the list's own form. A tag that no asset has, such as
    // "bored", must still count as a selection there; if it vanished, the set would look empty and
    // match everything.
    EXPECT_EQ(list.matches(index, c.suggestiveEnabled, list.flagShared(c.categories), list.flagShared(c.characters)),
              c.matches)
        << "compact " << c.asset->id << " suggestiveEnabled=" << c.suggestiveEnabled;
  }
}

TEST(AssetCatalog, SyncedAndFolderAssetsComeBackWholeAndAreFoundOnlyWhenEqual) {
  auto list = std::make_shared<CompactAssetList>("/lib/v1");
  // The repeated "happy" comes back as a single category, and both relative paths come back joined
  // to the list's root folder.
  list->add(CompactAssetList::Entry{"a", "visuals/a.gif", "audible/a.wav", "someone", {"happy", "happy"}, {"mira"}});
  list->add(CompactAssetList::Entry{"b", "visuals/b.gif", std::nullopt, std::nullopt, {"tired"}, {}});
  list->add(CompactAssetList::Entry{"c", "visuals/c.gif", std::nullopt, std::nullopt, {}, {}});
  list->finish();
  TovrelAsset local{.id = "l", .fileURL = "/home/me/l.gif", .source = AssetSource::local};

  AssetCatalog catalog({local});
  // The numbers are positions in the list, so entries a and c are shown and b is left out. Synced
  // assets come first in the catalog, which puts c at 1 and the local asset at 2.
  catalog.replaceSynced(list, {0, 2});
  ASSERT_EQ(catalog.size(), 3u);
  EXPECT_EQ(catalog.syncedCount(), 2u);
  const TovrelAsset a = catalog.asset(0);
  EXPECT_EQ(a, (TovrelAsset{"a", "/lib/v1/visuals/a.gif", {"happy"}, {"mira"}, AssetSource::zavi, "someone", false,
                            "/lib/v1/audible/a.wav"}));
  EXPECT_EQ(catalog.asset(1).id, "c");
  EXPECT_EQ(catalog.asset(2), local);
  EXPECT_TRUE(catalog.hasSound(0));
  EXPECT_FALSE(catalog.hasSound(1));

  EXPECT_EQ(catalog.find(a), 0u);
  EXPECT_EQ(catalog.find(local), 2u);
  EXPECT_FALSE(catalog.find(list->asset(1))) << "an entry the filter left out";
  auto moved = a;
  moved.fileURL = "/lib/v2/visuals/a.gif";  // the same id in another version
  EXPECT_FALSE(catalog.find(moved));

  // Narrower selections drop synced assets in place; the folder's stay.
  const auto revision = catalog.revision();
  // Entry c has no categories and fails the "happy" selection. The local asset has none either but
  // stays, since this call narrows only the synced part.
  EXPECT_EQ(catalog.retainSynced(false, {"happy"}, {}), 1u);
  EXPECT_NE(catalog.revision(), revision);
  ASSERT_EQ(catalog.size(), 2u);
  EXPECT_EQ(catalog.asset(0), a);
  EXPECT_EQ(catalog.asset(1), local);
  // Still expressed in the list's numbering: after the narrowing only entry 0 is shown, so the
  // earlier selection {0, 2} no longer compares equal.
  EXPECT_TRUE(catalog.syncedEquals(list, {0}));
  EXPECT_FALSE(catalog.syncedEquals(list, {0, 2}));
}

}  // namespace
}  // namespace pellowynd
