/*
 * Turns pictures held as 0xAARRGGBB values into WebP, PNG and JPEG files in memory, using libwebp,
 * libpng and libjpeg. WebP and PNG keep alpha and take their input through rgbaBytes, while JPEG
 * drops alpha and is lossy. Each encoder returns the file as a vector and releases what the
 * library allocated; WebP and PNG failures throw std::runtime_error.
 */
#include "TestImages.h"

#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <stdexcept>

namespace pellowynd::testing {
namespace {

// Shifts make the order independent of the host: 0x80FF0010 becomes FF 00 10 80.
std::vector<std::uint8_t> rgbaBytes(const RgbaPicture& picture) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(picture.pixels.size() * 4);
  for (std::uint32_t p : picture.pixels) {
    bytes.push_back(static_cast<std::uint8_t>(p >> 16));
    bytes.push_back(static_cast<std::uint8_t>(p >> 8));
    bytes.push_back(static_cast<std::uint8_t>(p));
    bytes.push_back(static_cast<std::uint8_t>(p >> 24));
  }
  return bytes;
}

// Lossless, so that pixels come back exactly.
void importLossless(WebPConfig& config, WebPPicture& picture, const RgbaPicture& source) {
  // Both initialisers fail when the headers and the library do not match in version.
  if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) throw std::runtime_error("libwebp version");
  config.lossless = 1;
  // Without exact, libwebp may change the colour hidden under fully transparent pixels.
  config.exact = 1;
  // Format and size must be set before the import, which allocates the pixels from them. The
  // caller has to free the picture.
  picture.use_argb = 1;
  picture.width = source.width;
  picture.height = source.height;
  const auto bytes = rgbaBytes(source);
  if (!WebPPictureImportRGBA(&picture, bytes.data(), source.width * 4)) throw std::runtime_error("WebP import");
}

}  // namespace

RgbaPicture filled(int width, int height, std::uint32_t argb) {
  return RgbaPicture{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width * height), argb)};
}

// frames must not be empty: the first one sets the canvas size.
std::vector<std::uint8_t> encodeAnimatedWebP(const std::vector<RgbaPicture>& frames, int frameMilliseconds) {
  WebPAnimEncoderOptions options;
  if (!WebPAnimEncoderOptionsInit(&options)) throw std::runtime_error("libwebp version");
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(frames.front().width, frames.front().height, &options);
  if (!encoder) throw std::runtime_error("WebPAnimEncoderNew");
  int timestamp = 0;
  for (const auto& frame : frames) {
    WebPConfig config;
    WebPPicture picture;
    importLossless(config, picture, frame);
    const bool added = WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
    // Freed before the check, so that the throw does not leak it.
    WebPPictureFree(&picture);
    if (!added) throw std::runtime_error("WebPAnimEncoderAdd");
    timestamp += frameMilliseconds;
  }
  // The closing call without a picture marks the end, at 80 ms for two frames of 40, and so gives
  // the last frame its duration.
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  if (!WebPAnimEncoderAssemble(encoder, &data)) throw std::runtime_error("WebPAnimEncoderAssemble");
  std::vector<std::uint8_t> out(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return out;
}

std::vector<std::uint8_t> encodeStillWebP(const RgbaPicture& source) {
  WebPConfig config;
  WebPPicture picture;
  importLossless(config, picture, source);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  // WebPEncode hands its output to this function, which appends it to the writer found through
  // custom_ptr.
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  // The outcome is kept and only checked once the picture and the writer are freed.
  const bool ok = WebPEncode(&config, &picture);
  WebPPictureFree(&picture);
  std::vector<std::uint8_t> out(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  if (!ok) throw std::runtime_error("WebPEncode");
  return out;
}

std::vector<std::uint8_t> encodePng(const RgbaPicture& picture) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGBA;
  const auto bytes = rgbaBytes(picture);
  png_alloc_size_t size = 0;
  // Without a buffer the call only reports the size needed; the second call writes the file and
  // sets size to the bytes used.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, bytes.data(), 0, nullptr)) throw std::runtime_error("PNG size");
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, bytes.data(), 0, nullptr)) throw std::runtime_error("PNG");
  out.resize(size);
  return out;
}

std::vector<std::uint8_t> encodeJpeg(const RgbaPicture& picture) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(picture.width);
  info.image_height = static_cast<JDIMENSION>(picture.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  // One buffer of three bytes per pixel is refilled for each line; the alpha byte is not copied.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.width) * 3);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const std::uint32_t p = picture.pixels[static_cast<std::size_t>(y * picture.width + x)];
      row[static_cast<std::size_t>(x * 3)] = static_cast<std::uint8_t>(p >> 16);
      row[static_cast<std::size_t>(x * 3 + 1)] = static_cast<std::uint8_t>(p >> 8);
      row[static_cast<std::size_t>(x * 3 + 2)] = static_cast<std::uint8_t>(p);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  // The buffer from jpeg_mem_dest outlives jpeg_destroy_compress and has to be freed by the
  // caller.
  std::free(buffer);
  return out;
}

}  // namespace pellowynd::testing
