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

struct MemoryStream {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t position;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* stream = static_cast<MemoryStream*>(png_get_io_ptr(png));
  if (length > stream->size - stream->position) png_error(png, "truncated");
  std::memcpy(out, stream->data + stream->position, length);
  stream->position += length;
}

[[noreturn]] void stopReading(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void ignoreWarning(png_structp, png_const_charp) {}

// The two steps below run under libpng's error handling, which leaves by longjmp: they hold
// nothing that needs destroying.
bool readHeader(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  const int colorType = png_get_color_type(png, info);
  png_set_alpha_mode(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
  png_set_expand(png);  // tRNS to an alpha channel
  png_set_scale_16(png);
  if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

bool readRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

// libpng's simplified reader gets interlaced 16-bit images wrong (half the rows of 1.6.39's
// output are off), so they go through the full interface, asked for what the simplified one
// gives: 8-bit BGRA in sRGB, alpha not premultiplied. Samples of a file that names no colour
// space are taken as sRGB, as readAsSrgb arranges for the simplified reader.
SharedBitmap decodeInterlacedPng16(const std::uint8_t* data, std::size_t size) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, stopReading, ignoreWarning);
  if (!png) return nullptr;
  png_infop info = png_create_info_struct(png);
  struct Reader {
    png_structp& png;
    png_infop& info;
    ~Reader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
  } reader{png, info};
  MemoryStream stream{data, size, 0};
  png_set_read_fn(png, &stream, readFromMemory);
  if (!info || !readHeader(png, info)) return nullptr;
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  auto bitmap = newBitmapWithinBudget(width, height);
  if (!bitmap || png_get_rowbytes(png, info) != std::size_t{width} * 4) return nullptr;
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y)
    rows[y] = reinterpret_cast<png_bytep>(bitmap->pixels.data() + std::size_t{y} * width);
  decodeCounters().pixelsDecoded += std::uint64_t{width} * height;
  if (!readRows(png, rows.data())) return nullptr;
  premultiplyBgraInPlace(bitmap->pixels);
  return bitmap;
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
  if (data[24] == 16 && data[28] == 1) {
    png_image_free(&image);
    return decodeInterlacedPng16(data, size);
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
  // A 16-bit file costs more a pixel, and may be read from a tagged copy of itself (readAsSrgb).
  // The header check above means the bit depth is at offset 24.
  const bool deep = (*bytes)[24] == 16;
  const bool fits = stillFits(width, height, output, bytes->size() * (deep ? 2 : 1), deep ? kPng16Rate : kPngRate);
  return makeStillImageSource(std::move(bytes), static_cast<int>(width), static_cast<int>(height), output,
                              decodeWholePng, fits);
}

}  // namespace pellowynd::image
