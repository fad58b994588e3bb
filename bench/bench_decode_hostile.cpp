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
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <fstream>
#include <functional>
#include <map>
#include <tuple>
#include <optional>
#include <span>
#include <stdexcept>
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
  Case(std::string name, std::vector<std::uint8_t> bytes, std::optional<Size> box = std::nullopt)
      : name(std::move(name)), bytes(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))), box(box) {}
  Case(std::string name, std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::optional<Size> box)
      : name(std::move(name)), bytes(std::move(bytes)), box(box) {}
  std::string name;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::optional<Size> box;  // decoded scaled to fit, as a reaction for a panel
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

// ---- worst-case content ----------------------------------------------------------------------

// A fixed pseudo-random sequence: noise is what costs codecs the most per pixel. Flat content
// (one value throughout) shows the cost of the pixels alone.
struct Noise {
  bool flat = false;
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  std::uint32_t next() {
    if (flat) return 0x80808080u;
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 32);
  }
};

tools::RgbaPicture noisePicture(int width, int height, bool alpha, bool flat = false) {
  Noise noise{flat};
  tools::RgbaPicture picture{width, height, {}};
  picture.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (auto& pixel : picture.pixels) pixel = noise.next() | (alpha ? 0u : 0xFF000000u);
  return picture;
}

void appendLittle(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void appendBig(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A GIF of `frames` frames of noise (256 colours), each covering the width × height screen. One
// frame is encoded and its blocks repeated.
std::vector<std::uint8_t> noiseGif(int width, int height, int frames, bool flat = false) {
  tools::GifDocument doc;
  doc.width = width;
  doc.height = height;
  doc.loop = false;
  for (int i = 0; i < 256; ++i)
    doc.palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                           static_cast<std::uint8_t>(i * 7)});
  Noise noise{flat};
  tools::GifFrame frame;
  frame.width = width;
  frame.height = height;
  frame.indices.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (auto& index : frame.indices) index = static_cast<std::uint8_t>(noise.next() >> 24);
  doc.frames.push_back(std::move(frame));
  static std::map<std::tuple<int, int, bool>, std::vector<std::uint8_t>> encoded;
  auto& one = encoded[{width, height, flat}];
  if (one.empty()) one = tools::encodeGif(doc);
  const std::size_t blocks = 13 + 3 * 256;
  std::vector<std::uint8_t> out(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(blocks));
  for (int i = 0; i < frames; ++i)
    out.insert(out.end(), one.begin() + static_cast<std::ptrdiff_t>(blocks), one.end() - 1);
  out.push_back(0x3B);
  return out;
}

// A still WebP of noise: lossless with alpha, or lossy at the highest quality, opaque.
std::vector<std::uint8_t> encodeNoiseWebP(int width, int height, bool lossless, bool flat);
std::vector<std::uint8_t> noiseWebP(int width, int height, bool lossless, bool flat = false) {
  static std::map<std::tuple<int, int, bool, bool>, std::vector<std::uint8_t>> encoded;
  auto& file = encoded[{width, height, lossless, flat}];
  if (file.empty()) file = encodeNoiseWebP(width, height, lossless, flat);
  return file;
}
std::vector<std::uint8_t> encodeNoiseWebP(int width, int height, bool lossless, bool flat) {
  if (lossless) return tools::encodeStillWebP(noisePicture(width, height, true, flat));
  return tools::encodeLossyWebP(noisePicture(width, height, false, flat), 100);
}

