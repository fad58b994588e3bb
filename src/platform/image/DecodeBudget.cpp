/*
 * Holds the per-thread decode counters and the box filter that shrinks a decoded picture. The
 * filter splits the source into one cell of whole pixels per output pixel, adds up each channel
 * over a cell and divides by the cell's pixel count. It works through one output row at a time,
 * reusing a single row of sums.
 */
#include "platform/image/DecodeBudget.h"

#include <vector>

namespace pellowynd::image {

// Each thread's counters start at zero and nothing here resets them, so compare two readings taken
// on the thread that decodes.
DecodeCounters& decodeCounters() {
  thread_local DecodeCounters counters;
  return counters;
}

// `source` must hold width × height pixels with no padding between rows.
SharedBitmap scaledDown(const std::uint32_t* source, int width, int height, PixelSize output) {
  auto bitmap = newBitmapWithinBudget(static_cast<std::uint64_t>(output.width),
                                      static_cast<std::uint64_t>(output.height));
  // Refusing to enlarge gives every cell at least one source pixel in each direction, so the count
  // divided by below is never zero.
  if (!bitmap || output.width > width || output.height > height) return nullptr;
  // Cell ox covers columns from its own start up to the next one. Ten columns shrunk to four start
  // at 0, 2, 5 and 7 and end at 10, so none is skipped or counted twice.
  std::vector<int> columnStart(static_cast<std::size_t>(output.width) + 1);
  for (int x = 0; x <= output.width; ++x)
    columnStart[static_cast<std::size_t>(x)] =
        static_cast<int>(static_cast<std::int64_t>(x) * width / output.width);
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(output.width) * 4);
  std::uint32_t* out = bitmap->pixels.data();
  for (int oy = 0; oy < output.height; ++oy) {
    const int y0 = static_cast<int>(static_cast<std::int64_t>(oy) * height / output.height);
    const int y1 = static_cast<int>(static_cast<std::int64_t>(oy + 1) * height / output.height);
    std::fill(sums.begin(), sums.end(), 0u);
    // A cell is at most 16384 × 16384 / 2 pixels of 255 per channel only when scaling to one
    // pixel; sums are taken per row and folded into doubles below when cells are that large.
    std::vector<double> wide;
    // width / output.width + 1 is an upper bound on a cell's width. Up to 2^23 pixels of 255 add
    // up to 2,139,095,040, which still fits the 32-bit sums.
    const bool large = static_cast<std::int64_t>(y1 - y0) * (width / output.width + 1) > (1 << 23);
    if (large) wide.assign(sums.size(), 0.0);
    for (int y = y0; y < y1; ++y) {
      const std::uint32_t* row = source + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
      for (int ox = 0; ox < output.width; ++ox) {
        std::uint32_t* cell = &sums[static_cast<std::size_t>(ox) * 4];
        for (int x = columnStart[static_cast<std::size_t>(ox)];
             x < columnStart[static_cast<std::size_t>(ox) + 1]; ++x) {
          const std::uint32_t pixel = row[x];
          cell[0] += pixel & 0xFF;
          cell[1] += (pixel >> 8) & 0xFF;
          cell[2] += (pixel >> 16) & 0xFF;
          cell[3] += pixel >> 24;
        }
      }
      if (large) {
        for (std::size_t i = 0; i < sums.size(); ++i) wide[i] += sums[i];
        std::fill(sums.begin(), sums.end(), 0u);
      }
    }
    for (int ox = 0; ox < output.width; ++ox) {
      const double count = static_cast<double>(y1 - y0) * (columnStart[static_cast<std::size_t>(ox) + 1] -
                                                           columnStart[static_cast<std::size_t>(ox)]);
      std::uint32_t pixel = 0;
      for (int c = 0; c < 4; ++c) {
        const std::size_t at = static_cast<std::size_t>(ox) * 4 + static_cast<std::size_t>(c);
        const double sum = large ? wide[at] : sums[at];
        // Adding 0.5 rounds to nearest: a sum of 7 over 2 pixels gives 4. A mean is at most 255,
        // so no channel spills into the next.
        pixel |= static_cast<std::uint32_t>(sum / count + 0.5) << (8 * c);
      }
      *out++ = pixel;
    }
  }
  return bitmap;
}

}  // namespace pellowynd::image
