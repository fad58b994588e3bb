#include "assets/VornCatalogService.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "assets/VornArtworkLocations.h"
#include "assets/vorn/VornTestImages.h"
#include "core/support/FileUrl.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class VornCatalogServiceTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path data = dir / "Pellowynd data";  // a space, so file URLs need escapes
  VornCatalogService service{
      data / "VornCache", data, nullptr, PELLOWYND_TEST_RESOURCES_DIR, testing::realImageValidator(),
      "artwork.vorn.test"};

  fs::path custom() const { return data / "characters" / "custom"; }
  void writeCustomCatalog(std::string_view text) {
    dir.write("Pellowynd data/characters/custom/custom-catalog.json", text);
  }

  static CharacterRecord customRecord(std::string id, std::optional<std::string> stickerPath) {
    return CharacterRecord{
        id, "Moth", "Custom", CharacterSource::custom, std::move(stickerPath), std::nullopt, "User supplied"};
  }
  void storeCustomRecords(const std::vector<CharacterRecord>& records) {
    writeCustomCatalog(encodeCharacterRecordDocument(records).value());
  }
};

// This build's catalog: with the default host (under .invalid) every record names artwork that
// comes with the resources and decodes, so a character shows offline; with a configured host it
// names that host.
TEST_F(VornCatalogServiceTest, BuiltInCatalogListsOriginalCharactersWithArtworkItCanShow) {
  VornCatalogService builtIn(data / "VornCache", data, nullptr, PELLOWYND_TEST_RESOURCES_DIR,
                             testing::realImageValidator());
  const bool bundled = std::string_view(PELLOWYND_VORN_ARTWORK_HOST).ends_with(".invalid");
  const std::string stickers = bundled ? "VornArtwork/stickers/" : builtIn.catalogBaseURL() + "stickers/";
  const std::string wallpapers =
      bundled ? "VornArtwork/backgrounds/wallpapers/" : builtIn.catalogBaseURL() + "backgrounds/wallpapers/";
  const auto records = builtIn.loadRecords();
  ASSERT_TRUE(records.ok()) << records.error().description();
  EXPECT_FALSE(records.value().customCatalogFailure);
  ASSERT_EQ(records.value().records.size(), 5u);
  std::vector<std::string> ids;
  const auto shows = [&](const CharacterRecord& record, CharacterLayout layout) {
    const auto file = builtIn.artworkURL(record, layout);
    ASSERT_TRUE(file.ok());
    if (!bundled) return;
    EXPECT_TRUE(file.value().string().starts_with(
        (fs::path(PELLOWYND_TEST_RESOURCES_DIR) / "VornArtwork").string() + "/"))
        << file.value();
    const std::string bytes = testing::readFile(file.value());
    EXPECT_TRUE(testing::realImageValidator()(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                        bytes.size())))
        << file.value();
    // Fetching it contacts nothing and gives the same file.
    const auto fetched = builtIn.downloadArtwork(record, layout);
    ASSERT_TRUE(fetched.ok()) << fetched.error().description();
    EXPECT_EQ(fetched.value(), file.value());
  };
  for (const auto& record : records.value().records) {
    SCOPED_TRACE(record.id);
    ids.push_back(record.id);
    EXPECT_EQ(record.source, CharacterSource::vorn);
    EXPECT_FALSE(record.displayName.empty());
    EXPECT_FALSE(record.series.empty());
    ASSERT_TRUE(record.stickerPath.has_value());
    EXPECT_TRUE(record.stickerPath->starts_with(stickers));
    shows(record, CharacterLayout::sticker);
    if (record.wallpaperPath) {
      EXPECT_TRUE(record.wallpaperPath->starts_with(wallpapers));
      shows(record, CharacterLayout::wallpaper);
    } else {
      EXPECT_TRUE(
          builtIn.artworkURL(record, CharacterLayout::wallpaper).error().is(VornCatalogError::disallowedURL));
    }
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "ids are unique";
  EXPECT_EQ(VornCatalogService::builtInArtworkHost(), PELLOWYND_VORN_ARTWORK_HOST);
  EXPECT_FALSE(fs::exists(data / "VornCache")) << "nothing was fetched";
}

