// Small images made by other programs on this machine (ImageMagick, gifsicle, libwebp's tools,
// libpng's own test image) decode to what Qt's reader gives: the same frame count, delays and
// pixels. Qt's frames are compared as premultiplied ARGB32; where the two differ only in how a
// conversion rounds, a per-channel tolerance is stated with the case.
// Qt's reader composes two things unlike browsers: a GIF frame disposed to the background is
// painted with the screen's background colour instead of cleared, and an animated WebP frame
// that replaces its rectangle is drawn over it. For those cases the pixels are compared with
// ImageMagick's composed frames instead, which agree with browsers.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "platform/image/CodecImageSourceFactory.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

namespace fs = std::filesystem;

// The first of `names` found on PATH, or empty.
std::string findProgram(std::initializer_list<const char*> names) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  for (const char* name : names) {
    std::string folders = path;
    for (std::size_t start = 0; start <= folders.size();) {
      const std::size_t end = std::min(folders.find(':', start), folders.size());
      const fs::path candidate = fs::path(folders.substr(start, end - start)) / name;
      if (!candidate.parent_path().empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
      start = end + 1;
    }
  }
  return {};
}

// Runs a program in `folder` with its home and temporary folder there too, so it writes
// nowhere else; it dies with the test. True when it exits with 0.
bool run(const fs::path& folder, const std::vector<std::string>& command) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (chdir(folder.c_str()) != 0) _exit(127);
    setenv("HOME", folder.c_str(), 1);
    setenv("TMPDIR", folder.c_str(), 1);
    setenv("MAGICK_TEMPORARY_PATH", folder.c_str(), 1);
    setenv("XDG_CACHE_HOME", folder.c_str(), 1);
    if (!freopen("/dev/null", "w", stdout) || !freopen((folder / "tool-messages.txt").c_str(), "a", stderr))
      _exit(127);
    std::vector<char*> argv;
    for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::uint8_t> readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct QtFrame {
  QImage image;
  int delayMilliseconds = 0;
};

std::vector<QtFrame> readWithQt(const std::vector<std::uint8_t>& bytes) {
  QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  std::vector<QtFrame> frames;
  while (reader.canRead()) {
    QImage image = reader.read();
    if (image.isNull()) break;
    frames.push_back({image.convertToFormat(QImage::Format_ARGB32_Premultiplied), reader.nextImageDelay()});
  }
  return frames;
}

// The delay our source reports as browsers play it (what Qt's reader reports too), in
// milliseconds, or -1.
int storedDelayMilliseconds(const ImageSource& source, std::size_t index) {
  const auto properties = source.frameProperties(index);
  if (!properties) return -1;
  const auto seconds = properties->hasGif ? properties->gifDelay : properties->webpDelay;
  return seconds ? static_cast<int>(std::lround(*seconds * 1000)) : -1;
}

enum class Pixels { qt, imageMagick };

struct Case {
  std::string name;
  std::string file;  // made in the folder by `steps`, or an absolute path to read as it is
  std::vector<std::vector<std::string>> steps;  // program names are looked up on PATH
  int tolerance = 0;                            // per channel
  bool animated = false;                        // compare delays too
  Pixels pixels = Pixels::qt;
};

