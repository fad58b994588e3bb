// Any byte string opened as an image must either be refused or give a frame count, the
// properties of every frame and every frame's pixels (or a refusal of that frame): no crash, no
// hang, no sanitizer report. Every frame is a whole canvas, so a decoded frame has exactly the
// size its properties report, or the size that fits the box it was opened with. The decoders'
// own counters must stay within the decode budget.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>

#include "platform/image/CodecImageSourceFactory.h"
#include "platform/image/DecodeBudget.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

// The decode budget admits pictures of half a gigabyte, which are legitimate but would spend
// the fuzzer's time and memory on filling pixels. Their properties are still read; their pixels
// are decoded only up to this many in all, counting each frame's own rectangle where it is
// larger than the canvas. A source that reports a small size but decodes a large one is caught
// by the size test below.
constexpr std::uint64_t kDecodedPixels = 1 << 22;

// libpng drops every chunk whose checksum is wrong, and so nearly every mutation of a PNG.
void resealPngChunks(std::uint8_t* data, std::size_t size) {
  auto word = [&](std::size_t at) {
    return (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) |
           (std::uint32_t{data[at + 2]} << 8) | data[at + 3];
  };
  for (std::size_t pos = 8; pos + 12 <= size;) {
    const std::uint32_t length = word(pos);
    if (length > size - pos - 12) break;
    const auto crc = static_cast<std::uint32_t>(crc32(0, data + pos + 4, static_cast<uInt>(length + 4)));
    for (int i = 0; i < 4; ++i)
      data[pos + 8 + length + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    pos += 12 + static_cast<std::size_t>(length);
  }
}

}  // namespace

// Mutates as usual, then most of the time repairs the checksums of a PNG's chunks, so that the
// mutations reach the chunk layout and the animation behind them.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned seed) {
  size = LLVMFuzzerMutate(data, size, maxSize);
  if (seed % 8 != 0 && size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
    resealPngChunks(data, size);
  return size;
}

namespace {

void decodeAll(std::span<const std::uint8_t> bytes, std::optional<pellowynd::Size> box) {
  using namespace pellowynd;
  const auto before = image::decodeCounters();
  auto source = CodecImageSourceFactory{}.open(bytes, box);
  if (!source) return;
  const std::size_t count = source->frameCount();
  if (count == 0) std::abort();
  std::uint64_t decoded = 0;
  for (std::size_t index = 0; index < count; ++index) {
    const auto properties = source->frameProperties(index);
    if (!properties || !properties->pixelWidth || !properties->pixelHeight) std::abort();
    const std::int64_t width = *properties->pixelWidth;
    const std::int64_t height = *properties->pixelHeight;
    if (width <= 0 || height <= 0) std::abort();
    std::uint64_t area = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (properties->frameWidth && properties->frameHeight) {
      if (*properties->frameWidth < 0 || *properties->frameHeight < 0) std::abort();
      area = std::max(area, static_cast<std::uint64_t>(*properties->frameWidth) *
                                static_cast<std::uint64_t>(*properties->frameHeight));
    }
    decoded += area;
    if (decoded > kDecodedPixels) continue;
    const auto frame = source->decodeFrame(index);
    if (!frame) continue;
    const auto expected = image::outputSize(static_cast<int>(width), static_cast<int>(height), box);
    if (frame->width != expected.width || frame->height != expected.height ||
        frame->pixels.size() !=
            static_cast<std::size_t>(frame->width) * static_cast<std::size_t>(frame->height)) {
      std::abort();
    }
  }
  // Past the end there is nothing; going back to the first frame starts again.
  if (source->frameProperties(count) || source->decodeFrame(count)) std::abort();
  if (count > 1 && decoded <= kDecodedPixels) source->decodeFrame(0);
  const auto& after = image::decodeCounters();
  if (after.pixelsDecoded - before.pixelsDecoded > 2 * image::kMaxDecodedPixels) std::abort();
  if (after.jpegScans > static_cast<std::uint64_t>(image::kMaxJpegScans) + 1) std::abort();
  image::decodeCounters().jpegScans = 0;
}

}  // namespace

// Each input is decoded at its own size and again scaled into a box taken from its length.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  decodeAll(bytes, std::nullopt);
  decodeAll(bytes, pellowynd::Size{static_cast<double>(size % 61 + 1), static_cast<double>(size % 37 + 1)});
  return 0;
}