// Bundled locations resolve inside the resource folder only; the unconfigured host is never
// contacted for a remote one.
TEST_F(VornCatalogServiceTest, BundledLocationsStayInTheArtworkFolderAndAnUnconfiguredHostIsNotContacted) {
  const auto record = [](std::string sticker) {
    return CharacterRecord{"vorn-moth", "Moth", "Lanterns", CharacterSource::vorn, std::move(sticker),
                           std::nullopt, "Original"};
  };
  const auto resources = fs::path(PELLOWYND_TEST_RESOURCES_DIR);
  const auto sticker = service.artworkURL(record("VornArtwork/stickers/moth.png"), CharacterLayout::sticker);
  ASSERT_TRUE(sticker.ok());
  EXPECT_EQ(sticker.value(), resources / "VornArtwork/stickers/moth.png");
  const auto missing = service.downloadArtwork(record("VornArtwork/stickers/moth.png"), CharacterLayout::sticker);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, VornCatalogFailure::Kind::file);
  for (const char* refused :
       {"VornArtwork/stickers/../../../etc/passwd", "VornArtwork/stickers//moth.png", "/VornArtwork/stickers/moth.png",
        "VornArtwork/other/moth.png", "ZAVI/happy/a.gif", "VornArtwork/stickers/./moth.png",
        "VornArtwork/stickers/%2e%2e/moth.png", "VornArtwork/stickers/moth png", "VornArtwork\\stickers\\moth.png",
        "VornArtwork/stickers"}) {
    SCOPED_TRACE(refused);
    EXPECT_TRUE(service.artworkURL(record(refused), CharacterLayout::sticker).error().is(VornCatalogError::disallowedURL));
    EXPECT_TRUE(
        service.downloadArtwork(record(refused), CharacterLayout::sticker).error().is(VornCatalogError::disallowedURL));
  }

  VornCatalogService unconfigured(data / "VornCache", data, nullptr, PELLOWYND_TEST_RESOURCES_DIR,
                                  testing::realImageValidator(), "artwork.vorn.invalid");
  const auto remote = unconfigured.downloadArtwork(record("https://artwork.vorn.invalid/stickers/moth.png"),
                                                   CharacterLayout::sticker);
  ASSERT_FALSE(remote.ok());
  EXPECT_EQ(remote.error().kind, VornCatalogFailure::Kind::notConfigured);
  EXPECT_EQ(remote.error().description(), "No character artwork host is configured for this build.");
  EXPECT_FALSE(fs::exists(data / "VornCache")) << "no staging file, no network";
}

TEST_F(VornCatalogServiceTest, CustomCatalogFollowsTheBuiltInRecordsAndADamagedOneHidesOnlyItself) {
  const auto builtIn = service.loadRecords();
  ASSERT_TRUE(builtIn.ok());
  const auto& builtInRecords = builtIn.value().records;
  const auto count = builtInRecords.size();

  writeCustomCatalog("[]");
  ASSERT_TRUE(service.loadRecords().ok());
  EXPECT_EQ(service.loadRecords().value().records, builtInRecords);
  EXPECT_FALSE(service.loadRecords().value().customCatalogFailure);

  const auto mine = customRecord("0a1b-2c3d", fileUrlText(fs::absolute(custom() / "0a1b-2c3d.png")));
  storeCustomRecords({mine, mine});
  const auto both = service.loadRecords();
  ASSERT_TRUE(both.ok());
  ASSERT_EQ(both.value().records.size(), count + 2) << "duplicates are kept";
  EXPECT_EQ(both.value().records.back(), mine);

  for (const char* damaged : {"", "{", "{}", "[{\"id\": \"x\"}]", "[1]", "null"}) {
    writeCustomCatalog(damaged);
    const auto loaded = service.loadRecords();
    ASSERT_TRUE(loaded.ok()) << damaged;
    EXPECT_EQ(loaded.value().records, builtInRecords) << damaged;
    ASSERT_TRUE(loaded.value().customCatalogFailure) << damaged;
    EXPECT_TRUE(loaded.value().customCatalogFailure->is(VornCatalogError::invalidManifest)) << damaged;
    EXPECT_EQ(testing::readFile(custom() / "custom-catalog.json"), damaged) << "loading never moves it";
  }
}

