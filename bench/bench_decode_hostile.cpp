// Time and peak memory of decoding hostile image files: small files whose headers ask for
// gigabytes, frames far larger than their screen, thousands of JPEG scans, thousands of frames.
// Each case runs in a child process of its own, so its peak resident memory is its own. One
// plain line per case; the goal is no case above 0.5 s or 128 MiB.
//   bench_decode_hostile
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "GifWriter.h"
#include "ImageEncoders.h"
#include "core/images/AnimatedImageSequence.h"
#include "platform/image/CodecImageSourceFactory.h"
#include "platform/image/DecodeBudget.h"
#include "platform/image/ImageFixtures.h"

namespace {

using namespace pellowynd;
using fixtures::RawGifFrame;

struct Case {
  std::string name;
  std::vector<std::uint8_t> bytes;
  std::optional<Size> box = std::nullopt;  // decoded scaled to fit, as a reaction for a panel
};

// A small PNG whose header claims width × height and whose image data's length field claims far
// more than the file holds.
std::vector<std::uint8_t> pngWithOverstatedData(int width, int height) {
  auto png = tools::encodePng(tools::filled(8, 8, 0xFF808080));
  const auto put = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
      png[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  };
  put(16, static_cast<std::uint32_t>(width));
  put(20, static_cast<std::uint32_t>(height));
  put(29, static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17)));
  const std::string text(png.begin(), png.end());
  put(text.find("IDAT") - 4, 100'000'000);
  return png;
}

// A GIF of `frames` frames of width × height pixels of real LZW data, each on a 1×1 screen.
std::vector<std::uint8_t> largeFramesOnATinyScreen(int side, int frames) {
  tools::GifDocument doc;
  doc.width = 1;
  doc.height = 1;
  doc.palette = {{0, 0, 0}, {255, 255, 255}};
  tools::GifFrame frame;
  frame.width = side;
  frame.height = side;
  frame.indices.resize(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
  for (std::size_t i = 0; i < frame.indices.size(); ++i)
    frame.indices[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 31);
  doc.frames.assign(static_cast<std::size_t>(frames), frame);
  return tools::encodeGif(doc);
}

long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main() {
  std::vector<Case> cases;
  cases.push_back(
      {"gif 16384x16384 screen, one 1x1 frame", fixtures::writeRawGif(16384, 16384, {RawGifFrame{}})});
  cases.push_back({"gif 16384x16384 screen, restoring 1x1 frame",
                   fixtures::writeRawGif(16384, 16384, {RawGifFrame{0, 0, 1, 1, 3}})});
  cases.push_back(
      {"gif 1x1 screen, 50 frames of 16384x16384",
       fixtures::writeRawGif(1, 1, std::vector<RawGifFrame>(50, RawGifFrame{0, 0, 16384, 16384, 0}))});
  cases.push_back({"gif 1x1 screen, 8 frames of 4096x4096 LZW", largeFramesOnATinyScreen(4096, 8)});
  cases.push_back({"gif 256x256 screen, 4000 frames of 1x1",
                   fixtures::writeRawGif(256, 256, std::vector<RawGifFrame>(4000))});
  // Refused at full size, so refused for a panel too; and the most frames the budget admits.
  for (const int side : {120, 160})
    cases.push_back({std::string("gif 256x256 screen, 4000 frames of 1x1, at ").append(std::to_string(side)),
                     fixtures::writeRawGif(256, 256, std::vector<RawGifFrame>(4000)),
                     Size{static_cast<double>(side), static_cast<double>(side)}});
  cases.push_back({"gif 256x256 screen, 2000 frames of 1x1",
                   fixtures::writeRawGif(256, 256, std::vector<RawGifFrame>(2000))});
  cases.push_back({"gif 256x256 screen, 2000 frames of 1x1, at 120",
                   fixtures::writeRawGif(256, 256, std::vector<RawGifFrame>(2000)), Size{120, 120}});
  cases.push_back({"gif 1x1 screen, 131073 frames of 1x1",
                   fixtures::writeRawGif(1, 1, std::vector<RawGifFrame>(image::kMaxFrames + 1))});
  cases.push_back({"gif 4096x4096, 1000 1x1 frames, at 256x256",
                   fixtures::writeRawGif(4096, 4096, std::vector<RawGifFrame>(1000)), Size{256, 256}});
  cases.push_back({"png 11000x11000, image data claiming 100 MB", pngWithOverstatedData(11000, 11000)});
  cases.push_back({"webp animated, 16383x16383 canvas", fixtures::webpWithCanvas(16383, 16383)});
  cases.push_back({"jpeg claiming 16384x16384",
                   fixtures::jpegClaiming(tools::encodeJpeg(tools::filled(8, 8, 0xFF808080)), 16384, 16384)});
  cases.push_back({"jpeg progressive claiming 9000x9000",
                   fixtures::jpegClaiming(fixtures::writeJpeg(fixtures::rampPicture(8, true)), 9000, 9000)});
  cases.push_back(
      {"jpeg progressive 1024x1024, 3000 scans",
       fixtures::withRepeatedLastScan(fixtures::writeJpeg(fixtures::rampPicture(1024, true)), 3000)});

  char folder[] = "/tmp/bench-decode-hostile-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string file = std::string(folder) + "/image";
  std::printf("%-46s %9s %-14s %9s %11s %11s %s\n", "case", "bytes", "result", "seconds", "peak MiB",
              "pixels", "goal");
  bool allMet = true;
  for (const auto& c : cases) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    int pipe[2];
    if (::pipe(pipe) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
      close(pipe[0]);
      const long before = peakKilobytes();
      const auto start = std::chrono::steady_clock::now();
      const auto result = AnimatedImageSequence::decode(CodecImageSourceFactory{}, file, c.box);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const double peakMiB = static_cast<double>(peakKilobytes() - before) / 1024.0;
      const char* outcome = result.ok()                                           ? "decoded"
                            : result.error() == AnimatedImageError::invalidSource ? "invalidSource"
                                                                                  : "invalidFrame";
      char line[256];
      const int length =
          std::snprintf(line, sizeof line, "%-14s %9.3f %11.1f %11llu", outcome, seconds, peakMiB,
                        static_cast<unsigned long long>(image::decodeCounters().pixelsDecoded));
      if (write(pipe[1], line, static_cast<std::size_t>(length)) != length) _exit(1);
      _exit(seconds <= 0.5 && peakMiB <= 128 ? 0 : 2);
    }
    close(pipe[1]);
    char line[256] = {};
    const auto got = read(pipe[0], line, sizeof line - 1);
    close(pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const bool met = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    allMet = allMet && met;
    std::printf("%-46s %9zu %s %s\n", c.name.c_str(), c.bytes.size(), got > 0 ? line : "(the child died)",
                met ? "met" : "MISSED");
  }
  std::remove(file.c_str());
  rmdir(folder);
  return allMet ? 0 : 1;
}
