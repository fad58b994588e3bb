#include <algorithm>
#include <array>
#include <cstring>

#include "platform/image/Codecs.h"
#include "platform/image/DecodeBudget.h"
#include "platform/image/GifLzwDecoder.h"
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
  bool interlaced = false;
  std::size_t paletteOffset = 0;  // of the palette it uses, local or global; 0 for none
  int paletteSize = 0;            // entries
  std::size_t dataOffset = 0;     // of the LZW minimum code size byte
};

struct GifLayout {
  int canvasWidth = 0;
  int canvasHeight = 0;
  std::vector<GifFrameInfo> frames;
  // Where the walk stopped: the trailer, or the first damage. The decoders never read past it.
  std::size_t dataEnd = 0;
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
  std::size_t globalPalette = 0;
  int globalPaletteSize = 0;
  if (b[10] & 0x80) {
    globalPalette = 13;
    globalPaletteSize = 2 << (b[10] & 7);
    pos += 3u * static_cast<std::size_t>(globalPaletteSize);
    if (pos > size) globalPalette = 0;
  }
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
    frame.interlaced = (packed & 0x40) != 0;
    pos += 9;
    frame.paletteOffset = globalPalette;
    frame.paletteSize = globalPaletteSize;
    if (packed & 0x80) {
      frame.paletteOffset = pos;
      frame.paletteSize = 2 << (packed & 7);
      pos += 3u * static_cast<std::size_t>(frame.paletteSize);
    }
    if (pos > size) break;
    frame.dataOffset = pos;
    if (layout.frames.size() >= kMaxFrames) return false;
    layout.frames.push_back(frame);
    pos += 1;  // LZW minimum code size
    if (!skipSubBlocks()) break;
  }
  layout.dataEnd = std::min(pos, size);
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

class GifImageSource final : public SequentialImageSource {
 public:
  GifImageSource(EncodedBytes bytes, GifLayout layout, PixelSize output, bool withinBudget)
      : SequentialImageSource(layout.canvasWidth, layout.canvasHeight, layout.frames.size(), output, withinBudget),
        bytes_(std::move(bytes)),
        layout_(std::move(layout)) {}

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
  bool rewind() override {
    canvas_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
    return true;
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
    if (info.paletteOffset == 0 || info.width <= 0 || info.height <= 0) return nullptr;
    if (!lzw_.start(*bytes_, info.dataOffset)) return nullptr;
    decodeCounters().pixelsDecoded +=
        static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height);
    // Opaque entries carry alpha 0xFF; 0 marks an index that leaves the canvas as it is, and
    // an index past the palette's end clears its pixel.
    std::array<std::uint32_t, 256> palette{};
    const std::uint8_t* colors = bytes_->data() + info.paletteOffset;
    for (int i = 0; i < std::min(info.paletteSize, 256); ++i, colors += 3) {
      palette[static_cast<std::size_t>(i)] =
          0xFF000000u | (std::uint32_t{colors[0]} << 16) | (std::uint32_t{colors[1]} << 8) | colors[2];
    }
    if (info.transparentIndex >= 0) palette[static_cast<std::size_t>(info.transparentIndex)] = 0;

    // Rows are decoded in batches, so that per-call costs are shared by many pixels.
    const int batchRows = std::max(1, kBatchPixels / info.width);
    line_.resize(static_cast<std::size_t>(info.width) *
                 static_cast<std::size_t>(std::min(batchRows, info.height)));
    const int visibleLeft = std::min(info.left, width_);
    const int visibleRight = std::min(info.left + info.width, width_);
    for (int first = 0; first < info.height; first += batchRows) {
      const int rows = std::min(batchRows, info.height - first);
      if (!lzw_.read(line_.data(), static_cast<std::size_t>(rows) * static_cast<std::size_t>(info.width)))
        return nullptr;
      for (int k = 0; k < rows; ++k) {
        const int y = info.top + (info.interlaced ? interlacedRow(first + k, info.height) : first + k);
        if (y >= height_) continue;
        const std::uint8_t* row =
            line_.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(info.width);
        std::uint32_t* out = canvas_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
        if (info.transparentIndex < 0) {
          for (int x = visibleLeft; x < visibleRight; ++x) out[x] = palette[row[x - info.left]];
        } else {
          for (int x = visibleLeft; x < visibleRight; ++x) {
            const std::uint32_t color = palette[row[x - info.left]];
            out[x] = color ? color : out[x];
          }
        }
      }
    }
    return canvas_.data();
  }

  EncodedBytes bytes_;
  GifLayout layout_;
  std::vector<std::uint32_t> canvas_;
  std::vector<std::uint32_t> saved_;
  std::vector<std::uint8_t> line_;
  GifLzwDecoder lzw_;
};

}  // namespace

std::unique_ptr<ImageSource> openGif(EncodedBytes bytes, std::optional<Size> box) {
  GifLayout layout;
  if (!scanGif(*bytes, layout)) return nullptr;
  const int width = layout.canvasWidth;
  const int height = layout.canvasHeight;
  // A screen no decode could ever hold is not opened at all.
  if (width <= 0 || height <= 0 || static_cast<std::uint64_t>(width) > kMaxSide ||
      static_cast<std::uint64_t>(height) > kMaxSide)
    return nullptr;
  const PixelSize output = outputSize(width, height, box);
  const auto w = static_cast<std::uint64_t>(width);
  const auto h = static_cast<std::uint64_t>(height);
  // The file; the frames kept; the canvas and, when a frame asks for one, its "previous" copy;
  // the rows of indices decoded at a time. Every frame's whole rectangle decoded, also where it
  // reaches past the canvas; the canvas gone over for each frame, and twice more for each
  // frame that saves it and has it restored.
  DecodeCost cost(bytes->size(), kGifRate, layout.dataEnd);
  cost.keepFrames(static_cast<std::uint64_t>(output.width), static_cast<std::uint64_t>(output.height),
                  layout.frames.size());
  cost.hold(w, h);
  std::uint64_t restoring = 0;
  std::uint64_t widest = 0;
  for (const auto& frame : layout.frames) {
    if (frame.disposal == 3) ++restoring;
    widest = std::max(widest, static_cast<std::uint64_t>(frame.width));
    cost.decode(static_cast<std::uint64_t>(frame.width), static_cast<std::uint64_t>(frame.height));
  }
  if (restoring) cost.hold(w, h);
  cost.passes(w, h, layout.frames.size() + 2 * restoring);
  cost.holdBytes(widest + kBatchPixels);
  return std::make_unique<GifImageSource>(std::move(bytes), std::move(layout), output, cost.fits());
}

}  // namespace pellowynd::image