TEST_F(VornCatalogServiceTest, AMissingOrDamagedResourceIsAnInvalidManifest) {
  const auto load = [&](const fs::path& resources) {
    return VornCatalogService(data / "VornCache", data, nullptr, resources, testing::realImageValidator())
        .loadRecords();
  };
  EXPECT_TRUE(load(dir / "nowhere").error().is(VornCatalogError::invalidManifest));
  const std::string record = R"({"id":"a","displayName":"A","series":"S","source":"vorn","attribution":"x"})";
  const struct {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"complete",
       R"({"sourceRevision":"1","masterSourceRevision":"1","extra":3,"records":[)" + record + "]}", true},
      {"no master revision", R"({"sourceRevision":"1","records":[)" + record + "]}", false},
      {"revision not text", R"({"sourceRevision":1,"masterSourceRevision":"1","records":[]})", false},
      {"no records", R"({"sourceRevision":"1","masterSourceRevision":"1"})", false},
      {"bad source",
       R"({"sourceRevision":"1","masterSourceRevision":"1","records":[{"id":"a","displayName":"A","series":"S","source":"web","attribution":"x"}]})",
       false},
      {"not JSON", "records", false},
  };
  for (const auto& c : cases) {
    dir.write(std::string(c.name) + "/vorn-character-catalog.json", c.text);
    const auto result = load(dir / c.name);
    EXPECT_EQ(result.ok(), c.ok) << c.name;
    if (!result.ok()) {
      EXPECT_TRUE(result.error().is(VornCatalogError::invalidManifest)) << c.name;
    }
  }
}

