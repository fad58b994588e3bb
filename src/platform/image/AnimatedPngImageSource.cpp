#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/image/Codecs.h"
#include "platform/image/DecodeBudget.h"
#include "platform/image/SequentialImageSource.h"

namespace pellowynd::image {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t bigEndian(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

struct Chunk {
  std::string_view type;
  const std::uint8_t* data;
  std::uint32_t length;
  std::size_t offset;  // of the whole chunk, length field included
};

// One frame of the animation: its rectangle, how it is drawn and the compressed data pieces
// (IDAT payloads, or fdAT payloads without their sequence number).
struct ApngFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint8_t dispose = 0;  // 0 none, 1 clear to transparent, 2 restore the previous canvas
  std::uint8_t blend = 0;    // 0 replace, 1 draw over
  std::vector<std::pair<const std::uint8_t*, std::uint32_t>> data;
};

struct ApngLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> header;  // IHDR payload
  std::vector<Chunk> shared;         // chunks before the image data every frame needs (PLTE, tRNS, colour)
  std::vector<ApngFrame> frames;
};

// Reads the animation chunks. False when the file is no well-formed animation; the caller
// then shows the plain PNG image, as viewers without animation support do.
bool scanApng(const std::vector<std::uint8_t>& bytes, ApngLayout& layout) {
  std::size_t pos = sizeof kSignature;
  bool sawAnimationControl = false;
  bool sawImageData = false;
  std::uint32_t declaredFrames = 0;
  ApngFrame* current = nullptr;
  while (pos + 12 <= bytes.size()) {
    const std::uint32_t length = bigEndian(&bytes[pos]);
    if (length > bytes.size() - pos - 12) return false;
    const Chunk chunk{std::string_view(reinterpret_cast<const char*>(&bytes[pos + 4]), 4), &bytes[pos + 8],
                      length, pos};
    pos += 12 + static_cast<std::size_t>(length);
    if (chunk.type == "IHDR") {
      // Frames are checked against the canvas as they come; a second header would resize it
      // under them.
      if (length != 13 || !layout.header.empty()) return false;
      layout.header.assign(chunk.data, chunk.data + length);
      layout.width = bigEndian(chunk.data);
      layout.height = bigEndian(chunk.data + 4);
    } else if (chunk.type == "acTL") {
      if (length != 8 || sawImageData) return false;
      sawAnimationControl = true;
      declaredFrames = bigEndian(chunk.data);
    } else if (chunk.type == "fcTL") {
      if (length != 26) return false;
      ApngFrame frame;
      frame.width = bigEndian(chunk.data + 4);
      frame.height = bigEndian(chunk.data + 8);
      frame.left = bigEndian(chunk.data + 12);
      frame.top = bigEndian(chunk.data + 16);
      frame.dispose = chunk.data[24];
      frame.blend = chunk.data[25];
      if (frame.width == 0 || frame.height == 0 || frame.dispose > 2 || frame.blend > 1 ||
          frame.left > layout.width || frame.width > layout.width - frame.left || frame.top > layout.height ||
          frame.height > layout.height - frame.top) {
        return false;
      }
      // The first frame is the default image: it must cover the canvas.
      if (!sawImageData && (frame.left != 0 || frame.top != 0 || frame.width != layout.width ||
                            frame.height != layout.height)) {
        return false;
      }
      if (layout.frames.size() >= kMaxFrames) return false;
      layout.frames.push_back(std::move(frame));
      current = &layout.frames.back();
    } else if (chunk.type == "IDAT") {
      sawImageData = true;
      // Image data before any frame control is a default image outside the animation.
      if (current && layout.frames.size() == 1) current->data.emplace_back(chunk.data, length);
    } else if (chunk.type == "fdAT") {
      if (length < 4 || !current || !sawImageData) return false;
      current->data.emplace_back(chunk.data + 4, length - 4);
    } else if (chunk.type == "IEND") {
      break;
    } else if (!sawImageData && chunk.type != "IDAT") {
      layout.shared.push_back(chunk);
    }
  }
  if (!sawAnimationControl || layout.frames.empty() || layout.frames.size() != declaredFrames) return false;
  return std::all_of(layout.frames.begin(), layout.frames.end(),
                     [](const ApngFrame& f) { return !f.data.empty(); });
}

void appendChunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data,
                 std::uint32_t length) {
  appendBigEndian(out, length);
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (length) out.insert(out.end(), data, data + length);
  const auto crc = crc32(0, out.data() + start, static_cast<uInt>(4 + length));
  appendBigEndian(out, static_cast<std::uint32_t>(crc));
}

class AnimatedPngImageSource final : public SequentialImageSource {
 public:
  AnimatedPngImageSource(EncodedBytes bytes, ApngLayout layout, PixelSize output, bool withinBudget)
      : SequentialImageSource(static_cast<int>(layout.width), static_cast<int>(layout.height),
                              layout.frames.size(), output, withinBudget),
        bytes_(std::move(bytes)),
        layout_(std::move(layout)) {}

  // Animated PNG delays are not among the values an image library reports; every frame plays
  // for the default duration.
  std::optional<ImageFrameProperties> frameProperties(std::size_t index) const override {
    if (index >= layout_.frames.size()) return std::nullopt;
    const ApngFrame& frame = layout_.frames[index];
    return frameRectProperties(frame.left, frame.top, frame.width, frame.height);
  }

