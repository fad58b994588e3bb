/*
 * Builds small JPEG, WebP, PNG and GIF files in memory for the image tests. The JPEG and WebP ones
 * come from real encoders, and some are then patched or extended so that a header claims another
 * size or a frame or scan is repeated. The PNG and raw GIF writers put the file together field by
 * field, with appendChunk adding each PNG chunk's length and checksum. Input without the expected
 * structure ends in std::runtime_error.
 */
#include "ImageFixtures.h"

#include <zlib.h>

#include "ImageEncoders.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <stdexcept>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace pellowynd::fixtures {
namespace {

// Writes the low `bytes` bytes of value, most significant first: 0x0102 gives 01 02 with bytes =
// 2, and 00 00 01 02 with 4.
void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes = 4) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendLittleEndian(std::vector<std::uint8_t>& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void appendChunk(std::vector<std::uint8_t>& out, const std::string& type,
                 const std::vector<std::uint8_t>& payload) {
  appendBigEndian(out, static_cast<std::uint32_t>(payload.size()));
  // Taken after the length field, because a PNG checksum covers the type and payload but not the
  // length.
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), payload.begin(), payload.end());
  appendBigEndian(
      out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// libjpeg expects error_exit not to return, and its default handler ends the process; throwing
// lets the test report the error instead.
[[noreturn]] void failWrite(j_common_ptr) {
  throw std::runtime_error("libjpeg refused the fixture");
}

}  // namespace

std::vector<std::uint8_t> writeJpeg(const JpegPicture& picture) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  // The error manager must be in place before jpeg_create_compress, which can already report
  // errors through it.
  info.err = jpeg_std_error(&error);
  error.error_exit = failWrite;
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates and grows the buffer itself; buffer and size hold their final values only
  // after jpeg_finish_compress.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(picture.width);
  info.image_height = static_cast<JDIMENSION>(picture.height);
  info.input_components = picture.components;
  info.in_color_space = picture.components == 1   ? JCS_GRAYSCALE
                        : picture.components == 4 ? JCS_CMYK
                                                  : JCS_RGB;
  // Reads in_color_space, which must therefore be set first, and resets other parameters, so the
  // overrides have to follow.
  jpeg_set_defaults(&info);
  if (picture.components == 4) {
    jpeg_set_colorspace(&info, picture.storeAsYcck ? JCS_YCCK : JCS_CMYK);
    // jpeg_set_colorspace turns the Adobe marker on for both CMYK and YCCK, so the picture's
    // choice has to be written after it.
    info.write_Adobe_marker = picture.adobeMarker ? TRUE : FALSE;
  }
  jpeg_set_quality(&info, 100, TRUE);
  if (picture.progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  const auto stride = static_cast<std::size_t>(picture.width * picture.components);
  while (info.next_scanline < info.image_height) {
    // libjpeg takes non-const rows but only reads them here. next_scanline moves on with each
    // written row and so selects the next one; samples must hold height × stride bytes.
    auto* row = const_cast<JSAMPLE*>(picture.samples.data() + info.next_scanline * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  // jpeg_destroy_compress leaves the output buffer to the caller, so it is freed here once its
  // bytes are copied.
  std::free(buffer);
  return bytes;
}

JpegPicture rampPicture(int side, bool progressive) {
  JpegPicture picture{side, side, 3, false, true, progressive, {}};
  // Values wrap modulo 256: sample 36 is 252 and sample 37 is 3.
  for (int i = 0; i < side * side * 3; ++i) picture.samples.push_back(static_cast<std::uint8_t>(i * 7));
  return picture;
}

std::vector<std::uint8_t> jpegClaiming(std::vector<std::uint8_t> jpeg, int width, int height) {
  // Starts behind the two-byte start marker; the bound keeps the last byte written, i + 8, inside
  // the file.
  for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
    // C0 starts a baseline frame header, C2 a progressive one. Two length bytes and one precision
    // byte follow the marker, so the height is at offset 5 and the width at 7, both big-endian:
    // 3000 is stored as 0B B8.
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      return jpeg;
    }
  }
  throw std::runtime_error("no frame header");
}

