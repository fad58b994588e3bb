// The window's wallpaper read ahead on a thread of its own: the window takes exactly what a
// direct read gives, a release forgets it, and "is there a wallpaper" never decodes.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <fstream>

#include "support/TempDir.h"
#include "interface/TovrelArtwork.h"

namespace pellowynd {
namespace {

// A wallpaper larger than the largest decode, with detail in both directions, so that a scaled
// or cropped result differs from the direct read.
void writeWallpaper(const std::filesystem::path& folder, QSize size) {
  QImage image(size, QImage::Format_ARGB32);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 251));
  ASSERT_TRUE(image.save(QString::fromStdString((folder / "TovrelWallpaper4K.png").string())));
}

class TovrelArtworkTest : public ::testing::Test {
 protected:
  void useRoot() { TovrelArtwork::setResourceRoot(QString::fromStdString(root.path().string())); }
  void TearDown() override { TovrelArtwork::releaseWallpaper(); }
  testing::TempDir root;
};

TEST_F(TovrelArtworkTest, APrefetchedWallpaperIsTheDirectReadAndIsReadAgainAfterARelease) {
  writeWallpaper(root.path(), QSize(3000, 1900));
  useRoot();
  TovrelArtwork::releaseWallpaper();
  const QImage direct = TovrelArtwork::wallpaper();
  ASSERT_FALSE(direct.isNull());
  EXPECT_LE(direct.width(), 2560);
  EXPECT_LE(direct.height(), 1600);
  TovrelArtwork::releaseWallpaper();

  TovrelArtwork::prefetchWallpaper();
  TovrelArtwork::prefetchWallpaper();  // one read in flight at most
  EXPECT_TRUE(TovrelArtwork::hasWallpaper());
  const QImage prefetched = TovrelArtwork::wallpaper();
  EXPECT_EQ(prefetched, direct);

  // Once read, a prefetch reads nothing: the file may go, the decoded image stays until released.
  ASSERT_TRUE(std::filesystem::remove(root.path() / "TovrelWallpaper4K.png"));
  TovrelArtwork::prefetchWallpaper();
  EXPECT_EQ(TovrelArtwork::wallpaper(), direct);
  EXPECT_TRUE(TovrelArtwork::hasWallpaper());
  TovrelArtwork::releaseWallpaper();
  EXPECT_FALSE(TovrelArtwork::hasWallpaper());
  EXPECT_TRUE(TovrelArtwork::wallpaper().isNull());
}

TEST_F(TovrelArtworkTest, ReleasedWhileItsPrefetchRunsTheNextUseReadsTheCurrentFile) {
  writeWallpaper(root.path(), QSize(3000, 1900));
  useRoot();
  TovrelArtwork::prefetchWallpaper();
  TovrelArtwork::releaseWallpaper();  // waits for the read, then forgets it
  writeWallpaper(root.path(), QSize(640, 400));
  EXPECT_EQ(TovrelArtwork::wallpaper().size(), QSize(640, 400));
}

// Without a readable wallpaper the window shows its layers without it; nothing is decoded to
// learn that, and a prefetch of a missing or broken file gives the null image, not a crash.
TEST_F(TovrelArtworkTest, MissingOrBrokenWallpaperIsNone) {
  struct Case {
    const char* name;
    std::string contents;  // empty: no file
  };
  for (const Case& c : {Case{"missing", ""}, Case{"not an image", "plain text, not a PNG"},
                        Case{"a PNG signature and nothing else", std::string("\x89PNG\r\n\x1a\n", 8)}}) {
    SCOPED_TRACE(c.name);
    TovrelArtwork::releaseWallpaper();
    const auto file = root.path() / "TovrelWallpaper4K.png";
    std::filesystem::remove(file);
    if (!c.contents.empty()) std::ofstream(file, std::ios::binary) << c.contents;
    useRoot();
    EXPECT_FALSE(TovrelArtwork::hasWallpaper());
    TovrelArtwork::prefetchWallpaper();
    EXPECT_TRUE(TovrelArtwork::wallpaper().isNull());
    EXPECT_FALSE(TovrelArtwork::hasWallpaper());
  }
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
