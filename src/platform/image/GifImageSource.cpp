#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/image/Codecs.h"
#include "platform/image/DecodeBudget.h"
#include "platform/image/SequentialImageSource.h"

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

constexpr int kBatchPixels = 1 << 16;

// The picture row of the k-th stored row of an interlaced image: every 8th row from 0, every
// 8th from 4, every 4th from 2, then every 2nd from 1.
int interlacedRow(int k, int height) {
  const int pass0 = (height + 7) / 8;
  if (k < pass0) return 8 * k;
  k -= pass0;
  const int pass1 = (height + 3) / 8;
  if (k < pass1) return 4 + 8 * k;
  k -= pass1;
  const int pass2 = (height + 1) / 4;
  if (k < pass2) return 2 + 4 * k;
  return 1 + 2 * (k - pass2);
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

class GifImageSource final : public SequentialImageSource {
 public:
  GifImageSource(EncodedBytes bytes, GifLayout layout)
      : SequentialImageSource(layout.canvasWidth, layout.canvasHeight, layout.frames.size()),
        bytes_(std::move(bytes)),
        layout_(std::move(layout)) {}
  ~GifImageSource() override { close(); }

  std::optional<ImageFrameProperties> frameProperties(std::size_t index) const override {
    if (index >= layout_.frames.size()) return std::nullopt;
    const auto& frame = layout_.frames[index];
    ImageFrameProperties properties = frameRectProperties(frame.left, frame.top, frame.width, frame.height);
    properties.hasGif = true;
    if (frame.hasControl) {
      const double seconds = frame.delayCentiseconds / 100.0;
      properties.gifUnclampedDelay = seconds;
      properties.gifDelay = clampedFrameDelay(seconds);
    }
    return properties;
  }

 private:
  void close() {
    if (gif_) {
      int error = 0;
      DGifCloseFile(gif_, &error);
      gif_ = nullptr;
    }
  }

  bool rewind() override {
    close();
    reader_ = MemoryReader{bytes_.get(), 0};
    int error = 0;
    gif_ = DGifOpen(&reader_, readFromMemory, &error);
    if (!gif_) return false;
    canvas_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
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
    const int x0 = std::min(frame.left, width_);
    const int x1 = std::min(frame.left + frame.width, width_);
    const int y1 = std::min(frame.top + frame.height, height_);
    for (int y = frame.top; y < y1; ++y) {
      auto row = canvas_.begin() + static_cast<std::ptrdiff_t>(y) * width_;
      std::fill(row + x0, row + x1, 0u);
    }
  }

  const std::uint32_t* advance(std::size_t index) override {
    if (index > 0) {
      const auto& previous = layout_.frames[index - 1];
      if (previous.disposal == 2) clearRect(previous);
      if (previous.disposal == 3) canvas_ = saved_;
    }
    const auto& info = layout_.frames[index];
    if (info.disposal == 3) saved_ = canvas_;
    if (!seekImage()) return nullptr;

    const GifImageDesc& desc = gif_->Image;
    const ColorMapObject* colors = desc.ColorMap ? desc.ColorMap : gif_->SColorMap;
    if (!colors || desc.Width <= 0 || desc.Height <= 0) return nullptr;
    // Opaque entries carry alpha 0xFF; 0 marks an index that leaves the canvas as it is.
    std::array<std::uint32_t, 256> palette{};
    for (int i = 0; i < std::min(colors->ColorCount, 256); ++i) {
      const GifColorType& c = colors->Colors[i];
      palette[static_cast<std::size_t>(i)] =
          0xFF000000u | (std::uint32_t{c.Red} << 16) | (std::uint32_t{c.Green} << 8) | c.Blue;
    }
    if (info.transparentIndex >= 0) palette[static_cast<std::size_t>(info.transparentIndex)] = 0;

    // giflib decodes many rows per call as cheaply as one, so rows are taken in batches.
    const int batchRows = std::max(1, kBatchPixels / desc.Width);
    line_.resize(static_cast<std::size_t>(desc.Width) *
                 static_cast<std::size_t>(std::min(batchRows, desc.Height)));
    const int visibleRight = std::min(desc.Left + desc.Width, width_);
    for (int first = 0; first < desc.Height; first += batchRows) {
      const int rows = std::min(batchRows, desc.Height - first);
      if (DGifGetLine(gif_, line_.data(), rows * desc.Width) == GIF_ERROR) return nullptr;
      for (int k = 0; k < rows; ++k) {
        const int y = desc.Top + (desc.Interlace ? interlacedRow(first + k, desc.Height) : first + k);
        if (y >= height_) continue;
        const GifPixelType* in =
            line_.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(desc.Width);
        std::uint32_t* out = canvas_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
        if (info.transparentIndex < 0) {
          for (int x = desc.Left; x < visibleRight; ++x) out[x] = palette[in[x - desc.Left]];
        } else {
          for (int x = desc.Left; x < visibleRight; ++x) {
            const std::uint32_t color = palette[in[x - desc.Left]];
            out[x] = color ? color : out[x];
          }
        }
      }
    }
    return canvas_.data();
  }

  EncodedBytes bytes_;
  GifLayout layout_;
  MemoryReader reader_{};
  GifFileType* gif_ = nullptr;
  std::vector<std::uint32_t> canvas_;
  std::vector<std::uint32_t> saved_;
  std::vector<GifPixelType> line_;
};

}  // namespace

std::unique_ptr<ImageSource> openGif(EncodedBytes bytes) {
  GifLayout layout;
  if (!scanGif(*bytes, layout)) return nullptr;
  if (!withinDecodeBudget(static_cast<std::uint64_t>(layout.canvasWidth),
                          static_cast<std::uint64_t>(layout.canvasHeight), layout.frames.size())) {
    return nullptr;
  }
  // A frame may reach past the canvas (it is clipped) but is still decoded whole.
  for (const auto& frame : layout.frames) {
    if (static_cast<std::uint64_t>(frame.width) > kMaxSide ||
        static_cast<std::uint64_t>(frame.height) > kMaxSide)
      return nullptr;
  }
  return std::make_unique<GifImageSource>(std::move(bytes), std::move(layout));
}

}  // namespace pellowynd::image
