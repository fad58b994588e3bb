/*
 * The picture generator and the files committed in the resources folder are checked against each
 * other and against fixed limits. One test writes the pictures afresh into a temporary folder and
 * compares bytes, one decodes chosen files through the real codecs, and one reads pixels of an
 * icon drawn in memory. The tests share only the resources path, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <map>

#include "AppArt.h"
#include "core/images/AnimatedImageSequence.h"
#include "platform/image/CodecImageSourceFactory.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

namespace fs = std::filesystem;

const fs::path kResources = fs::path(PELLOWYND_SOURCE_DIR) / "resources";

// Keys are relative to the root, so a key found here also names the counterpart under another
// root: root/icons/a.png is kept as icons/a.png.
std::map<fs::path, std::string> generatedFiles(const fs::path& root) {
  std::map<fs::path, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root)] = testing::readFile(entry.path());
  return files;
}

TEST(AppResourcesTest, TheGeneratorRemakesTheCommittedPictures) {
  testing::TempDir dir;
  tools::writeAppArt(dir.path());
  const auto made = generatedFiles(dir.path());
  // The loop walks the generated files, so a generator that wrote nothing would pass it; the fixed
  // count rules that out.
  ASSERT_EQ(made.size(), 9u);
  for (const auto& [path, bytes] : made) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(fs::exists(kResources / path));
    // Compared as a plain bool, so that a mismatch does not print the bytes of both pictures.
    EXPECT_TRUE(testing::readFile(kResources / path) == bytes);
  }
}

TEST(AppResourcesTest, ThePicturesDecodeAtTheirSizesAndStaySmall) {
  const CodecImageSourceFactory codecs;
  struct Case {
    fs::path file;
    Size size;
    std::uintmax_t maximumBytes;
  };
  const Case cases[] = {
      {"MenuBarIcon.png", {64, 64}, 16 * 1024},
      // A 4K picture of flat bands: sharp on any screen, still small in the repository.
      {"TovrelWallpaper4K.png", {3840, 2160}, 256 * 1024},
      {"icons/hicolor/16x16/apps/com.tarquelvane.Pellowynd.png", {16, 16}, 4096},
      {"icons/hicolor/256x256/apps/com.tarquelvane.Pellowynd.png", {256, 256}, 64 * 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto sequence = AnimatedImageSequence::decode(codecs, kResources / c.file);
    ASSERT_TRUE(sequence.ok());
    EXPECT_EQ(sequence.value().size, c.size);
    EXPECT_EQ(sequence.value().frames.size(), 1u);
    EXPECT_LE(fs::file_size(kResources / c.file), c.maximumBytes);
  }
}

TEST(AppResourcesTest, TheIconIsTransparentOutsideItsBadgeAndOpaqueInside) {
  const auto icon = tools::drawAppIcon(64);
  // Pixels lie row after row with alpha in the top byte: (5, 32) is index 32 * 64 + 5 = 2053.
  const auto alpha = [&](int x, int y) { return icon.pixels[static_cast<std::size_t>(y * 64 + x)] >> 24; };
  EXPECT_EQ(alpha(0, 0), 0u);  // the rounded corner
  EXPECT_EQ(alpha(63, 63), 0u);
  EXPECT_EQ(alpha(32, 32), 255u);  // the face
  EXPECT_EQ(alpha(5, 32), 255u);   // the badge's edge
  const std::string svg = tools::appIconSvg();
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

}  // namespace
}  // namespace pellowynd
