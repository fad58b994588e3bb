// Any byte string opened as an image must either be refused or give a frame count, the
// properties of every frame and every frame's pixels (or a refusal of that frame): no crash, no
// hang, no sanitizer report. Every frame is a whole canvas, so a decoded frame has exactly the
// size its properties report.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/image/CodecImageSourceFactory.h"

namespace {

// The decode budget admits pictures of a gigabyte, which are legitimate but would spend the
// fuzzer's time and memory on filling pixels. Their properties are still read; their pixels
// are decoded only up to this many in all. A source that reports a small size but decodes a
// large one is caught by the size test below.
constexpr std::uint64_t kDecodedPixels = 1 << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const pellowynd::CodecImageSourceFactory images;
  auto source = images.open(std::span<const std::uint8_t>(data, size));
  if (!source) return 0;
  const std::size_t count = source->frameCount();
  if (count == 0) std::abort();
  std::uint64_t decoded = 0;
  for (std::size_t index = 0; index < count; ++index) {
    const auto properties = source->frameProperties(index);
    if (!properties || !properties->pixelWidth || !properties->pixelHeight) std::abort();
    const std::int64_t width = *properties->pixelWidth;
    const std::int64_t height = *properties->pixelHeight;
    if (width <= 0 || height <= 0) std::abort();
    decoded += static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (decoded > kDecodedPixels) continue;
    const auto frame = source->decodeFrame(index);
    if (!frame) continue;
    if (frame->width != width || frame->height != height ||
        frame->pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
      std::abort();
    }
  }
  // Past the end there is nothing; going back to the first frame starts again.
  if (source->frameProperties(count) || source->decodeFrame(count)) std::abort();
  if (count > 1 && decoded <= kDecodedPixels) source->decodeFrame(0);
  return 0;
}
