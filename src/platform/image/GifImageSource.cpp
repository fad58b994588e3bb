#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/image/Codecs.h"
#include "platform/image/DecodeBudget.h"

namespace pellowynd::image {
namespace {

// What the block structure says about one frame, read without touching its raster data.
struct GifFrameInfo {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool hasControl = false;  // a graphic control extension precedes the image
  int delayCentiseconds = 0;
  int disposal = 0;
  int transparentIndex = -1;
};

struct GifLayout {
  int canvasWidth = 0;
  int canvasHeight = 0;
  std::vector<GifFrameInfo> frames;
};

// Walks the block structure. A frame counts once its image descriptor is complete; damage
// after that point (a truncated or corrupt raster) is found when the frame is decoded.
bool scanGif(const std::vector<std::uint8_t>& b, GifLayout& layout) {
  const std::size_t size = b.size();
  if (size < 13) return false;
  auto word = [&](std::size_t at) { return static_cast<int>(b[at] | (b[at + 1] << 8)); };
  layout.canvasWidth = word(6);
  layout.canvasHeight = word(8);
  std::size_t pos = 13;
  if (b[10] & 0x80) pos += 3u * (2u << (b[10] & 7));
  // Skips data sub-blocks; false when the data ends first.
  auto skipSubBlocks = [&]() {
    while (pos < size) {
      const std::size_t length = b[pos];
      pos += 1 + length;
      if (length == 0) return pos <= size;
    }
    return false;
  };
  GifFrameInfo pending;
  while (pos < size) {
    const std::uint8_t introducer = b[pos++];
    if (introducer == 0x3B) break;
    if (introducer == 0x21) {
      if (pos >= size) break;
      const std::uint8_t label = b[pos++];
      if (label == 0xF9 && pos + 5 < size && b[pos] == 4) {
        const std::uint8_t packed = b[pos + 1];
        pending.hasControl = true;
        pending.disposal = (packed >> 2) & 7;
        pending.delayCentiseconds = word(pos + 2);
        pending.transparentIndex = (packed & 1) ? b[pos + 4] : -1;
      }
      if (!skipSubBlocks()) break;
      continue;
    }
    if (introducer != 0x2C || pos + 9 > size) break;
    GifFrameInfo frame = pending;
    pending = GifFrameInfo{};
    frame.left = word(pos);
    frame.top = word(pos + 2);
    frame.width = word(pos + 4);
    frame.height = word(pos + 6);
    const std::uint8_t packed = b[pos + 8];
    pos += 9;
    if (packed & 0x80) pos += 3u * (2u << (packed & 7));
    if (pos > size) break;
    layout.frames.push_back(frame);
    pos += 1;  // LZW minimum code size
    if (!skipSubBlocks()) break;
  }
  if (layout.frames.empty()) return false;
  if (layout.canvasWidth == 0 || layout.canvasHeight == 0) {
    // Some encoders leave the logical screen empty; the first frame then defines it.
    const auto& first = layout.frames.front();
    layout.canvasWidth = first.left + first.width;
    layout.canvasHeight = first.top + first.height;
  }
  return true;
}

struct MemoryReader {
  const std::vector<std::uint8_t>* bytes;
  std::size_t position = 0;
};

int readFromMemory(GifFileType* gif, GifByteType* out, int wanted) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  const std::size_t available = reader->bytes->size() - reader->position;
  const std::size_t count = std::min(available, static_cast<std::size_t>(std::max(wanted, 0)));
  std::memcpy(out, reader->bytes->data() + reader->position, count);
  reader->position += count;
  return static_cast<int>(count);
}

class GifImageSource final : public ImageSource {
 public:
  GifImageSource(EncodedBytes bytes, GifLayout layout) : bytes_(std::move(bytes)), layout_(std::move(layout)) {}
  ~GifImageSource() override { close(); }

  std::size_t frameCount() const override { return layout_.frames.size(); }

  std::optional<ImageFrameProperties> frameProperties(std::size_t index) const override {
    if (index >= layout_.frames.size()) return std::nullopt;
    const auto& frame = layout_.frames[index];
    ImageFrameProperties properties;
    properties.pixelWidth = layout_.canvasWidth;
    properties.pixelHeight = layout_.canvasHeight;
    properties.hasGif = true;
    if (frame.hasControl) {
      const double seconds = frame.delayCentiseconds / 100.0;
      properties.gifUnclampedDelay = seconds;
      properties.gifDelay = clampedFrameDelay(seconds);
    }
    return properties;
  }

  SharedBitmap decodeFrame(std::size_t index) override {
    if (index >= layout_.frames.size()) return nullptr;
    if (last_ && lastIndex_ == index) return last_;
    if (index < nextFrame_ || !gif_) {
      if (!restart()) return nullptr;
    }
    while (nextFrame_ <= index) {
      if (!decodeNext()) {
        close();
        return nullptr;
      }
    }
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = layout_.canvasWidth;
    bitmap->height = layout_.canvasHeight;
    bitmap->pixels = canvas_;
    last_ = std::move(bitmap);
    lastIndex_ = index;
    return last_;
  }

