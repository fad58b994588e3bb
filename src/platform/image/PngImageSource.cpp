#include <png.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/image/Codecs.h"
#include "platform/image/DecodeBudget.h"
#include "platform/image/PixelFormat.h"

namespace pellowynd::image {
namespace {

SharedBitmap decodeWholePng(const std::vector<std::uint8_t>& bytes) {
  return decodePng(bytes.data(), bytes.size());
}

std::uint32_t bigEndian(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Deflate packs at most 258 bytes into 2 bits, so image data shorter than 1/1032 of the rows it
// must inflate to cannot be whole. Checked (with room to spare) before the pixels are
// allocated, so a short file claiming a huge picture costs nothing. `data` passed libpng's
// header check, so the IHDR chunk is at offset 8.
bool imageDataCanFill(const std::uint8_t* data, std::size_t size) {
  static constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4};  // by colour type
  const std::uint64_t width = bigEndian(data + 16);
  const std::uint64_t height = bigEndian(data + 20);
  const int colorType = data[25];
  const std::uint64_t bitsPerPixel = std::uint64_t{data[24]} * (colorType <= 6 ? kChannels[colorType] : 0);
  const std::uint64_t rowBytes = 1 + (width * bitsPerPixel + 7) / 8;
  std::uint64_t compressed = 0;
  for (std::size_t pos = 8; pos + 12 <= size;) {
    const std::uint64_t length = bigEndian(data + pos);
    // A length field may claim more than the file holds; only what is there can be inflated.
    if (std::memcmp(data + pos + 4, "IDAT", 4) == 0)
      compressed += std::min<std::uint64_t>(length, size - pos - 12);
    pos += 12 + length;
  }
  return compressed * 2064 >= rowBytes * height;
}

// A 16-bit PNG that names no colour space (no gAMA, sRGB, iCCP or cHRM before its image
// data). libpng's simplified reader takes such samples as linear light and brightens them on
// the way to 8 bits; every other decoder reads them as sRGB, like 8-bit samples. The stream is
// then given an sRGB chunk so that libpng reads it that way too. Returns the stream to read:
// `data` itself, or the tagged copy in `tagged`. `data` passed libpng's header check.
std::pair<const std::uint8_t*, std::size_t> readAsSrgb(const std::uint8_t* data, std::size_t size,
                                                       std::vector<std::uint8_t>& tagged) {
  constexpr std::size_t kAfterHeader = 8 + 12 + 13;
  if (size < kAfterHeader || data[24] != 16) return {data, size};
  for (std::size_t pos = 8; pos + 12 <= size;) {
    const std::uint64_t length = bigEndian(data + pos);
    const char* type = reinterpret_cast<const char*>(data + pos + 4);
    if (std::memcmp(type, "IDAT", 4) == 0) break;
    for (const char* tag : {"gAMA", "sRGB", "iCCP", "cHRM"})
      if (std::memcmp(type, tag, 4) == 0) return {data, size};
    pos += 12 + length;
  }
  // The sRGB chunk with the perceptual intent, its checksum included.
  static constexpr std::uint8_t kSrgbChunk[] = {0, 0, 0, 1, 's', 'R', 'G', 'B', 0, 0xAE, 0xCE, 0x1C, 0xE9};
  tagged.reserve(size + sizeof kSrgbChunk);
  tagged.assign(data, data + kAfterHeader);
  tagged.insert(tagged.end(), std::begin(kSrgbChunk), std::end(kSrgbChunk));
  tagged.insert(tagged.end(), data + kAfterHeader, data + size);
  return {tagged.data(), tagged.size()};
}

}  // namespace

SharedBitmap decodePng(const std::uint8_t* data, std::size_t size) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return nullptr;
  if (!imageDataCanFill(data, size)) {
    png_image_free(&image);
    return nullptr;
  }
  std::vector<std::uint8_t> tagged;
  const auto [stream, length] = readAsSrgb(data, size, tagged);
  if (stream != data) {
    png_image_free(&image);
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, stream, length)) return nullptr;
  }
  auto bitmap = newBitmapWithinBudget(image.width, image.height);
  if (!bitmap) {
    png_image_free(&image);
    return nullptr;
  }
  decodeCounters().pixelsDecoded += std::uint64_t{image.width} * image.height;
  image.format = PNG_FORMAT_BGRA;
  if (!png_image_finish_read(&image, nullptr, bitmap->pixels.data(), static_cast<png_int_32>(image.width * 4),
                             nullptr)) {
    png_image_free(&image);
    return nullptr;
  }
  premultiplyBgraInPlace(bitmap->pixels);
  return bitmap;
}

std::unique_ptr<ImageSource> openPng(EncodedBytes bytes, std::optional<Size> box) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes->data(), bytes->size())) return nullptr;
  const auto width = image.width;
  const auto height = image.height;
  png_image_free(&image);
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  if (auto animated = openAnimatedPng(bytes, box)) return animated;
  const PixelSize output = outputSize(static_cast<int>(width), static_cast<int>(height), box);
  if (!stillFits(width, height, output)) return nullptr;
  return makeStillImageSource(std::move(bytes), static_cast<int>(width), static_cast<int>(height), output,
                              decodeWholePng);
}

}  // namespace pellowynd::image
