#include <png.h>

#include <cstring>

#include "platform/image/Codecs.h"
#include "platform/image/DecodeBudget.h"
#include "platform/image/PixelFormat.h"

namespace pellowynd::image {
namespace {

SharedBitmap decodeWholePng(const std::vector<std::uint8_t>& bytes) { return decodePng(bytes.data(), bytes.size()); }

}  // namespace

SharedBitmap decodePng(const std::uint8_t* data, std::size_t size) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return nullptr;
  if (!withinDecodeBudget(image.width, image.height, 1)) {
    png_image_free(&image);
    return nullptr;
  }
  image.format = PNG_FORMAT_BGRA;
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->width = static_cast<int>(image.width);
  bitmap->height = static_cast<int>(image.height);
  bitmap->pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  if (!png_image_finish_read(&image, nullptr, bitmap->pixels.data(), static_cast<png_int_32>(image.width * 4), nullptr)) {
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
  return makeStillImageSource(std::move(bytes), static_cast<int>(width), static_cast<int>(height), decodeWholePng);
}

}  // namespace pellowynd::image
