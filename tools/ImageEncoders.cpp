/*
 * Turns ARGB pictures into WebP, PNG and JPEG bytes in memory, and builds animated PNGs by hand
 * from chunks. The WebP and PNG paths first reorder pixels through rgbaBytes, while the JPEG path
 * picks out its three colour bytes row by row. Both lossless WebP encoders share one import step,
 * and both still WebP encoders share one finishing step that also frees the picture. The animated
 * PNG path runs encodePng for each frame, lifts out the compressed data and wraps it in new
 * chunks. A failure reported by libwebp or libpng becomes a std::runtime_error.
 */
#include "ImageEncoders.h"

#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace pellowynd::tools {
namespace {

// Shifts rather than a memory copy give R, G, B, A order on a host of either endianness:
// 0x80FF4000 becomes FF 40 00 80.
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
  // Both initialisers fail on a library version mismatch. They also reset every field, so they
  // must run before the settings below.
  if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) throw std::runtime_error("libwebp version");
  config.lossless = 1;
  // Without exact, the encoder may change the colour hidden under fully transparent pixels to
  // compress better.
  config.exact = 1;
  // Must be set before the import, which otherwise converts the pixels to YUV and loses precision.
  picture.use_argb = 1;
  picture.width = source.width;
  picture.height = source.height;
  const auto bytes = rgbaBytes(source);
  // The stride is in bytes, four per pixel. The import allocates memory inside the picture, which
  // the caller has to release with WebPPictureFree.
  if (!WebPPictureImportRGBA(&picture, bytes.data(), source.width * 4))
    throw std::runtime_error("WebP import");
}

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The length field counts the data only, while the CRC covers type and data, hence the start index
// taken after the length. Eight bytes of data give a chunk of 4 + 4 + 8 + 4 = 20 bytes.
void appendChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  appendBigEndian(
      out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// The payloads of every IDAT chunk of a PNG file.
std::vector<std::vector<std::uint8_t>> imageData(const std::vector<std::uint8_t>& png) {
  std::vector<std::vector<std::uint8_t>> out;
  // Skips the 8-byte signature. Every chunk has 12 bytes around its data, so the 13-byte IHDR
  // moves pos from 8 to 33.
  for (std::size_t pos = 8; pos + 12 <= png.size();) {
    const std::uint32_t length = (std::uint32_t{png[pos]} << 24) | (std::uint32_t{png[pos + 1]} << 16) |
                                 (std::uint32_t{png[pos + 2]} << 8) | png[pos + 3];
    if (std::memcmp(&png[pos + 4], "IDAT", 4) == 0)
      out.emplace_back(png.begin() + static_cast<std::ptrdiff_t>(pos + 8),
                       png.begin() + static_cast<std::ptrdiff_t>(pos + 8 + length));
    pos += 12 + length;
  }
  return out;
}

}  // namespace

RgbaPicture filled(int width, int height, std::uint32_t argb) {
  return RgbaPicture{width, height,
                     std::vector<std::uint32_t>(static_cast<std::size_t>(width * height), argb)};
}

std::vector<std::uint8_t> encodeAnimatedWebP(const std::vector<RgbaPicture>& frames, int frameMilliseconds) {
  WebPAnimEncoderOptions options;
  if (!WebPAnimEncoderOptionsInit(&options)) throw std::runtime_error("libwebp version");
  // The first frame fixes the canvas size, so the list must not be empty.
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(frames.front().width, frames.front().height, &options);
  if (!encoder) throw std::runtime_error("WebPAnimEncoderNew");
  int timestamp = 0;
  for (const auto& frame : frames) {
    WebPConfig config;
    WebPPicture picture;
    importLossless(config, picture, frame);
    const bool added = WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
    // The encoder has taken what it needs from the picture by now. Freeing before the check
    // releases it whether or not the frame was accepted.
    WebPPictureFree(&picture);
    if (!added) throw std::runtime_error("WebPAnimEncoderAdd");
    timestamp += frameMilliseconds;
  }
  // Each timestamp is a frame's start, so this closing call without a picture gives the last frame
  // its duration. Three frames of 100 ms start at 0, 100 and 200 and end at 300.
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  if (!WebPAnimEncoderAssemble(encoder, &data)) throw std::runtime_error("WebPAnimEncoderAssemble");
  // The bytes belong to libwebp, so they are copied before WebPDataClear releases them.
  std::vector<std::uint8_t> out(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return out;
}

// Encodes the imported picture and frees it.
static std::vector<std::uint8_t> encodeImported(const WebPConfig& config, WebPPicture& picture) {
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  // WebPEncode hands its output to this callback in pieces, and the callback finds the growing
  // buffer through custom_ptr.
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const bool ok = WebPEncode(&config, &picture);
  WebPPictureFree(&picture);
  std::vector<std::uint8_t> out(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  // Checked only after the picture and the writer are released, so a failed encode frees both as
  // well.
  if (!ok) throw std::runtime_error("WebPEncode");
  return out;
}

std::vector<std::uint8_t> encodeStillWebP(const RgbaPicture& source) {
  WebPConfig config;
  WebPPicture picture;
  importLossless(config, picture, source);
  return encodeImported(config, picture);
}

std::vector<std::uint8_t> encodeLossyWebP(const RgbaPicture& source, float quality) {
  WebPConfig config;
  WebPPicture picture;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) throw std::runtime_error("libwebp version");
  config.quality = quality;
  config.method = 0;
  // use_argb keeps its default of off here, so the import converts to YUV, the form lossy coding
  // works on.
  picture.width = source.width;
  picture.height = source.height;
  const auto bytes = rgbaBytes(source);
  if (!WebPPictureImportRGBA(&picture, bytes.data(), source.width * 4)) throw std::runtime_error("WebP import");
  return encodeImported(config, picture);
}

std::vector<std::uint8_t> encodePng(const RgbaPicture& picture) {
  png_image image;
  // libpng expects unused fields, including its internal pointer, to be zero before the first
  // call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGBA;
  const auto bytes = rgbaBytes(picture);
  png_alloc_size_t size = 0;
  // With no buffer, this pass only reports the needed size. The row stride of 0 means tightly
  // packed rows.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, bytes.data(), 0, nullptr))
    throw std::runtime_error("PNG size");
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, bytes.data(), 0, nullptr))
    throw std::runtime_error("PNG");
  // The second pass sets size to the bytes really written, so the vector is trimmed to match.
  out.resize(size);
  return out;
}