 private:
  // The frame as a PNG file of its own: the header with the frame's size, the shared chunks,
  // its data as IDAT.
  std::vector<std::uint8_t> frameStream(const ApngFrame& frame) const {
    std::vector<std::uint8_t> out(std::begin(kSignature), std::end(kSignature));
    std::vector<std::uint8_t> header = layout_.header;
    for (int i = 0; i < 4; ++i) {
      header[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(frame.width >> (24 - 8 * i));
      header[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(frame.height >> (24 - 8 * i));
    }
    appendChunk(out, "IHDR", header.data(), 13);
    for (const Chunk& chunk : layout_.shared) {
      const std::uint8_t* start = bytes_->data() + chunk.offset;
      out.insert(out.end(), start, start + 12 + chunk.length);
    }
    for (const auto& [data, length] : frame.data) appendChunk(out, "IDAT", data, length);
    appendChunk(out, "IEND", nullptr, 0);
    return out;
  }

  void forEachRow(const ApngFrame& frame, auto&& visit) {
    for (std::uint32_t y = 0; y < frame.height; ++y) {
      visit(canvas_.data() + static_cast<std::size_t>(frame.top + y) * layout_.width + frame.left, y);
    }
  }

  bool rewind() override {
    canvas_.assign(static_cast<std::size_t>(layout_.width) * layout_.height, 0);
    return true;
  }

  const std::uint32_t* advance(std::size_t index) override {
    if (index > 0) {
      const ApngFrame& previous = layout_.frames[index - 1];
      if (previous.dispose == 1 || (previous.dispose == 2 && index == 1)) {
        forEachRow(previous,
                   [&](std::uint32_t* row, std::uint32_t) { std::fill(row, row + previous.width, 0u); });
      } else if (previous.dispose == 2) {
        canvas_ = saved_;
      }
    }
    const ApngFrame& frame = layout_.frames[index];
    if (frame.dispose == 2) saved_ = canvas_;
    const auto stream = frameStream(frame);
    const SharedBitmap picture = decodePng(stream.data(), stream.size());
    if (!picture || picture->width != static_cast<int>(frame.width) ||
        picture->height != static_cast<int>(frame.height)) {
      return nullptr;
    }
    forEachRow(frame, [&](std::uint32_t* row, std::uint32_t y) {
      const std::uint32_t* source = picture->pixels.data() + static_cast<std::size_t>(y) * frame.width;
      if (frame.blend == 0) {
        std::copy(source, source + frame.width, row);
        return;
      }
      for (std::uint32_t x = 0; x < frame.width; ++x) row[x] = over(source[x], row[x]);
    });
    return canvas_.data();
  }

  // Premultiplied source-over.
  static std::uint32_t over(std::uint32_t source, std::uint32_t destination) {
    const std::uint32_t alpha = source >> 24;
    if (alpha == 255) return source;
    if (alpha == 0) return destination;
    const std::uint32_t keep = 255 - alpha;
    std::uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const std::uint32_t channel =
          ((source >> shift) & 0xFF) + (((destination >> shift) & 0xFF) * keep + 127) / 255;
      result |= std::min(channel, 255u) << shift;
    }
    return result;
  }

  EncodedBytes bytes_;
  ApngLayout layout_;
  std::vector<std::uint32_t> canvas_;
  std::vector<std::uint32_t> saved_;
};

}  // namespace

std::unique_ptr<ImageSource> openAnimatedPng(EncodedBytes& bytes, std::optional<Size> box) {
  ApngLayout layout;
  if (!scanApng(*bytes, layout)) return nullptr;
  if (layout.width == 0 || layout.height == 0 || layout.width > kMaxSide || layout.height > kMaxSide)
    return nullptr;
  const PixelSize output = outputSize(static_cast<int>(layout.width), static_cast<int>(layout.height), box);
  // The file; the frames kept; the canvas and, when a frame asks for one, its "previous" copy;
  // the largest frame's own picture while it is drawn, and its stream rebuilt as a PNG of its
  // own (twice, when libpng is handed a tagged copy). Every frame decoded and drawn; the canvas
  // gone over for each frame, and twice more for each frame that saves it and has it restored.
  DecodeCost cost(bytes->size(), layout.header[8] == 16 ? kAnimatedPng16Rate : kAnimatedPngRate);
  cost.keepFrames(static_cast<std::uint64_t>(output.width), static_cast<std::uint64_t>(output.height),
                  layout.frames.size());
  cost.hold(layout.width, layout.height);
  std::uint64_t restoring = 0;
  std::uint64_t largest = 0;
  std::uint64_t largestStream = 0;
  std::uint64_t shared = layout.header.size() + 64;
  for (const Chunk& chunk : layout.shared) shared += 12 + std::uint64_t{chunk.length};
  for (const auto& frame : layout.frames) {
    if (frame.dispose == 2) ++restoring;
    largest = std::max(largest, std::uint64_t{frame.width} * frame.height);
    std::uint64_t stream = shared;
    for (const auto& piece : frame.data) stream += 12 + std::uint64_t{piece.second};
    largestStream = std::max(largestStream, stream);
    cost.decode(frame.width, frame.height);
  }
  if (restoring) cost.hold(layout.width, layout.height);
  cost.passes(layout.width, layout.height, layout.frames.size() + 2 * restoring);
  cost.holdBytes(largest * 4).holdBytes(2 * largestStream);
  return std::make_unique<AnimatedPngImageSource>(std::move(bytes), std::move(layout), output, cost.fits());
}

}  // namespace pellowynd::image