std::vector<std::uint8_t> webpWithFrames(int frames) {
  const auto two =
      tools::encodeAnimatedWebP({tools::filled(8, 8, 0xFFFF0000), tools::filled(8, 8, 0xFF0000FF)}, 40);
  // The chunks after the RIFF header; the last ANMF chunk is repeated.
  std::vector<std::uint8_t> out(two.begin(), two.begin() + 12);
  std::size_t last = 0;
  std::size_t lastEnd = 0;
  for (std::size_t pos = 12; pos + 8 <= two.size();) {
    const std::size_t length = two[pos + 4] | (two[pos + 5] << 8) | (two[pos + 6] << 16) |
                               (static_cast<std::size_t>(two[pos + 7]) << 24);
    // Odd payloads carry a padding byte that the length leaves out: a length of 13 takes 8 + 13 +
    // 1 = 22 bytes. The minimum keeps the copy inside the file.
    const std::size_t end = std::min(two.size(), pos + 8 + length + (length & 1));
    out.insert(out.end(), two.begin() + static_cast<std::ptrdiff_t>(pos),
               two.begin() + static_cast<std::ptrdiff_t>(end));
    if (std::memcmp(&two[pos], "ANMF", 4) == 0) {
      last = pos;
      lastEnd = end;
    }
    pos = end;
  }
  if (lastEnd == 0 || frames < 2) throw std::runtime_error("no frame to repeat");
  // Two frames are already there, so frames = 5 adds three copies.
  for (int i = 2; i < frames; ++i)
    out.insert(out.end(), two.begin() + static_cast<std::ptrdiff_t>(last),
               two.begin() + static_cast<std::ptrdiff_t>(lastEnd));
  // The RIFF size leaves out its own field and the name before it, and must be taken after the
  // copies are added.
  const auto size = static_cast<std::uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(size >> (8 * i));
  return out;
}

// The offsets hold while VP8X is the first chunk: 12 bytes of RIFF header, 8 of chunk header and 4
// of flags put the width at 24. A width of 3000 is stored as 2999, bytes B7 0B 00.
std::vector<std::uint8_t> webpWithCanvas(int width, int height) {
  auto webp =
      tools::encodeAnimatedWebP({tools::filled(8, 8, 0xFFFF0000), tools::filled(8, 8, 0xFF0000FF)}, 40);
  // The VP8X chunk's canvas width and height minus one, 24-bit little-endian.
  for (auto [at, value] : {std::pair{24, width - 1}, std::pair{27, height - 1}}) {
    for (int i = 0; i < 3; ++i)
      webp[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  return webp;
}

std::vector<std::uint8_t> withRepeatedLastScan(const std::vector<std::uint8_t>& jpeg, int scans) {
  // Marker segments from the start; a scan's entropy data runs to the next marker that is
  // neither a stuffed 0xFF00 nor a restart marker.
  std::size_t pos = 2;
  std::size_t lastScan = 0;
  int count = 0;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    const std::uint8_t marker = jpeg[pos + 1];
    // The end marker has no length field, so the walk must stop before reading one.
    if (marker == 0xD9) break;
    const std::size_t length = (std::size_t{jpeg[pos + 2]} << 8) | jpeg[pos + 3];
    std::size_t next = pos + 2 + length;
    if (marker == 0xDA) {
      lastScan = pos;
      ++count;
      while (next + 1 < jpeg.size() &&
             !(jpeg[next] == 0xFF && jpeg[next + 1] != 0 && (jpeg[next + 1] < 0xD0 || jpeg[next + 1] > 0xD7)))
        ++next;
    }
    pos = next;
  }
  if (count == 0 || pos + 2 > jpeg.size()) throw std::runtime_error("no scan to repeat");
  std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(pos));
  // pos now stands behind the last scan's data. With 10 scans present and scans = 12, two copies
  // go in; with scans at or below count the file comes back unchanged.
  for (int i = count; i < scans; ++i)
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(lastScan),
               jpeg.begin() + static_cast<std::ptrdiff_t>(pos));
  out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(pos), jpeg.end());
  return out;
}

