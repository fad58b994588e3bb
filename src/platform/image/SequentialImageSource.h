#pragma once

#include <cstring>
#include <new>

#include "core/images/ImageSource.h"
#include "platform/image/DecodeBudget.h"

namespace pellowynd::image {

// An animation decoded front to back onto one canvas: each frame is the canvas after drawing
// it. Asking for the same frame again gives the same bitmap; asking for an earlier one starts
// again from the first frame. A frame that fails, also for want of memory, leaves the source
// ready to start again. Frames are handed out at the output size, scaled down from the canvas
// when that is smaller. A source beyond the decode budget reports its frames and decodes none.
class SequentialImageSource : public ImageSource, public BudgetedSource {
 public:
  std::size_t frameCount() const final { return frameCount_; }
  bool withinBudget() const final { return withinBudget_; }

  SharedBitmap decodeFrame(std::size_t index) final {
    if (index >= frameCount_ || !withinBudget_) return nullptr;
    if (last_ && lastIndex_ == index) return last_;
    last_.reset();
    try {
      return decodeInOrder(index);
    } catch (const std::bad_alloc&) {
      started_ = false;
      return nullptr;
    }
  }

 protected:
  SequentialImageSource(int width, int height, std::size_t frameCount, PixelSize output, bool withinBudget)
      : width_(width), height_(height), frameCount_(frameCount), output_(output), withinBudget_(withinBudget) {}

  // Goes back to before the first frame, with a clear canvas.
  virtual bool rewind() = 0;
  // Draws frame `index` (always the one after the last drawn) and returns the canvas, or null.
  virtual const std::uint32_t* advance(std::size_t index) = 0;

  // What every frame reports: the canvas size, since every frame is a whole canvas.
  ImageFrameProperties canvasProperties() const {
    ImageFrameProperties properties;
    properties.pixelWidth = width_;
    properties.pixelHeight = height_;
    return properties;
  }

  // The canvas properties plus the frame's own rectangle as the file stores it.
  ImageFrameProperties frameRectProperties(std::int64_t left, std::int64_t top, std::int64_t width,
                                           std::int64_t height) const {
    ImageFrameProperties properties = canvasProperties();
    properties.frameLeft = left;
    properties.frameTop = top;
    properties.frameWidth = width;
    properties.frameHeight = height;
    return properties;
  }

  const int width_;
  const int height_;

 private:
  SharedBitmap decodeInOrder(std::size_t index) {
    if (!started_ || index < nextFrame_) {
      if (!rewind()) return nullptr;
      started_ = true;
      nextFrame_ = 0;
    }
    const std::uint32_t* pixels = nullptr;
    while (nextFrame_ <= index) {
      pixels = advance(nextFrame_);
      if (!pixels) {
        started_ = false;
        return nullptr;
      }
      ++nextFrame_;
    }
    if (output_ == PixelSize{width_, height_}) {
      auto bitmap = std::make_shared<Bitmap>();
      bitmap->width = width_;
      bitmap->height = height_;
      bitmap->pixels.assign(pixels,
                            pixels + static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
      last_ = std::move(bitmap);
    } else {
      last_ = scaledDown(pixels, width_, height_, output_);
      if (!last_) return nullptr;
    }
    lastIndex_ = index;
    return last_;
  }

  const std::size_t frameCount_;
  const PixelSize output_;
  const bool withinBudget_;
  bool started_ = false;
  std::size_t nextFrame_ = 0;
  SharedBitmap last_;
  std::size_t lastIndex_ = 0;
};

}  // namespace pellowynd::image
