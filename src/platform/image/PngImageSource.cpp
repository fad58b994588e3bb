#include <png.h>

#include <cstring>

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
    if (std::memcmp(data + pos + 4, "IDAT", 4) == 0) compressed += length;
    pos += 12 + length;
  }
  return compressed * 2064 >= rowBytes * height;
}

}  // namespace

SharedBitmap decodePng(const std::uint8_t* data, std::size_t size) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return nullptr;
  if (!withinDecodeBudget(image.width, image.height, 1) || !imageDataCanFill(data, size)) {
    png_image_free(&image);
    return nullptr;
  }
  image.format = PNG_FORMAT_BGRA;
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->width = static_cast<int>(image.width);
  bitmap->height = static_cast<int>(image.height);
  bitmap->pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  if (!png_image_finish_read(&image, nullptr, bitmap->pixels.data(), static_cast<png_int_32>(image.width * 4),
                             nullptr)) {
    png_image_free(&image);
    return nullptr;
  }
  premultiplyBgraInPlace(bitmap->pixels);
  return bitmap;
}

std::unique_ptr<ImageSource> openPng(EncodedBytes bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes->data(), bytes->size())) return nullptr;
  const auto width = image.width;
  const auto height = image.height;
  png_image_free(&image);
  if (!withinDecodeBudget(width, height, 1)) return nullptr;
  if (auto animated = openAnimatedPng(bytes)) return animated;
  return makeStillImageSource(std::move(bytes), static_cast<int>(width), static_cast<int>(height),
                              decodeWholePng);
}

}  // namespace pellowynd::image
