#include <algorithm>
#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "platform/image/Codecs.h"
#include "platform/image/DecodeBudget.h"

namespace pellowynd::image {
namespace {

// libjpeg reports fatal errors through error_exit, which must not return; it jumps back to the
// decode call. Nothing with a destructor lives between the setjmp and the jump.
struct JpegErrorJump {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void jumpOnError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrorJump*>(info->err)->jump, 1);
}
void ignoreMessage(j_common_ptr) {}

// Each scan walks the whole image again, so a file of many small scans costs far more than its
// size suggests: the scans are counted as they start and too many end the decode.
struct ScanLimit {
  jpeg_progress_mgr manager;
  std::uint64_t pixels = 0;         // of the image, per scan
  std::uint64_t maxScanPixels = 0;  // walked by all scans together
};

void countScans(j_common_ptr common) {
  auto* info = reinterpret_cast<j_decompress_ptr>(common);
  const auto* limit = reinterpret_cast<ScanLimit*>(info->progress);
  const auto scans = static_cast<std::uint64_t>(std::max(info->input_scan_number, 0));
  auto& counters = decodeCounters();
  if (scans > counters.jpegScans) counters.jpegScans = scans;
  std::uint64_t work = 0;
  if (scans > static_cast<std::uint64_t>(kMaxJpegScans) ||
      __builtin_mul_overflow(scans, limit->pixels, &work) || work > limit->maxScanPixels) {
    std::longjmp(reinterpret_cast<JpegErrorJump*>(info->err)->jump, 1);
  }
}

// One CMYK row (as libjpeg gives it, YCCK already turned into CMYK) to opaque native ARGB.
// Adobe's encoders store the inks inverted (0 is full ink), and mark such files with their
// APP14 marker; other files store them plain.
void cmykRowToArgb(const JSAMPLE* cmyk, std::uint32_t* out, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4) {
    std::uint32_t c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    out[x] =
        0xFF000000u | (((c * k + 127) / 255) << 16) | (((m * k + 127) / 255) << 8) | ((y * k + 127) / 255);
  }
}

// The header of a JPEG: its size, or false.
bool readJpegSize(const std::vector<std::uint8_t>& bytes, int* width, int* height, bool* progressive) {
  jpeg_decompress_struct info;
  JpegErrorJump error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jumpOnError;
  error.manager.output_message = ignoreMessage;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  const bool read = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
  *width = static_cast<int>(info.image_width);
  *height = static_cast<int>(info.image_height);
  *progressive = info.progressive_mode != 0;
  jpeg_destroy_decompress(&info);
  return read;
}

// What the decode makes, held by the caller so that nothing with a destructor lives in the
// frame that libjpeg's error jump returns to.
struct JpegOutput {
  std::shared_ptr<Bitmap> bitmap;
  std::vector<JSAMPLE> cmykRow;
};

// The whole picture into `result`. The output picture is allocated after libjpeg's own buffers
// (a multi-scan file reads every scan into coefficient buffers first), and libjpeg may use only
// what the budget leaves beside the output: a file whose buffers would not fit fails.
bool readJpeg(const std::vector<std::uint8_t>& bytes, JpegOutput& result) {
  jpeg_decompress_struct info;
  JpegErrorJump error;
  ScanLimit scans{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jumpOnError;
  error.manager.output_message = ignoreMessage;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  const std::uint64_t width = info.image_width;
  const std::uint64_t height = info.image_height;
  // The output picture beside the file; what the scans may walk besides the ones the codec's
  // rate counts is what the budget leaves after decoding the picture once.
  const CodecRate rate = info.progressive_mode ? kProgressiveJpegRate : kJpegRate;
  DecodeCost output(bytes.size(), rate);
  output.hold(width, height).decode(width, height);
  if (width == 0 || height == 0 || output.bytes() > kMaxDecodedBytes) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.mem->max_memory_to_use = static_cast<long>(kMaxDecodedBytes - output.bytes());
  scans.pixels = width * height;
  scans.maxScanPixels =
      kJpegScansInRate * scans.pixels + (output.work() < kMaxWork ? kMaxWork - output.work() : 0);
  scans.manager.progress_monitor = countScans;
  info.progress = &scans.manager;
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  // Opaque, so BGRA is already premultiplied ARGB32 on little-endian.
  static_assert(sizeof(std::uint32_t) == 4);
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_start_decompress(&info);
  result.bitmap = newBitmapWithinBudget(width, height);
  if (!result.bitmap || info.output_width != width || info.output_height != height) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  decodeCounters().pixelsDecoded += width * height;
  if (cmyk) result.cmykRow.resize(static_cast<std::size_t>(width) * 4);
  while (info.output_scanline < info.output_height) {
    std::uint32_t* out =
        result.bitmap->pixels.data() + static_cast<std::size_t>(info.output_scanline) * width;
    JSAMPROW row = cmyk ? result.cmykRow.data() : reinterpret_cast<JSAMPROW>(out);
    if (jpeg_read_scanlines(&info, &row, 1) != 1) {
      jpeg_destroy_decompress(&info);
      return false;
    }
    if (cmyk) cmykRowToArgb(result.cmykRow.data(), out, info.output_width, info.saw_Adobe_marker);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

SharedBitmap decodeJpeg(const std::vector<std::uint8_t>& bytes) {
  JpegOutput result;
  if (!readJpeg(bytes, result)) return nullptr;
  return result.bitmap;
}

}  // namespace

std::unique_ptr<ImageSource> openJpeg(EncodedBytes bytes, std::optional<Size> box) {
  int width = 0;
  int height = 0;
  bool progressive = false;
  if (!readJpegSize(*bytes, &width, &height, &progressive) || width <= 0 || height <= 0) return nullptr;
  if (static_cast<std::uint64_t>(width) > kMaxSide || static_cast<std::uint64_t>(height) > kMaxSide) return nullptr;
  const PixelSize output = outputSize(width, height, box);
  const bool fits = stillFits(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), output,
                              bytes->size(), progressive ? kProgressiveJpegRate : kJpegRate);
  return makeStillImageSource(std::move(bytes), width, height, output, decodeJpeg, fits);
}

}  // namespace pellowynd::image
