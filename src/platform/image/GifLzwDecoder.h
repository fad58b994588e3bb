#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pellowynd::image {

// Decodes the LZW raster of one GIF image: the minimum code size byte, then data sub-blocks up
// to the empty one. Pixels are handed out in any number per call; a string of the code table
// that does not fit the caller's count is kept for the next call. Reads only inside `bytes`.
class GifLzwDecoder {
 public:
  // Starts at `offset`, the minimum code size byte. False when that is missing or impossible.
  bool start(const std::vector<std::uint8_t>& bytes, std::size_t offset);
  // Fills out[0, count) with palette indices. False when the data is damaged or ends first.
  bool read(std::uint8_t* out, std::size_t count);

 private:
  static constexpr int kMaxCodes = 4096;

  int nextCode();  // the next code, or -1 when the data has ended
  void resetTable();
  // Writes the string of `code` (length_[code] bytes) ending at end - 1.
  void writeString(int code, std::uint8_t* end) const {
    for (;;) {
      *--end = suffix_[code];
      if (prefix_[code] == kNoPrefix) return;
      code = prefix_[code];
    }
  }

  static constexpr std::uint16_t kNoPrefix = 0xFFFF;

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t position_ = 0;
  std::size_t blockEnd_ = 0;  // the end of the current sub-block
  bool ended_ = false;
  std::uint32_t bits_ = 0;
  int bitCount_ = 0;

  int minimumSize_ = 0;
  int codeSize_ = 0;
  int codeMask_ = 0;
  int clear_ = 0;
  int next_ = 0;
  int previous_ = -1;

  std::uint16_t prefix_[kMaxCodes];
  std::uint16_t length_[kMaxCodes];
  std::uint8_t suffix_[kMaxCodes];
  std::uint8_t first_[kMaxCodes];

  // The rest of a string that did not fit the last call.
  std::uint8_t pending_[kMaxCodes];
  int pendingStart_ = 0;
  int pendingEnd_ = 0;
};

}  // namespace pellowynd::image
