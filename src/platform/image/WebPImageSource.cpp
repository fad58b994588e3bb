#include <webp/decode.h>
#include <webp/demux.h>

#include <bit>
#include <cstring>

#include "platform/image/Codecs.h"
#include "platform/image/DecodeBudget.h"
#include "platform/image/SequentialImageSource.h"

namespace pellowynd::image {
namespace {

// Premultiplied, in the byte order that makes each pixel a native 0xAARRGGBB word.
constexpr WEBP_CSP_MODE kNativePremultipliedArgb =
    std::endian::native == std::endian::little ? MODE_bgrA : MODE_Argb;

struct WebPFrameInfo {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int duration = 0;  // milliseconds
};

struct WebPLayout {
  int canvasWidth = 0;
  int canvasHeight = 0;
  bool animated = false;
  std::vector<WebPFrameInfo> frames;
};

class WebPImageSource final : public SequentialImageSource {
 public:
  WebPImageSource(EncodedBytes bytes, WebPLayout layout, PixelSize output, bool withinBudget)
      : SequentialImageSource(layout.canvasWidth, layout.canvasHeight, layout.frames.size(), output, withinBudget),
        bytes_(std::move(bytes)),
        layout_(std::move(layout)) {}
  ~WebPImageSource() override {
    if (decoder_) WebPAnimDecoderDelete(decoder_);
  }

  std::optional<ImageFrameProperties> frameProperties(std::size_t index) const override {
    if (index >= layout_.frames.size()) return std::nullopt;
    const WebPFrameInfo& frame = layout_.frames[index];
    ImageFrameProperties properties =
        layout_.animated ? frameRectProperties(frame.left, frame.top, frame.width, frame.height)
                         : canvasProperties();
    properties.hasWebP = true;
    if (layout_.animated) {
      const double seconds = frame.duration / 1000.0;
      properties.webpUnclampedDelay = seconds;
      properties.webpDelay = clampedFrameDelay(seconds);
    }
    return properties;
  }

 private:
  bool rewind() override {
    if (decoder_) {
      WebPAnimDecoderReset(decoder_);
      return true;
    }
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return false;
    options.color_mode = kNativePremultipliedArgb;
    options.use_threads = 0;
    const WebPData data{bytes_->data(), bytes_->size()};
    decoder_ = WebPAnimDecoderNew(&data, &options);
    return decoder_ != nullptr;
  }

  // The decoder's own canvas, valid until the next call; it composes frames itself.
  const std::uint32_t* advance(std::size_t index) override {
    const WebPFrameInfo& frame = layout_.frames[index];
    decodeCounters().pixelsDecoded +=
        static_cast<std::uint64_t>(frame.width) * static_cast<std::uint64_t>(frame.height);
    std::uint8_t* pixels = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderHasMoreFrames(decoder_) || !WebPAnimDecoderGetNext(decoder_, &pixels, &timestamp))
      return nullptr;
    return reinterpret_cast<const std::uint32_t*>(pixels);
  }

  EncodedBytes bytes_;
  WebPLayout layout_;
  WebPAnimDecoder* decoder_ = nullptr;
};

// A still picture decoded straight into its bitmap (the animation decoder would hold two
// more canvases of its own).
SharedBitmap decodeStillWebP(const std::vector<std::uint8_t>& bytes) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return nullptr;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &config.input) != VP8_STATUS_OK) return nullptr;
  const int width = config.input.width;
  const int height = config.input.height;
  auto bitmap = newBitmapWithinBudget(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
  if (!bitmap) return nullptr;
  decodeCounters().pixelsDecoded += static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  config.output.colorspace = kNativePremultipliedArgb;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = reinterpret_cast<std::uint8_t*>(bitmap->pixels.data());
  config.output.u.RGBA.stride = width * 4;
  config.output.u.RGBA.size = bitmap->pixels.size() * sizeof(std::uint32_t);
  const bool decoded = WebPDecode(bytes.data(), bytes.size(), &config) == VP8_STATUS_OK;
  WebPFreeDecBuffer(&config.output);
  return decoded ? bitmap : nullptr;
}

// The animation frames of a WebP file, counted from its chunks before libwebp's demuxer makes
// a record of each.
std::uint64_t countAnimationFrames(const std::vector<std::uint8_t>& b) {
  std::uint64_t frames = 0;
  for (std::size_t pos = 12; pos + 8 <= b.size();) {
    const std::uint64_t length =
        b[pos + 4] | (b[pos + 5] << 8) | (b[pos + 6] << 16) | (std::uint64_t{b[pos + 7]} << 24);
    if (std::memcmp(&b[pos], "ANMF", 4) == 0) ++frames;
    pos += 8 + length + (length & 1);
  }
  return frames;
}

}  // namespace

std::unique_ptr<ImageSource> openWebP(EncodedBytes bytes, std::optional<Size> box) {
  if (countAnimationFrames(*bytes) > kMaxWebPFrames) return nullptr;
  const WebPData data{bytes->data(), bytes->size()};
  WebPDemuxer* demux = WebPDemux(&data);
  if (!demux) return nullptr;
  WebPLayout layout;
  layout.canvasWidth = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
  layout.canvasHeight = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
  layout.animated = (WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) != 0;
  // Every frame the demuxer reports is a chunk of the file, so the list is no larger than it.
  WebPIterator frame;
  if (WebPDemuxGetFrame(demux, 1, &frame)) {
    do {
      layout.frames.push_back({frame.x_offset, frame.y_offset, frame.width, frame.height, frame.duration});
    } while (WebPDemuxNextFrame(&frame));
    WebPDemuxReleaseIterator(&frame);
  }
  WebPDemuxDelete(demux);
  const int width = layout.canvasWidth;
  const int height = layout.canvasHeight;
  if (layout.frames.empty() || width <= 0 || height <= 0 || static_cast<std::uint64_t>(width) > kMaxSide ||
      static_cast<std::uint64_t>(height) > kMaxSide)
    return nullptr;
  const PixelSize output = outputSize(width, height, box);
  const auto w = static_cast<std::uint64_t>(width);
  const auto h = static_cast<std::uint64_t>(height);
  if (!layout.animated && layout.frames.size() == 1) {
    // Lossless pictures are decoded into a picture of the codec's own first.
    const bool fits = stillFits(w, h, output, bytes->size(), kWebPRate, w * h * 4);
    return makeStillImageSource(std::move(bytes), width, height, output, decodeStillWebP, fits, StillKind::webp);
  }
  // The file; the frames kept; the animation decoder's two canvases (the picture and the one
  // before, kept for disposal); the largest frame's own pixels while it is decoded. Every frame
  // decoded; the canvas gone over three times for each (the decoder copies it in and out, and
  // it is handed out).
  DecodeCost cost(bytes->size(), kWebPRate);
  cost.keepFrames(static_cast<std::uint64_t>(output.width), static_cast<std::uint64_t>(output.height),
                  layout.frames.size());
  cost.hold(w, h, 2);
  std::uint64_t largest = 0;
  for (const auto& f : layout.frames) {
    const auto fw = static_cast<std::uint64_t>(f.width);
    const auto fh = static_cast<std::uint64_t>(f.height);
    largest = std::max(largest, fw * fh);
    cost.decode(fw, fh);
  }
  cost.holdBytes(largest * 4);
  cost.passes(w, h, 3 * static_cast<std::uint64_t>(layout.frames.size()));
  return std::make_unique<WebPImageSource>(std::move(bytes), std::move(layout), output, cost.fits());
}

}  // namespace pellowynd::image
