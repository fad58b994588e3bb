/*
 * Encodes a GifDocument into GIF bytes in memory with giflib and writes byte vectors to disk.
 * encodeGif emits the blocks in the order the format needs: screen and palette, optional loop
 * extension, then control block, image descriptor and rows for each frame. giflib passes its
 * output to writeToVector, which appends it to encodeGif's result, and check turns error statuses
 * into exceptions.
 */
#include "GifWriter.h"

#include <gif_lib.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace pellowynd::tools {
namespace {

// UserData is the vector given to EGifOpen. Returning the full length tells giflib that the bytes
// were accepted.
int writeToVector(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

ColorMapObject* makeColorMap(const std::vector<GifColor>& colors) {
  // GIF colour tables have a power of two as their size, so 24 colours get a table of 32. The
  // caller frees the map.
  int size = 2;
  while (size < static_cast<int>(colors.size())) size *= 2;
  if (size > 256) throw std::runtime_error("a GIF palette holds at most 256 colours");
  ColorMapObject* map = GifMakeMapObject(size, nullptr);
  if (!map) throw std::runtime_error("out of memory");
  for (std::size_t i = 0; i < colors.size(); ++i) {
    map->Colors[i] = GifColorType{colors[i].red, colors[i].green, colors[i].blue};
  }
  return map;
}

void check(int status, const char* what) {
  if (status == GIF_ERROR) throw std::runtime_error(std::string("giflib failed: ") + what);
}

}  // namespace

std::vector<std::uint8_t> encodeGif(const GifDocument& document) {
  std::vector<std::uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, writeToVector, &error);
  if (!gif) throw std::runtime_error("giflib could not start an encoder");
  // Closes the encoder when an exception leaves encodeGif.
  struct Closer {
    GifFileType* gif;
    ~Closer() {
      if (gif) {
        int ignored = 0;
        EGifCloseFile(gif, &ignored);
      }
    }
  } closer{gif};
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = makeColorMap(document.palette);
  // The status is kept and checked only after the map is freed, so a throw doesn't leak it.
  const int putScreen = EGifPutScreenDesc(gif, document.width, document.height, 8, 0, global);
  GifFreeMapObject(global);
  check(putScreen, "screen descriptor");
  if (document.loop) {
    check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), "loop leader");
    check(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"), "loop name");
    // Sub-block 1 with a 16-bit repeat count of 0, which players take as endless.
    const unsigned char forever[3] = {1, 0, 0};
    check(EGifPutExtensionBlock(gif, 3, forever), "loop count");
    check(EGifPutExtensionTrailer(gif), "loop trailer");
  }
  for (const GifFrame& frame : document.frames) {
    // putRow copies whole rows without a bounds check, so the sizes must agree before it runs.
    if (frame.indices.size() !=
        static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height)) {
      throw std::runtime_error("frame indices do not match its size");
    }
    if (frame.hasControl) {
      GraphicsControlBlock control{};
      control.DisposalMode = frame.disposal;
      control.UserInputFlag = false;
      control.DelayTime = frame.delayCentiseconds;
      control.TransparentColor = frame.transparentIndex ? *frame.transparentIndex : NO_TRANSPARENT_COLOR;
      GifByteType extension[4];
      EGifGCBToExtension(&control, extension);
      check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension), "graphic control");
    }
    ColorMapObject* local = frame.localPalette.empty() ? nullptr : makeColorMap(frame.localPalette);
    const int putImage =
        EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced, local);
    if (local) GifFreeMapObject(local);
    check(putImage, "image descriptor");
    // EGifPutLine takes a non-const pointer, so rows go through a copy and the document stays
    // unchanged.
    std::vector<GifPixelType> row(static_cast<std::size_t>(frame.width));
    auto putRow = [&](int y) {
      std::memcpy(row.data(),
                  frame.indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width),
                  row.size());
      check(EGifPutLine(gif, row.data(), frame.width), "pixels");
    };
    if (frame.interlaced) {
      // The four interlace passes. With 10 rows the order is 0, 8, then 4, then 2, 6, then 1, 3,
      // 5, 7, 9.
      static constexpr int kStart[] = {0, 4, 2, 1};
      static constexpr int kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = kStart[pass]; y < frame.height; y += kStep[pass]) putRow(y);
      }
    } else {
      for (int y = 0; y < frame.height; ++y) putRow(y);
    }
  }
  // The guard is disarmed first, so the encoder isn't closed twice. Closing writes the trailer,
  // and `out` is complete only after it.
  closer.gif = nullptr;
  check(EGifCloseFile(gif, &error), "trailer");
  return out;
}

void writeFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Flushing brings a write error, such as a full disk, to light before the function returns.
  if (!stream.flush()) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace pellowynd::tools