TEST_F(VornCatalogServiceTest, CustomArtworkMustLieDirectlyInTheCustomFolderUnderAWellFormedId) {
  const fs::path folder = fs::absolute(custom());
  const auto url = [](const fs::path& p) { return std::optional<std::string>(fileUrlText(p)); };
  storeCustomRecords({
      customRecord("0a1b-2c3d", url(folder / "0a1b-2c3d.png")),
      customRecord("0a1b-eeee", url(folder / "sub" / "0a1b-eeee.png")),
      customRecord("0a1b-ffff", url(data / "0a1b-ffff.png")),
      customRecord("0a1b-dddd", url(folder / "sub" / ".." / "0a1b-dddd.gif")),
      customRecord("0a1b-cccc", url(folder / ".." / "custom-other" / "x.png")),
      customRecord("0a1b-bbbb", std::string("https://artwork.vorn.test/stickers/x.png")),
      customRecord("0a1b-aaaa", std::nullopt),
      customRecord("0A1B-2C3D", url(folder / "0A1B-2C3D.png")),
      customRecord("0a1b-9999", url(folder)),
  });
  dir.write("Pellowynd data/characters/custom/0A1B-2C3D.png", "exists");
  const struct {
    const char* id;
    std::optional<fs::path> expected;
  } cases[] = {
      {"0a1b-2c3d", folder / "0a1b-2c3d.png"},
      {"0a1b-dddd", folder / "0a1b-dddd.gif"},
      {"0a1b-eeee", std::nullopt},  // in a sub-folder
      {"0a1b-ffff", std::nullopt},  // outside the folder
      {"0a1b-cccc", std::nullopt},  // a neighbouring folder
      {"0a1b-bbbb", std::nullopt},  // not a file location
      {"0a1b-aaaa", std::nullopt},  // no location
      {"0A1B-2C3D", std::nullopt},  // upper case, even though the file exists
      {"0a1b-9999", std::nullopt},  // the folder itself
      {"0a1b-7777", std::nullopt},  // no such record
      {"", std::nullopt},
      {"../0a1b", std::nullopt},
      {"0a1b/2c3d", std::nullopt},
      {"0a1b-2c3g", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto result = service.customArtworkURL(c.id);
    if (c.expected) {
      ASSERT_TRUE(result.ok()) << c.id;
      EXPECT_EQ(result.value(), *c.expected) << c.id;
    } else {
      ASSERT_FALSE(result.ok()) << c.id;
      EXPECT_TRUE(result.error().is(VornCatalogError::disallowedURL)) << c.id;
    }
  }
  // The layout plays no part for a custom record.
  const auto record = customRecord("0a1b-2c3d", std::nullopt);
  EXPECT_EQ(service.artworkURL(record, CharacterLayout::wallpaper).value(), folder / "0a1b-2c3d.png");

  writeCustomCatalog("not json");
  EXPECT_TRUE(service.customArtworkURL("0a1b-2c3d").error().is(VornCatalogError::invalidManifest));
}

TEST_F(VornCatalogServiceTest, VornArtworkLocationsComeFromThePolicyWithoutTouchingFiles) {
  CharacterRecord record{"vorn-moth",
                         "Moth",
                         "Lanterns",
                         CharacterSource::vorn,
                         "https://artwork.vorn.test/stickers/moth.PNG",
                         "https://artwork.vorn.test:443/backgrounds/wallpapers/moth.png",
                         "Original"};
  const auto sticker = service.artworkURL(record, CharacterLayout::sticker);
  ASSERT_TRUE(sticker.ok());
  EXPECT_EQ(sticker.value(),
            data / "VornCache" / "artwork" /
                vornArtworkFileName("vorn-moth", CharacterLayout::sticker, *record.stickerPath));
  EXPECT_TRUE(
      service.artworkURL(record, CharacterLayout::wallpaper).error().is(VornCatalogError::disallowedURL));
  EXPECT_FALSE(fs::exists(data)) << "nothing is created";
}

// Imports -------------------------------------------------------------------------------------

class VornImportTest : public VornCatalogServiceTest {
 protected:
  fs::path picked(std::string_view name, std::string_view bytes) {
    return dir.write(std::string("picked/") + std::string(name), bytes);
  }

  void expectNothingLeft(const std::vector<std::string>& before) { EXPECT_EQ(listing(custom()), before); }
};

TEST_F(VornImportTest, StoresTheImageAndAppendsARecordThatTheLocationCheckAccepts) {
  const std::string gif = testing::tinyGif();
  const auto source = picked("Moth Portrait.JPEG", gif);
  const auto result = service.importCustomCharacter(source, " \t Moth Portrait\n\u2003");
  ASSERT_TRUE(result.ok()) << result.error().description();
  const CharacterRecord& record = result.value();
  EXPECT_EQ(record.displayName, "Moth Portrait");
  EXPECT_EQ(record.series, "Custom");
  EXPECT_EQ(record.source, CharacterSource::custom);
  EXPECT_EQ(record.attribution, "User supplied");
  EXPECT_FALSE(record.wallpaperPath.has_value());
  EXPECT_EQ(record.id.size(), 36u);
  EXPECT_TRUE(
      std::all_of(record.id.begin(), record.id.end(), [](char c) { return std::isxdigit(c) || c == '-'; }));
  EXPECT_EQ(record.id, [&] {
    std::string l = record.id;
    for (auto& c : l) c = static_cast<char>(std::tolower(c));
    return l;
  }());

  const auto stored = service.customArtworkURL(record.id);
  ASSERT_TRUE(stored.ok()) << stored.error().description();
  EXPECT_EQ(stored.value(), fs::absolute(custom()) / (record.id + ".jpeg"));
  EXPECT_EQ(testing::readFile(stored.value()), gif);
  EXPECT_EQ(service.artworkURL(record, CharacterLayout::sticker).value(), stored.value());

  const auto all = service.loadRecords();
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all.value().records.back(), record);
  std::vector<std::string> expected{record.id + ".jpeg", "custom-catalog.json"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listing(custom()), expected);
  // The catalog is written compact.
  EXPECT_EQ(testing::readFile(custom() / "custom-catalog.json").find('\n'), std::string::npos);
}

TEST_F(VornImportTest, ADamagedCustomCatalogIsKeptAsideBeforeTheImportWritesANewOne) {
  const std::string damaged = R"([{"id": "lost-character"}, )";
  writeCustomCatalog(damaged);
  const auto result = service.importCustomCharacter(picked("moth.gif", testing::tinyGif()), "moth");
  ASSERT_TRUE(result.ok()) << result.error().description();

  EXPECT_EQ(testing::readFile(custom() / "custom-catalog.json.rejected"), damaged);
  const auto loaded = service.loadRecords();
  ASSERT_TRUE(loaded.ok());
  EXPECT_FALSE(loaded.value().customCatalogFailure);
  EXPECT_EQ(loaded.value().records.back(), result.value());
  const auto custom = service.customRecords();
  ASSERT_TRUE(custom.ok());
  EXPECT_EQ(custom.value(), std::vector<CharacterRecord>{result.value()});

  // A second damaged catalog replaces the older rejected copy.
  writeCustomCatalog("{");
  ASSERT_TRUE(service.importCustomCharacter(picked("moth.gif", testing::tinyGif()), "moth 2").ok());
  EXPECT_EQ(testing::readFile(this->custom() / "custom-catalog.json.rejected"), "{");
}

