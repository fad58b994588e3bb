// The built-in characters' artwork: remade byte for byte by the generator, in the formats the
// catalog names, and a sticker that is a character on a clear background.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "CharacterArt.h"
#include "core/images/AnimatedImageSequence.h"
#include "platform/image/CodecImageSourceFactory.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

namespace fs = std::filesystem;

const fs::path kResources = fs::path(PELLOWYND_SOURCE_DIR) / "resources";

TEST(CharacterArtworkTest, TheGeneratorRemakesTheCommittedArtwork) {
  testing::TempDir dir;
  tools::writeCharacterArt(dir.path());
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), dir.path());
    SCOPED_TRACE(relative);
    ++count;
    ASSERT_TRUE(fs::exists(kResources / "VornArtwork" / relative));
    EXPECT_TRUE(testing::readFile(kResources / "VornArtwork" / relative) == testing::readFile(entry.path()));
  }
  EXPECT_EQ(count, 9u);  // five stickers, four wallpapers
}

// Every artwork location of the catalog has its file, of the type its name says, that decodes
// at the size the panels expect: stickers square with a clear corner and an opaque middle.
TEST(CharacterArtworkTest, EveryCatalogLocationHasArtworkThatDecodes) {
  const auto catalog =
      nlohmann::json::parse(testing::readFile(kResources / "vorn-character-catalog.json"))["records"];
  ASSERT_EQ(catalog.size(), 5u);
  const CodecImageSourceFactory codecs;
  const std::string base = "@PELLOWYND_VORN_ARTWORK_BASE@";
  for (const auto& record : catalog) {
    for (const char* key : {"stickerPath", "wallpaperPath"}) {
      if (!record.contains(key)) continue;
      const std::string location = record[key];
      SCOPED_TRACE(location);
      ASSERT_EQ(location.rfind(base, 0), 0u);
      const fs::path file = kResources / "VornArtwork" / location.substr(base.size());
      const auto decoded = AnimatedImageSequence::decode(codecs, file);
      ASSERT_TRUE(decoded.ok());
      const std::string bytes = testing::readFile(file);
      const std::string extension = file.extension().string();
      const std::map<std::string, std::string> magic{
          {".png", "\x89PNG"}, {".gif", "GIF8"}, {".jpg", "\xff\xd8\xff"}, {".webp", "RIFF"}};
      ASSERT_TRUE(magic.contains(extension));
      EXPECT_EQ(bytes.rfind(magic.at(extension), 0), 0u) << "the bytes are what the name says";
      EXPECT_LE(bytes.size(), 128u * 1024u);
      const auto& first = *decoded.value().frames.front();
      if (std::string(key) == "stickerPath") {
        EXPECT_EQ(decoded.value().size, (Size{256, 256}));
        EXPECT_EQ(first.pixel(0, 0) >> 24, 0u) << "a clear corner";
        EXPECT_EQ(first.pixel(128, 128) >> 24, 255u) << "an opaque middle";
      } else {
        EXPECT_EQ(decoded.value().size, (Size{960, 600}));
        EXPECT_EQ(first.pixel(0, 0) >> 24, 255u);
      }
    }
  }
  // Obbly moves: its sticker is animated.
  const auto obbly = AnimatedImageSequence::decode(codecs, kResources / "VornArtwork/stickers/obbly.gif");
  ASSERT_TRUE(obbly.ok());
  EXPECT_EQ(obbly.value().frames.size(), 12u);
}

}  // namespace
}  // namespace pellowynd