std::vector<std::uint8_t> flatPng(int width, int height, std::uint32_t rgba) {
  std::vector<std::uint8_t> row(1 + static_cast<std::size_t>(width) * 4);  // no filter, then pixels
  for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x)
    for (int c = 0; c < 4; ++c) row[1 + x * 4 + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(rgba >> (24 - 8 * c));
  z_stream stream{};
  if (deflateInit(&stream, 1) != Z_OK) throw std::runtime_error("deflate");
  // Room for the worst case of all rows together, so that no deflate call runs out of output
  // space.
  std::vector<std::uint8_t> packed(deflateBound(&stream, static_cast<uLong>(row.size() * static_cast<std::size_t>(height))));
  stream.next_out = packed.data();
  stream.avail_out = static_cast<uInt>(packed.size());
  // The same row is fed again for each line, so one raw row is enough whatever the height. The
  // last line finishes the stream, which takes a height of at least 1.
  for (int y = 0; y < height; ++y) {
    stream.next_in = row.data();
    stream.avail_in = static_cast<uInt>(row.size());
    deflate(&stream, y + 1 == height ? Z_FINISH : Z_NO_FLUSH);
  }
  packed.resize(stream.total_out);
  deflateEnd(&stream);

  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  appendBigEndian(header, static_cast<std::uint32_t>(width));
  appendBigEndian(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, 6, 0, 0, 0});
  appendChunk(out, "IHDR", header);
  appendChunk(out, "IDAT", packed);
  appendChunk(out, "IEND", {});
  return out;
}

std::vector<std::uint8_t> writePng16(int width, int height, int colorType,
                                     const std::vector<std::uint16_t>& samples,
                                     const std::vector<PngChunk>& before, bool interlaced) {
  const int channels = colorType == 0 ? 1 : colorType == 4 ? 2 : colorType == 6 ? 4 : 3;
  std::vector<std::uint8_t> raw;
  // Adam7's seven passes, each a picture of its own (a pass without pixels has no rows); a
  // plain image is one pass over everything.
  struct Pass {
    int x0, y0, dx, dy;
  };
  static constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  static constexpr Pass kWhole[] = {{0, 0, 1, 1}};
  for (const Pass& pass : interlaced ? std::span<const Pass>(kAdam7) : std::span<const Pass>(kWhole)) {
    // Without this a pass with no columns would still add a filter byte per row: at width 4 the
    // second pass starts at x = 4 and must add nothing.
    if (pass.x0 >= width) continue;
    for (int y = pass.y0; y < height; y += pass.dy) {
      raw.push_back(0);  // no filter
      for (int x = pass.x0; x < width; x += pass.dx)
        for (int c = 0; c < channels; ++c)
          appendBigEndian(raw, samples[static_cast<std::size_t>((y * width + x) * channels + c)], 2);
    }
  }
  // packedSize goes into compress as the capacity and comes back as the length used.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packedSize);
  compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(packedSize);

  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  appendBigEndian(header, static_cast<std::uint32_t>(width));
  appendBigEndian(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {16, static_cast<std::uint8_t>(colorType), 0, 0, interlaced ? std::uint8_t{1} : std::uint8_t{0}});
  appendChunk(out, "IHDR", header);
  for (const auto& chunk : before) appendChunk(out, chunk.type, chunk.payload);
  appendChunk(out, "IDAT", packed);
  appendChunk(out, "IEND", {});
  return out;
}

std::vector<std::uint8_t> writeRawGif(int screenWidth, int screenHeight,
                                      const std::vector<RawGifFrame>& frames) {
  std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  appendLittleEndian(out, screenWidth);
  appendLittleEndian(out, screenHeight);
  out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // two global colours: black, white
  for (const auto& frame : frames) {
    // Graphic control block: disposal sits in bits 2 to 4 (2 becomes 0x08), and the delay is 10
    // centiseconds.
    out.insert(out.end(), {0x21, 0xF9, 4, static_cast<std::uint8_t>(frame.disposal << 2), 10, 0, 0, 0});
    out.push_back(0x2C);
    appendLittleEndian(out, frame.left);
    appendLittleEndian(out, frame.top);
    appendLittleEndian(out, frame.width);
    appendLittleEndian(out, frame.height);
    // No local colour table and no interlacing. In the raster below, 0x44 0x01 read from the low
    // bits up gives 100, 000, 101: codes 4, 0 and 5.
    out.push_back(0);
    // Code size 2: clear (4), index 0, end (5), in 3-bit codes.
    out.insert(out.end(), {2, 2, 0x44, 0x01, 0});
  }
  out.push_back(0x3B);
  return out;
}

}  // namespace pellowynd::fixtures