std::vector<std::uint8_t> encodeJpeg(const RgbaPicture& picture) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  // The error manager has to be in place before jpeg_create_compress, which can already report
  // errors.
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Starting from a null buffer makes libjpeg allocate and grow it. The pointer and size are final
  // only after jpeg_finish_compress.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(picture.width);
  info.image_height = static_cast<JDIMENSION>(picture.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // Derives its defaults from in_color_space, so it must follow that assignment and precede the
  // quality setting.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.width) * 3);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const std::uint32_t p = picture.pixels[static_cast<std::size_t>(y * picture.width + x)];
      // Alpha is dropped without blending, so a transparent pixel shows its stored colour.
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
  // Destroying the compressor leaves the output buffer to the caller, who releases it with free.
  std::free(buffer);
  return out;
}

}  // namespace pellowynd::tools

namespace pellowynd::tools {

std::vector<std::uint8_t> encodeAnimatedPng(const std::vector<ApngFramePicture>& frames, int declaredFrames) {
  const auto first = encodePng(frames.front().picture);
  std::vector<std::uint8_t> out(first.begin(), first.begin() + 33);  // signature and IHDR
  std::vector<std::uint8_t> control;
  appendBigEndian(control,
                  static_cast<std::uint32_t>(declaredFrames < 0 ? frames.size()
                                                                : static_cast<std::size_t>(declaredFrames)));
  // Zero plays means the animation repeats without end.
  appendBigEndian(control, 0);
  appendChunk(out, "acTL", control);
  // One counter serves both fcTL and fdAT chunks. Two frames with one data chunk each get fcTL 0,
  // fcTL 1 and fdAT 2; the IDAT takes no number.
  std::uint32_t sequence = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto& frame = frames[i];
    std::vector<std::uint8_t> fc;
    appendBigEndian(fc, sequence++);
    appendBigEndian(fc, static_cast<std::uint32_t>(frame.picture.width));
    appendBigEndian(fc, static_cast<std::uint32_t>(frame.picture.height));
    appendBigEndian(fc, static_cast<std::uint32_t>(frame.left));
    appendBigEndian(fc, static_cast<std::uint32_t>(frame.top));
    // The first four bytes are the delay as a 16-bit fraction, 1/10 of a second.
    fc.insert(fc.end(), {0, 1, 0, 10, static_cast<std::uint8_t>(frame.dispose),
                         static_cast<std::uint8_t>(frame.blend)});
    appendChunk(out, "fcTL", fc);
    for (const auto& data : imageData(i == 0 ? first : encodePng(frame.picture))) {
      // The first frame stays in plain IDAT chunks, so a decoder without animation support still
      // shows it.
      if (i == 0) {
        appendChunk(out, "IDAT", data);
        continue;
      }
      std::vector<std::uint8_t> fd;
      appendBigEndian(fd, sequence++);
      fd.insert(fd.end(), data.begin(), data.end());
      appendChunk(out, "fdAT", fd);
    }
  }
  appendChunk(out, "IEND", {});
  return out;
}

}  // namespace pellowynd::tools