 private:
  void close() {
    if (gif_) {
      int error = 0;
      DGifCloseFile(gif_, &error);
      gif_ = nullptr;
    }
    nextFrame_ = 0;
    last_.reset();
  }

  bool restart() {
    close();
    reader_ = MemoryReader{bytes_.get(), 0};
    int error = 0;
    gif_ = DGifOpen(&reader_, readFromMemory, &error);
    if (!gif_) return false;
    canvas_.assign(static_cast<std::size_t>(layout_.canvasWidth) * static_cast<std::size_t>(layout_.canvasHeight), 0);
    return true;
  }

  // Advances to the next image descriptor, skipping extensions (their content is already known).
  bool seekImage() {
    for (;;) {
      GifRecordType type = UNDEFINED_RECORD_TYPE;
      if (DGifGetRecordType(gif_, &type) == GIF_ERROR) return false;
      if (type == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(gif_) != GIF_ERROR;
      if (type != EXTENSION_RECORD_TYPE) return false;
      int code = 0;
      GifByteType* extension = nullptr;
      if (DGifGetExtension(gif_, &code, &extension) == GIF_ERROR) return false;
      while (extension) {
        if (DGifGetExtensionNext(gif_, &extension) == GIF_ERROR) return false;
      }
    }
  }

  void clearRect(const GifFrameInfo& frame) {
    const int x0 = std::min(frame.left, layout_.canvasWidth);
    const int x1 = std::min(frame.left + frame.width, layout_.canvasWidth);
    const int y1 = std::min(frame.top + frame.height, layout_.canvasHeight);
    for (int y = frame.top; y < y1; ++y) {
      auto row = canvas_.begin() + static_cast<std::ptrdiff_t>(y) * layout_.canvasWidth;
      std::fill(row + x0, row + x1, 0u);
    }
  }

  bool decodeNext() {
    const std::size_t index = nextFrame_;
    if (index > 0) {
      const auto& previous = layout_.frames[index - 1];
      if (previous.disposal == 2) clearRect(previous);
      if (previous.disposal == 3) canvas_ = saved_;
    }
    const auto& info = layout_.frames[index];
    if (info.disposal == 3) saved_ = canvas_;
    if (!seekImage()) return false;

    const GifImageDesc& desc = gif_->Image;
    const ColorMapObject* colors = desc.ColorMap ? desc.ColorMap : gif_->SColorMap;
    if (!colors || desc.Width <= 0 || desc.Height <= 0) return false;
    // Opaque entries carry alpha 0xFF; 0 marks an index that leaves the canvas as it is.
    std::array<std::uint32_t, 256> palette{};
    for (int i = 0; i < std::min(colors->ColorCount, 256); ++i) {
      const GifColorType& c = colors->Colors[i];
      palette[static_cast<std::size_t>(i)] = 0xFF000000u | (std::uint32_t{c.Red} << 16) | (std::uint32_t{c.Green} << 8) | c.Blue;
    }
    if (info.transparentIndex >= 0) palette[static_cast<std::size_t>(info.transparentIndex)] = 0;

    line_.resize(static_cast<std::size_t>(desc.Width));
    const int visibleRight = std::min(desc.Left + desc.Width, layout_.canvasWidth);
    auto drawRow = [&](int row) {
      const int y = desc.Top + row;
      if (y >= layout_.canvasHeight) return;
      std::uint32_t* out = canvas_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(layout_.canvasWidth);
      for (int x = desc.Left; x < visibleRight; ++x) {
        const std::uint32_t color = palette[line_[static_cast<std::size_t>(x - desc.Left)]];
        if (color) out[x] = color;
      }
    };
    if (desc.Interlace) {
      static constexpr int kStart[] = {0, 4, 2, 1};
      static constexpr int kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int row = kStart[pass]; row < desc.Height; row += kStep[pass]) {
          if (DGifGetLine(gif_, line_.data(), desc.Width) == GIF_ERROR) return false;
          drawRow(row);
        }
      }
    } else {
      for (int row = 0; row < desc.Height; ++row) {
        if (DGifGetLine(gif_, line_.data(), desc.Width) == GIF_ERROR) return false;
        drawRow(row);
      }
    }
    ++nextFrame_;
    return true;
  }

  EncodedBytes bytes_;
  GifLayout layout_;
  MemoryReader reader_{};
  GifFileType* gif_ = nullptr;
  std::size_t nextFrame_ = 0;
  std::vector<std::uint32_t> canvas_;
  std::vector<std::uint32_t> saved_;
  std::vector<GifPixelType> line_;
  SharedBitmap last_;
  std::size_t lastIndex_ = 0;
};

}  // namespace

std::unique_ptr<ImageSource> openGif(EncodedBytes bytes) {
  GifLayout layout;
  if (!scanGif(*bytes, layout)) return nullptr;
  if (!withinDecodeBudget(static_cast<std::uint64_t>(layout.canvasWidth), static_cast<std::uint64_t>(layout.canvasHeight),
                          layout.frames.size())) {
    return nullptr;
  }
  return std::make_unique<GifImageSource>(std::move(bytes), std::move(layout));
}

}  // namespace pellowynd::image