// ImageMagick's composed frames of `file`, premultiplied; empty when it cannot give them.
std::vector<std::vector<std::uint32_t>> composedByImageMagick(const fs::path& folder, const fs::path& file,
                                                              std::size_t framePixels) {
  const std::string convert = findProgram({"convert-im6.q16", "convert"});
  if (convert.empty() ||
      !run(folder, {convert, file.string(), "-coalesce", "-depth", "8", "RGBA:composed.rgba"}))
    return {};
  const auto bytes = readBytes(folder / "composed.rgba");
  std::vector<std::vector<std::uint32_t>> frames;
  for (std::size_t at = 0; at + framePixels * 4 <= bytes.size();) {
    std::vector<std::uint32_t> frame;
    for (std::size_t i = 0; i < framePixels; ++i, at += 4) {
      const std::uint32_t alpha = bytes[at + 3];
      auto channel = [&](std::size_t c) { return (std::uint32_t{bytes[at + c]} * alpha + 127) / 255; };
      frame.push_back((alpha << 24) | (channel(0) << 16) | (channel(1) << 8) | channel(2));
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

class ForeignEncoderCorpusTest : public ::testing::Test {
 protected:
  // Makes the case's file; false (with the reason) when a program it needs is not installed.
  bool make(const Case& c, std::string& why) {
    for (const auto& step : c.steps) {
      std::vector<std::string> command = step;
      const std::string program = command[0] == "convert" ? findProgram({"convert-im6.q16", "convert"})
                                                          : findProgram({command[0].c_str()});
      if (program.empty()) {
        why = command[0] + " is not installed";
        return false;
      }
      command[0] = program;
      if (!run(dir_.path(), command)) {
        ADD_FAILURE() << c.name << ": " << step[0]
                      << " failed: " << testing::readFile(dir_ / "tool-messages.txt");
        return false;
      }
    }
    return true;
  }

  testing::TempDir dir_;
};

void compareWithQt(const Case& c, const fs::path& folder, const fs::path& file) {
  SCOPED_TRACE(c.name);
  const auto bytes = readBytes(file);
  auto theirs = readWithQt(bytes);
  ASSERT_FALSE(theirs.empty()) << "Qt cannot read it";
  if (c.pixels == Pixels::imageMagick) {
    const QImage& first = theirs.front().image;
    const auto composed = composedByImageMagick(
        folder, file, static_cast<std::size_t>(first.width()) * static_cast<std::size_t>(first.height()));
    ASSERT_EQ(composed.size(), theirs.size()) << "ImageMagick's frames";
    for (std::size_t f = 0; f < composed.size(); ++f) {
      for (int y = 0; y < first.height(); ++y) {
        std::memcpy(theirs[f].image.scanLine(y),
                    composed[f].data() + static_cast<std::size_t>(y) * first.width(),
                    static_cast<std::size_t>(first.width()) * 4);
      }
    }
  }
  auto source = CodecImageSourceFactory{}.open(std::span<const std::uint8_t>(bytes));
  ASSERT_TRUE(source);
  ASSERT_EQ(source->frameCount(), theirs.size());
  int worst = 0;
  std::string firstWorst;
  for (std::size_t f = 0; f < theirs.size(); ++f) {
    SCOPED_TRACE(f);
    const auto mine = source->decodeFrame(f);
    ASSERT_TRUE(mine);
    const QImage& image = theirs[f].image;
    ASSERT_EQ(mine->width, image.width());
    ASSERT_EQ(mine->height, image.height());
    if (c.animated) {
      EXPECT_EQ(storedDelayMilliseconds(*source, f), theirs[f].delayMilliseconds);
    }
    for (int y = 0; y < image.height(); ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        for (int shift = 0; shift < 32; shift += 8) {
          const int a = static_cast<int>((mine->pixel(x, y) >> shift) & 0xFF);
          const int b = static_cast<int>((row[x] >> shift) & 0xFF);
          if (std::abs(a - b) > worst) {
            worst = std::abs(a - b);
            char text[96];
            std::snprintf(text, sizeof text, "frame %zu (%d,%d): ours 0x%08X, Qt 0x%08X", f, x, y,
                          mine->pixel(x, y), row[x]);
            firstWorst = text;
          }
        }
      }
    }
  }
  EXPECT_LE(worst, c.tolerance) << "the largest difference of one channel, first at " << firstWorst;
}

TEST_F(ForeignEncoderCorpusTest, FilesFromOtherEncodersDecodeLikeQtsReader) {
  const std::vector<std::string> frames = {"-size",
                                           "40x30",
                                           "gradient:red-blue",
                                           "-size",
                                           "40x30",
                                           "gradient:yellow-black",
                                           "-size",
                                           "40x30",
                                           "xc:none",
                                           "-fill",
                                           "green",
                                           "-draw",
                                           "circle 20,15 20,5"};
  std::vector<std::string> animatedGif = {"convert", "-delay", "7"};
  animatedGif.insert(animatedGif.end(), frames.begin(), frames.end());
  animatedGif.insert(animatedGif.end(), {"-loop", "0", "im.gif"});
  const std::vector<Case> cases = {
      {"ImageMagick animated GIF", "im.gif", {animatedGif}, 0, true},
      {"ImageMagick GIF, frames at offsets, background disposal",
       "offsets.gif",
       {{"convert",  "-dispose", "Background", "-delay",  "13",        "-size",  "32x32",
         "xc:white", "-delay",   "0",          "-page",   "12x10+5+7", "xc:red", "-delay",
         "250",      "-page",    "8x8+20+20",  "xc:blue", "-loop",     "0",      "offsets.gif"}},
       0,
       true,
       Pixels::imageMagick},
      {"gifsicle, optimised to sub-rectangles and transparency",
       "optimised.gif",
       {animatedGif, {"gifsicle", "-O3", "--colors", "64", "im.gif", "-o", "optimised.gif"}},
       0,
       true},
      {"gifsicle, interlaced, the second frame restoring the first",
       "previous.gif",
       {animatedGif,
        {"gifsicle", "-i", "im.gif", "#0", "--disposal", "previous", "#1", "--disposal", "none", "#2", "-o",
         "previous.gif"}},
       0,
       true},
      {"ImageMagick 8-bit RGBA PNG",
       "rgba.png",
       {{"convert", "-size", "24x24", "gradient:rgba(255,0,0,0.1)-rgba(0,0,255,1)", "PNG32:rgba.png"}},
       1},
      {"ImageMagick 16-bit PNG without a colour tag",
       "untagged16.png",
       {{"convert", "-size", "24x24", "gradient:navy-white", "-depth", "16", "-define",
         "png:exclude-chunks=gAMA,cHRM,sRGB,iCCP,bKGD,tIME,tEXt,zTXt,iTXt", "PNG48:untagged16.png"}},
       1},
      {"ImageMagick CMYK JPEG",
       "cmyk.jpg",
       {{"convert", "-size", "24x24", "gradient:orange-purple", "-colorspace", "CMYK", "-quality", "95",
         "cmyk.jpg"}},
       2},
      {"ImageMagick progressive JPEG",
       "progressive.jpg",
       {{"convert", "-size", "48x32", "gradient:red-cyan", "-interlace", "JPEG", "progressive.jpg"}},
       0},
      {"ImageMagick grey JPEG",
       "grey.jpg",
       {{"convert", "-size", "24x24", "gradient:white-black", "-colorspace", "Gray", "grey.jpg"}},
       0},
      {"cwebp lossy",
       "lossy.webp",
       {{"convert", "-size", "32x24", "gradient:red-blue", "PNG24:in.png"},
        {"cwebp", "-q", "80", "in.png", "-o", "lossy.webp"}},
       1},
      {"cwebp lossless with alpha",
       "lossless.webp",
       {{"convert", "-size", "32x24", "gradient:rgba(0,255,0,0.3)-rgba(0,0,255,0.9)", "PNG32:alpha.png"},
        {"cwebp", "-lossless", "alpha.png", "-o", "lossless.webp"}},
       1},
      {"img2webp animation",
       "img2.webp",
       {{"convert", "-size", "32x24", "gradient:red-blue", "PNG24:a.png"},
        {"convert", "-size", "32x24", "xc:none", "-fill", "yellow", "-draw", "rectangle 4,4 20,16",
         "PNG32:b.png"},
        {"img2webp", "-loop", "0", "-d", "80", "a.png", "-d", "120", "-lossy", "b.png", "-o", "img2.webp"}},
       1,
       true,
       Pixels::imageMagick},
      {"gif2webp from an animated GIF",
       "fromgif.webp",
       {animatedGif, {"gif2webp", "im.gif", "-o", "fromgif.webp"}},
       1,
       true},
  };
  int compared = 0;
  for (const auto& c : cases) {
    std::string why;
    if (!make(c, why)) {
      if (!why.empty()) std::printf("skipped %s: %s\n", c.name.c_str(), why.c_str());
      continue;
    }
    compareWithQt(c, dir_.path(), dir_ / c.file);
    ++compared;
  }
  // libpng's own test image, where the distribution ships it.
  const fs::path pngtest = "/usr/share/doc/libpng-dev/examples/pngtest.png";
  if (fs::exists(pngtest)) {
    compareWithQt({"libpng's pngtest.png", pngtest, {}, 1}, dir_.path(), pngtest);
    ++compared;
  }
  // The machine is set up by scripts/setup, so nearly every case runs.
  EXPECT_GE(compared, 10);
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
