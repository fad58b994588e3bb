#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/images/ImageSource.h"
#include "platform/image/DecodeBudget.h"

namespace pellowynd::image {

// The encoded file, shared by a source and its decoders so that it outlives both.
using EncodedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Each opens one container format from its bytes. Null when the bytes are not that format, are
// damaged before the first frame, or claim a side beyond kMaxSide. A file beyond the decode
// budget opens and reports its frames and their properties, but decodes none: nothing large is
// allocated and no pixel is decoded, and the file fails as an undecodable one does. With a box,
// frames are decoded scaled down to fit it (see outputSize); the budget then counts what is
// kept at that size, besides the working pictures and the work at full size.
std::unique_ptr<ImageSource> openGif(EncodedBytes bytes, std::optional<Size> box);
std::unique_ptr<ImageSource> openWebP(EncodedBytes bytes, std::optional<Size> box);
std::unique_ptr<ImageSource> openPng(EncodedBytes bytes, std::optional<Size> box);
std::unique_ptr<ImageSource> openJpeg(EncodedBytes bytes, std::optional<Size> box);

// An animated PNG; null, leaving `bytes` untouched, when the file holds no well-formed animation.
std::unique_ptr<ImageSource> openAnimatedPng(EncodedBytes& bytes, std::optional<Size> box);

// One complete PNG stream decoded to premultiplied ARGB32, or null.
SharedBitmap decodePng(const std::uint8_t* data, std::size_t size);

// A source of one frame whose pixels come from decoder (null when they cannot be decoded),
// scaled down to `output` when that is smaller; `withinBudget` is what stillFits said, and
// without it the frame is never decoded.
// A still WebP reports the WebP properties (without a delay); PNG and JPEG report none.
using StillDecoder = SharedBitmap (*)(const std::vector<std::uint8_t>& bytes);
enum class StillKind { plain, webp };
std::unique_ptr<ImageSource> makeStillImageSource(EncodedBytes bytes, int width, int height, PixelSize output,
                                                  StillDecoder decoder, bool withinBudget,
                                                  StillKind kind = StillKind::plain);

// Delay values as an image library reports them: the stored value in seconds, and the value
// that browsers play, where anything below 11 ms means 0.1 s.
inline double clampedFrameDelay(double seconds) {
  return seconds < 0.011 ? 0.1 : seconds;
}

}  // namespace pellowynd::image
