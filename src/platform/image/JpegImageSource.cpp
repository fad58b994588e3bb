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

// Reads the header (pixels == nullptr) or the whole image into pixels (width × height words).
bool readJpeg(const std::vector<std::uint8_t>& bytes, int* width, int* height, std::uint32_t* pixels) {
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
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  if (!pixels) {
    *width = static_cast<int>(info.image_width);
    *height = static_cast<int>(info.image_height);
    jpeg_destroy_decompress(&info);
    return true;
  }
  if (static_cast<int>(info.image_width) != *width || static_cast<int>(info.image_height) != *height) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  static_assert(sizeof(std::uint32_t) == 4);
  info.out_color_space = JCS_EXT_BGRA;  // opaque, so already premultiplied ARGB32 on little-endian
  jpeg_start_decompress(&info);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels + static_cast<std::size_t>(info.output_scanline) *
                                                           info.output_width);
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

SharedBitmap decodeJpeg(const std::vector<std::uint8_t>& bytes) {
  int width = 0;
  int height = 0;
  if (!readJpeg(bytes, &width, &height, nullptr)) return nullptr;
  auto bitmap = newBitmapWithinBudget(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
  if (!bitmap) return nullptr;
  if (!readJpeg(bytes, &width, &height, bitmap->pixels.data())) return nullptr;
  return bitmap;
}

}  // namespace

std::unique_ptr<ImageSource> openJpeg(EncodedBytes bytes) {
  int width = 0;
  int height = 0;
  if (!readJpeg(*bytes, &width, &height, nullptr)) return nullptr;
  if (!withinDecodeBudget(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), 1))
    return nullptr;
  return makeStillImageSource(std::move(bytes), width, height, decodeJpeg);
}

}  // namespace pellowynd::image
