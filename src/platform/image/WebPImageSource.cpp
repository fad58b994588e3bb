#include <webp/decode.h>
#include <webp/demux.h>

#include <bit>
#include <cstring>

#include "platform/image/Codecs.h"
#include "platform/image/DecodeBudget.h"

namespace pellowynd::image {
namespace {

// Premultiplied, in the byte order that makes each pixel a native 0xAARRGGBB word.
constexpr WEBP_CSP_MODE kNativePremultipliedArgb = std::endian::native == std::endian::little ? MODE_bgrA : MODE_Argb;

struct WebPLayout {
  int canvasWidth = 0;
  int canvasHeight = 0;
  bool animated = false;
  std::vector<int> durations;  // milliseconds, one per frame
};

class WebPImageSource final : public ImageSource {
 public:
  WebPImageSource(EncodedBytes bytes, WebPLayout layout) : bytes_(std::move(bytes)), layout_(std::move(layout)) {}
  ~WebPImageSource() override {
    if (decoder_) WebPAnimDecoderDelete(decoder_);
  }

  std::size_t frameCount() const override { return layout_.durations.size(); }

  std::optional<ImageFrameProperties> frameProperties(std::size_t index) const override {
    if (index >= layout_.durations.size()) return std::nullopt;
    ImageFrameProperties properties;
    properties.pixelWidth = layout_.canvasWidth;
    properties.pixelHeight = layout_.canvasHeight;
    properties.hasWebP = true;
    if (layout_.animated) {
      const double seconds = layout_.durations[index] / 1000.0;
      properties.webpUnclampedDelay = seconds;
      properties.webpDelay = clampedFrameDelay(seconds);
    }
    return properties;
  }

  SharedBitmap decodeFrame(std::size_t index) override {
    if (index >= layout_.durations.size()) return nullptr;
    if (last_ && lastIndex_ == index) return last_;
    if (!decoder_ && !openDecoder()) return nullptr;
    if (index < nextFrame_) {
      WebPAnimDecoderReset(decoder_);
      nextFrame_ = 0;
    }
    std::uint8_t* pixels = nullptr;
    while (nextFrame_ <= index) {
      int timestamp = 0;
      if (!WebPAnimDecoderHasMoreFrames(decoder_) || !WebPAnimDecoderGetNext(decoder_, &pixels, &timestamp)) {
        WebPAnimDecoderReset(decoder_);
        nextFrame_ = 0;
        return nullptr;
      }
      ++nextFrame_;
    }
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = layout_.canvasWidth;
    bitmap->height = layout_.canvasHeight;
    bitmap->pixels.resize(static_cast<std::size_t>(layout_.canvasWidth) * static_cast<std::size_t>(layout_.canvasHeight));
    std::memcpy(bitmap->pixels.data(), pixels, bitmap->pixels.size() * sizeof(std::uint32_t));
    last_ = std::move(bitmap);
    lastIndex_ = index;
    return last_;
  }

 private:
  bool openDecoder() {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return false;
    options.color_mode = kNativePremultipliedArgb;
    options.use_threads = 0;
    const WebPData data{bytes_->data(), bytes_->size()};
    decoder_ = WebPAnimDecoderNew(&data, &options);
    nextFrame_ = 0;
    return decoder_ != nullptr;
  }

  EncodedBytes bytes_;
  WebPLayout layout_;
  WebPAnimDecoder* decoder_ = nullptr;
  std::size_t nextFrame_ = 0;
  SharedBitmap last_;
  std::size_t lastIndex_ = 0;
};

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
    layout.durations.reserve(count);
    WebPIterator frame;
    if (WebPDemuxGetFrame(demux, 1, &frame)) {
      do {
        layout.durations.push_back(frame.duration);
      } while (WebPDemuxNextFrame(&frame));
      WebPDemuxReleaseIterator(&frame);
    }
  }
  WebPDemuxDelete(demux);
  if (!fits || layout.durations.empty()) return nullptr;
  return std::make_unique<WebPImageSource>(std::move(bytes), std::move(layout));
}

}  // namespace pellowynd::image