TEST_F(VornImportTest, TheSameFileTwiceGivesTwoCharacters) {
  const auto source = picked("moth.gif", testing::tinyGif());
  const auto first = service.importCustomCharacter(source, "moth");
  const auto second = service.importCustomCharacter(source, "moth");
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(first.value().id, second.value().id);
  EXPECT_NE(first.value().stickerPath, second.value().stickerPath);
  const auto records = service.customRecords();
  ASSERT_TRUE(records.ok());
  EXPECT_EQ(records.value(), (std::vector<CharacterRecord>{first.value(), second.value()}));
  EXPECT_EQ(listing(custom()).size(), 3u);
}

TEST_F(VornImportTest, RefusesBadNamesTypesAndSizesLeavingNothingBehind) {
  fs::create_directories(custom());
  const auto before = listing(custom());
  ASSERT_EQ(::mkfifo((dir / "picked-fifo.png").c_str(), 0600), 0);
  fs::create_directories(dir / "folder.png");
  constexpr auto cap = static_cast<std::size_t>(VornCatalogService::kMaximumImageSize);
  const struct {
    const char* what;
    fs::path source;
    std::string name;
    std::optional<VornCatalogError> error;
  } cases[] = {
      {"a name of only white space", dir / "missing.png", " \t\n\u00a0\u3000 ",
       VornCatalogError::invalidManifest},
      {"an empty name", picked("a.png", testing::tinyGif()), "", VornCatalogError::invalidManifest},
      {"an unknown extension", picked("moth.tiff", testing::tinyGif()), "moth",
       VornCatalogError::invalidImage},
      {"no extension", picked("moth", testing::tinyGif()), "moth", VornCatalogError::invalidImage},
      {"text that is not an image", picked("notes.png", "just some words"), "notes",
       VornCatalogError::invalidImage},
      {"an empty file", picked("empty.gif", ""), "empty", VornCatalogError::invalidImage},
      {"a canvas beyond the decode budget", picked("vast.gif", testing::gifBeyondTheDecodeBudget()), "vast",
       VornCatalogError::invalidImage},
      {"a FIFO", dir / "picked-fifo.png", "fifo", VornCatalogError::invalidImage},
      {"a directory", dir / "folder.png", "folder", VornCatalogError::invalidImage},
      {"one byte over the cap", picked("big.gif", testing::gifOfSize(cap + 1)), "big",
       VornCatalogError::responseTooLarge},
      {"a missing file", dir / "missing.png", "missing", std::nullopt},
      {"a name that is not UTF-8", picked("odd.gif", testing::tinyGif()), "odd \xff", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = service.importCustomCharacter(c.source, c.name);
    ASSERT_FALSE(result.ok());
    if (c.error) {
      EXPECT_TRUE(result.error().is(*c.error)) << result.error().description();
    } else {
      EXPECT_NE(result.error().kind, VornCatalogFailure::Kind::catalog);
    }
    expectNothingLeft(before);
  }
  const auto missing = service.importCustomCharacter(dir / "missing.png", "missing");
  EXPECT_EQ(missing.error().kind, VornCatalogFailure::Kind::file);
  EXPECT_EQ(missing.error().fileError, std::errc::no_such_file_or_directory);
}

TEST_F(VornImportTest, AFileOfExactlyTheCapIsAccepted) {
  const auto cap = static_cast<std::size_t>(VornCatalogService::kMaximumImageSize);
  const auto result = service.importCustomCharacter(picked("exact.gif", testing::gifOfSize(cap)), "exact");
  ASSERT_TRUE(result.ok()) << result.error().description();
  EXPECT_EQ(fs::file_size(service.customArtworkURL(result.value().id).value()), cap);
}

TEST_F(VornImportTest, ACatalogThatCannotBeKeptAsideFailsTheImportAndTheStoredImageIsRemovedAgain) {
  writeCustomCatalog("[{\"id\": ");
  dir.write("Pellowynd data/characters/custom/custom-catalog.json.rejected/occupied", "x");
  const auto before = listing(custom());
  const auto result = service.importCustomCharacter(picked("moth.png", testing::tinyGif()), "moth");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, VornCatalogFailure::Kind::file);
  expectNothingLeft(before);
  EXPECT_EQ(testing::readFile(custom() / "custom-catalog.json"), "[{\"id\": ");
}

}  // namespace
}  // namespace pellowynd
