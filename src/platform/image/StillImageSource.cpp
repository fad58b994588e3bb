/*
 * Serves a file that holds a single picture. The factory at the end stores the encoded bytes, the
 * size its caller states, the output size and a decoder function; nothing is decoded until
 * decodeFrame runs. No bitmap is kept, so each successful request decodes again, while
 * frameProperties answers from the stored fields alone.
 */
#include <new>

#include "platform/image/Codecs.h"

namespace pellowynd::image {
namespace {

// A file of one picture and no timing: PNG, JPEG and still WebP.
class StillImageSource final : public ImageSource, public BudgetedSource {
 public:
  bool withinBudget() const override { return withinBudget_; }
  StillImageSource(EncodedBytes bytes, int width, int height, PixelSize output, StillDecoder decoder,
                   bool withinBudget, StillKind kind)
      : bytes_(std::move(bytes)),
        width_(width),
        height_(height),
        output_(output),
        decoder_(decoder),
        withinBudget_(withinBudget),
        kind_(kind) {}

  std::size_t frameCount() const override { return 1; }

  std::optional<ImageFrameProperties> frameProperties(std::size_t index) const override {
    if (index != 0) return std::nullopt;
    ImageFrameProperties properties;
    properties.pixelWidth = width_;
    properties.pixelHeight = height_;
    properties.hasWebP = kind_ == StillKind::webp;
    return properties;
  }

  SharedBitmap decodeFrame(std::size_t index) override {
    // Beyond the budget the decoder is never run, though frameProperties still reports the
    // picture.
    if (index != 0 || !withinBudget_) return nullptr;
    try {
      auto bitmap = decoder_(*bytes_);
      // The size must match what frameProperties reports. scaledDown is also told to expect width_
      // by height_ pixels, so a smaller bitmap would be read past its end.
      if (!bitmap || bitmap->width != width_ || bitmap->height != height_) return nullptr;
      if (output_ == PixelSize{width_, height_}) return bitmap;
      return scaledDown(bitmap->pixels.data(), width_, height_, output_);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

 private:
  EncodedBytes bytes_;
  int width_;
  int height_;
  PixelSize output_;
  StillDecoder decoder_;
  bool withinBudget_;
  StillKind kind_;
};

}  // namespace

std::unique_ptr<ImageSource> makeStillImageSource(EncodedBytes bytes, int width, int height, PixelSize output,
                                                  StillDecoder decoder, bool withinBudget, StillKind kind) {
  return std::make_unique<StillImageSource>(std::move(bytes), width, height, output, decoder, withinBudget, kind);
}

}  // namespace pellowynd::image