// An animated WebP of `frames` noise frames covering the canvas, each drawn over the one before
// (lossless, with alpha, so every frame is blended) or replacing it (lossy).
std::vector<std::uint8_t> noiseAnimatedWebP(int width, int height, int frames, bool lossless, bool flat = false) {
  const auto still = noiseWebP(width, height, lossless, flat);
  const std::vector<std::uint8_t> image(still.begin() + 12, still.end());  // its one image chunk
  std::vector<std::uint8_t> body{'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'};
  appendLittle(body, 10, 4);
  body.push_back(lossless ? 0x12 : 0x02);  // animation, and alpha for the lossless frames
  appendLittle(body, 0, 3);
  appendLittle(body, static_cast<std::uint32_t>(width - 1), 3);
  appendLittle(body, static_cast<std::uint32_t>(height - 1), 3);
  body.insert(body.end(), {'A', 'N', 'I', 'M'});
  appendLittle(body, 6, 4);
  appendLittle(body, 0, 4);
  appendLittle(body, 0, 2);
  for (int i = 0; i < frames; ++i) {
    body.insert(body.end(), {'A', 'N', 'M', 'F'});
    appendLittle(body, static_cast<std::uint32_t>(16 + image.size()), 4);
    appendLittle(body, 0, 6);
    appendLittle(body, static_cast<std::uint32_t>(width - 1), 3);
    appendLittle(body, static_cast<std::uint32_t>(height - 1), 3);
    appendLittle(body, 40, 3);
    body.push_back(lossless ? 0x00 : 0x02);
    body.insert(body.end(), image.begin(), image.end());
  }
  std::vector<std::uint8_t> out{'R', 'I', 'F', 'F'};
  appendLittle(out, static_cast<std::uint32_t>(body.size()), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

void appendPngChunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data,
                    std::size_t length) {
  appendBig(out, static_cast<std::uint32_t>(length));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + length);
  appendBig(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// An animated PNG of `frames` frames of RGBA noise covering the canvas, each drawn over the one
// before. One frame is encoded and its data repeated.
std::vector<std::uint8_t> noisePng(int width, int height, bool flat = false) {
  static std::map<std::tuple<int, int, bool>, std::vector<std::uint8_t>> encoded;
  auto& file = encoded[{width, height, flat}];
  if (file.empty()) file = tools::encodePng(noisePicture(width, height, true, flat));
  return file;
}

std::vector<std::uint8_t> noiseAnimatedPng(int width, int height, int frames, bool flat = false) {
  const auto png = noisePng(width, height, flat);
  std::vector<std::uint8_t> data;  // the image data, all IDAT payloads joined
  for (std::size_t pos = 8; pos + 12 <= png.size();) {
    const std::uint32_t length = (std::uint32_t{png[pos]} << 24) | (std::uint32_t{png[pos + 1]} << 16) |
                                 (std::uint32_t{png[pos + 2]} << 8) | png[pos + 3];
    if (std::memcmp(&png[pos + 4], "IDAT", 4) == 0)
      data.insert(data.end(), png.begin() + static_cast<std::ptrdiff_t>(pos + 8),
                  png.begin() + static_cast<std::ptrdiff_t>(pos + 8 + length));
    pos += 12 + length;
  }
  std::vector<std::uint8_t> out(png.begin(), png.begin() + 33);  // signature and IHDR
  std::vector<std::uint8_t> payload;
  appendBig(payload, static_cast<std::uint32_t>(frames));
  appendBig(payload, 0);
  appendPngChunk(out, "acTL", payload.data(), payload.size());
  std::uint32_t sequence = 0;
  for (int i = 0; i < frames; ++i) {
    payload.clear();
    appendBig(payload, sequence++);
    appendBig(payload, static_cast<std::uint32_t>(width));
    appendBig(payload, static_cast<std::uint32_t>(height));
    appendBig(payload, 0);
    appendBig(payload, 0);
    payload.insert(payload.end(), {0, 1, 0, 10, 0, 1});  // keep the canvas, draw over it
    appendPngChunk(out, "fcTL", payload.data(), payload.size());
    if (i == 0) {
      appendPngChunk(out, "IDAT", data.data(), data.size());
      continue;
    }
    payload.clear();
    appendBig(payload, sequence++);
    payload.insert(payload.end(), data.begin(), data.end());
    appendPngChunk(out, "fdAT", payload.data(), payload.size());
  }
  appendPngChunk(out, "IEND", nullptr, 0);
  return out;
}

// A 16-bit RGBA PNG of noise, interlaced: the slowest way libpng reads.
std::vector<std::uint8_t> noisePng16(int width, int height, bool flat = false) {
  Noise noise{flat};
  std::vector<std::uint16_t> samples(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (auto& sample : samples) sample = static_cast<std::uint16_t>(noise.next() >> 16);
  return fixtures::writePng16(width, height, 6, samples, {}, true);
}

std::vector<std::uint8_t> noiseJpeg(int width, int height, bool progressive, bool flat = false) {
  Noise noise{flat};
  fixtures::JpegPicture picture{width, height, 3, false, true, progressive, {}};
  picture.samples.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (auto& sample : picture.samples) sample = static_cast<std::uint8_t>(noise.next() >> 24);
  return fixtures::writeJpeg(picture);
}

// The peak resident memory of this process so far (its own since it was started).
long peakKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Processor time, user and system: on a loaded machine the wall-clock time also counts the
// waits for a processor, this does not.
double processorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Each worst-case file decoded at its own size (0) and for panels of these sides (pixels).
constexpr int kSides[] = {0, 320, 160, 120};

// The name with each "%d" replaced by the parameter.
std::string named(std::string pattern, int parameter) {
  for (std::size_t at; (at = pattern.find("%d")) != std::string::npos;)
    pattern.replace(at, 2, std::to_string(parameter));
  return pattern;
}

}  // namespace

// Decodes one file in this fresh process and writes one line: the outcome, the time, the
// processor time, the peak memory added, the work. Exits 0 when the goal was met.
int decodeOne(const char* file, double side) {
  const std::optional<Size> box = side > 0 ? std::optional<Size>(Size{side, side}) : std::nullopt;
  const long before = peakKilobytes();
  const double processorBefore = processorSeconds();
  const auto start = std::chrono::steady_clock::now();
  const auto result = AnimatedImageSequence::decode(CodecImageSourceFactory{}, file, box);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double processor = processorSeconds() - processorBefore;
  const double peakMiB = static_cast<double>(peakKilobytes() - before) / 1024.0;
  const char* outcome = result.ok()                                           ? "decoded"
                        : result.error() == AnimatedImageError::invalidSource ? "invalidSource"
                                                                              : "invalidFrame";
  // The work done: every frame's own pixels decoded, and the canvas passed over once for each
  // frame.
  double work = static_cast<double>(image::decodeCounters().pixelsDecoded);
  if (result.ok())
    work += static_cast<double>(result.value().frames.size()) * result.value().size.width *
            result.value().size.height;
  std::printf("%-14s %9.3f %9.3f %9.1f %9.1f %9.0f", outcome, seconds, processor, peakMiB, work / 1e6,
              processor > 0 ? work / 1e6 / processor : 0.0);
  return seconds <= 0.5 && peakMiB <= 128 ? 0 : 2;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--decode") return decodeOne(argv[2], std::atof(argv[3]));
  // "--worst" runs only the worst-case files, "--hostile" only the hostile ones, "--rates" the
  // files that measure each codec's rate.
  const std::string only = argc > 1 ? argv[1] : "";
  const std::string filter = argc > 2 ? argv[2] : "";  // runs only the cases whose name holds it
  std::vector<Case> cases;
  if (only.empty() || only == "--hostile") {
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
    // Refused at full size, so refused for a panel too.
    for (const int side : {120, 160})
      cases.push_back({std::string("gif 256x256 screen, 4000 frames of 1x1, at ").append(std::to_string(side)),
                       fixtures::writeRawGif(256, 256, std::vector<RawGifFrame>(4000)),
                       Size{static_cast<double>(side), static_cast<double>(side)}});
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
        {"jpeg progressive 256x256, 3000 scans",
         fixtures::withRepeatedLastScan(fixtures::writeJpeg(fixtures::rampPicture(256, true)), 3000)});
  }
  if (only == "--rates") {
    // The cost of pixels (flat content) and of compressed data (noise) in each codec, at full size.
    for (const bool flat : {false, true}) {
      const std::string content = flat ? " flat" : " noise";
      cases.push_back({"rate gif 1024x1024, 16 frames" + content, noiseGif(1024, 1024, 16, flat)});
      cases.push_back({"rate webp lossy 2048x2048" + content, noiseWebP(2048, 2048, false, flat)});
      cases.push_back({"rate webp lossless 2048x2048" + content, noiseWebP(2048, 2048, true, flat)});
      cases.push_back({"rate webp lossy 1024x1024, 4 frames" + content, noiseAnimatedWebP(1024, 1024, 4, false, flat)});
      cases.push_back({"rate webp lossless 1024x1024, 4 frames" + content, noiseAnimatedWebP(1024, 1024, 4, true, flat)});
      cases.push_back({"rate png 2048x2048" + content, tools::encodePng(noisePicture(2048, 2048, true, flat))});
      cases.push_back({"rate png 16-bit interlaced 2048x2048" + content, noisePng16(2048, 2048, flat)});
      cases.push_back({"rate apng 1024x1024, 8 frames" + content, noiseAnimatedPng(1024, 1024, 8, flat)});
      cases.push_back({"rate jpeg 2896x2896" + content, noiseJpeg(2896, 2896, false, flat)});
      cases.push_back({"rate jpeg progressive 2896x2896" + content, noiseJpeg(2896, 2896, true, flat)});
    }
    cases.push_back({"rate gif 2048x2048 screen, 16 1x1 frames", fixtures::writeRawGif(2048, 2048, std::vector<RawGifFrame>(16))});
    cases.push_back({"rate gif 2048x2048 screen, 16 1x1 frames, at 256",
                     fixtures::writeRawGif(2048, 2048, std::vector<RawGifFrame>(16)), Size{256, 256}});
    cases.push_back({"rate gif 1x1, 131072 frames", noiseGif(1, 1, 131072)});
    cases.push_back({"rate webp 1x1, 2000 frames", noiseAnimatedWebP(1, 1, 2000, true)});
    cases.push_back({"rate apng 1x1, 20000 frames", noiseAnimatedPng(1, 1, 20000)});
    cases.push_back({"rate jpeg progressive 512x512, 100 scans",
                     fixtures::withRepeatedLastScan(fixtures::writeJpeg(fixtures::rampPicture(512, true)), 100)});
    cases.push_back({"rate jpeg progressive 512x512, 10 scans",
                     fixtures::withRepeatedLastScan(fixtures::writeJpeg(fixtures::rampPicture(512, true)), 10)});
  } else if (only.empty() || only == "--worst") {
    // Noise, the costliest content per pixel, in every codec and layout: the largest file of
    // each shape that the budget admits, at its own size and for panels. The upper ends of the
    // searches lie near the 32 MiB file limit.
    struct Shape {
      std::string name;  // with %d for the parameter searched
      std::function<std::vector<std::uint8_t>(int)> make;
      int lo;
      int hi;
    };
    const Shape shapes[] = {
        {"gif 512x512 noise, %d frames", [](int n) { return noiseGif(512, 512, n); }, 1, 100},
        {"gif %dx%d noise, 4 frames", [](int n) { return noiseGif(n, n, 4); }, 16, 2400},
        {"gif 2048x2048 screen, %d 1x1 frames", [](int n) { return fixtures::writeRawGif(2048, 2048, std::vector<RawGifFrame>(static_cast<std::size_t>(n))); }, 1, 4000},
        {"gif 1x1, %d frames", [](int n) { return noiseGif(1, 1, n); }, 1, 1 << 17},
        {"webp lossy %dx%d noise", [](int n) { return noiseWebP(n, n, false); }, 16, 2048},
        {"webp lossless %dx%d noise", [](int n) { return noiseWebP(n, n, true); }, 16, 1536},
        {"webp lossy 256x256 noise, %d frames", [](int n) { return noiseAnimatedWebP(256, 256, n, false); }, 1, 170},
        {"webp lossless 256x256 noise, %d frames", [](int n) { return noiseAnimatedWebP(256, 256, n, true); }, 1, 128},
        {"webp 1x1, %d frames", [](int n) { return noiseAnimatedWebP(1, 1, n, true); }, 1, 4096},
        {"png %dx%d noise", [](int n) { return noisePng(n, n); }, 16, 2896},
        {"png 16-bit interlaced %dx%d noise", [](int n) { return noisePng16(n, n); }, 16, 2048},
        {"apng 512x512 noise, %d frames", [](int n) { return noiseAnimatedPng(512, 512, n); }, 1, 32},
        {"apng 1x1, %d frames", [](int n) { return noiseAnimatedPng(1, 1, n); }, 1, 1 << 17},
        {"jpeg %dx%d noise", [](int n) { return noiseJpeg(n, n, false); }, 16, 4096},
        {"jpeg progressive %dx%d noise", [](int n) { return noiseJpeg(n, n, true); }, 16, 4096},
    };
    const auto fits = [](const std::vector<std::uint8_t>& bytes, std::optional<Size> box) {
      const auto source = CodecImageSourceFactory{}.open(std::span<const std::uint8_t>(bytes), box);
      return source && image::withinBudget(*source);
    };
    for (const auto& shape : shapes) {
      if (shape.name.find(filter) == std::string::npos) continue;
      for (const int side : kSides) {
        const std::optional<Size> box =
            side ? std::optional<Size>(Size{static_cast<double>(side), static_cast<double>(side)}) : std::nullopt;
        // The largest parameter admitted, by bisection (the budget is monotonic in each).
        int lo = shape.lo;
        int hi = shape.hi;
        if (!fits(shape.make(lo), box)) continue;
        while (lo < hi) {
          const int mid = lo + (hi - lo + 1) / 2;
          if (fits(shape.make(mid), box))
            lo = mid;
          else
            hi = mid - 1;
        }
        std::string label = std::string("worst ").append(named(shape.name, lo));
        if (side) label.append(", at ").append(std::to_string(side));
        cases.push_back({label, shape.make(lo), box});
      }
    }
  }

  char folder[] = "/tmp/bench-decode-hostile-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string file = std::string(folder) + "/image";
  std::printf("%-56s %9s %-14s %9s %9s %9s %9s %9s %s\n", "case", "bytes", "result", "seconds", "cpu s",
              "peak MiB", "work Mpx", "Mpx/cpu s", "goal 0.5 s, 128 MiB");
  bool allMet = true;
  for (const auto& c : cases) {
    if (c.name.find(filter) == std::string::npos) continue;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes->data()), static_cast<std::streamsize>(c.bytes->size()));
    int pipe[2];
    if (::pipe(pipe) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
      // A fresh program, so that its peak memory is its own and not this one's.
      dup2(pipe[1], STDOUT_FILENO);
      close(pipe[0]);
      close(pipe[1]);
      const std::string side = std::to_string(c.box ? c.box->width : 0.0);
      execl("/proc/self/exe", "bench_decode_hostile", "--decode", file.c_str(), side.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipe[1]);
    char line[256] = {};
    const auto got = read(pipe[0], line, sizeof line - 1);
    close(pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const bool met = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    allMet = allMet && met;
    std::printf("%-56s %9zu %s %s\n", c.name.c_str(), c.bytes->size(), got > 0 ? line : "(the child died)",
                met ? "met" : "MISSED");
    std::fflush(stdout);
  }
  std::remove(file.c_str());
  rmdir(folder);
  return allMet ? 0 : 1;
}
