#include <webp/decode.h>
#include <webp/demux.h>

#include <bit>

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
  WebPImageSource(EncodedBytes bytes, WebPLayout layout)
      : SequentialImageSource(layout.canvasWidth, layout.canvasHeight, layout.frames.size()),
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
  const std::uint32_t* advance(std::size_t) override {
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
  config.output.colorspace = kNativePremultipliedArgb;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = reinterpret_cast<std::uint8_t*>(bitmap->pixels.data());
  config.output.u.RGBA.stride = width * 4;
  config.output.u.RGBA.size = bitmap->pixels.size() * sizeof(std::uint32_t);
  const bool decoded = WebPDecode(bytes.data(), bytes.size(), &config) == VP8_STATUS_OK;
  WebPFreeDecBuffer(&config.output);
  return decoded ? bitmap : nullptr;
}

}  // namespace

std::unique_ptr<ImageSource> openWebP(EncodedBytes bytes) {
  const WebPData data{bytes->data(), bytes->size()};
  WebPDemuxer* demux = WebPDemux(&data);
  if (!demux) return nullptr;
  WebPLayout layout;
  layout.canvasWidth = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
  layout.canvasHeight = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
  layout.animated = (WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) != 0;
  const std::uint32_t count = WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT);
  const bool fits = withinDecodeBudget(static_cast<std::uint64_t>(layout.canvasWidth),
                                       static_cast<std::uint64_t>(layout.canvasHeight), count);
  if (fits) {
    layout.frames.reserve(count);
    WebPIterator frame;
    if (WebPDemuxGetFrame(demux, 1, &frame)) {
      do {
        layout.frames.push_back({frame.x_offset, frame.y_offset, frame.width, frame.height, frame.duration});
      } while (WebPDemuxNextFrame(&frame));
      WebPDemuxReleaseIterator(&frame);
    }
  }
  WebPDemuxDelete(demux);
  if (!fits || layout.frames.empty()) return nullptr;
  if (!layout.animated && layout.frames.size() == 1) {
    return makeStillImageSource(std::move(bytes), layout.canvasWidth, layout.canvasHeight, decodeStillWebP,
                                StillKind::webp);
  }
  return std::make_unique<WebPImageSource>(std::move(bytes), std::move(layout));
}

}  // namespace pellowynd::image
