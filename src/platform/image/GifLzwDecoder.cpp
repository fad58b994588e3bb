/*
 * Rebuilds palette indices from LZW codes, storing each table string as a prefix code plus one
 * last index. start() must succeed before read(), which takes codes from nextCode(), grows the
 * table and writes strings back to front. Bit buffer, table and leftover string persist between
 * reads, so each read continues where the previous one stopped.
 */
#include "platform/image/GifLzwDecoder.h"

#include <algorithm>
#include <cstring>

namespace pellowynd::image {

// Keeps a pointer into `bytes`, not a copy, so the vector must stay alive and unchanged until the
// last read().
bool GifLzwDecoder::start(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  if (offset >= bytes.size()) return false;
  minimumSize_ = bytes[offset];
  // Eight bits is the most a palette index has; one is tolerated as some encoders write it.
  if (minimumSize_ < 1 || minimumSize_ > 8) return false;
  data_ = bytes.data();
  size_ = bytes.size();
  position_ = offset + 1;
  // An empty block makes the first nextCode() read a length byte.
  blockEnd_ = position_;
  ended_ = false;
  bits_ = 0;
  bitCount_ = 0;
  clear_ = 1 << minimumSize_;
  for (int code = 0; code < clear_; ++code) {
    prefix_[code] = kNoPrefix;
    suffix_[code] = static_cast<std::uint8_t>(code);
    first_[code] = static_cast<std::uint8_t>(code);
    length_[code] = 1;
  }
  resetTable();
  pendingStart_ = pendingEnd_ = 0;
  return true;
}

// Lowering next_ is enough to drop the old strings: read() refuses codes beyond it, and the
// single-index entries below clear_ are never overwritten.
void GifLzwDecoder::resetTable() {
  codeSize_ = minimumSize_ + 1;
  codeMask_ = (1 << codeSize_) - 1;
  next_ = clear_ + 2;
  previous_ = -1;
}

int GifLzwDecoder::nextCode() {
  while (bitCount_ < codeSize_) {
    if (position_ == blockEnd_) {
      // A new sub-block: its length byte, 0 for the end of the data.
      if (ended_ || position_ >= size_ || data_[position_] == 0) {
        ended_ = true;
        return -1;
      }
      blockEnd_ = position_ + 1 + data_[position_];
      ++position_;
      // A block cut short by the end of the data still yields the bytes it has.
      if (blockEnd_ > size_) blockEnd_ = size_;
      if (position_ == blockEnd_) {
        ended_ = true;
        return -1;
      }
    }
    // Codes are packed low bits first, so new bytes go above the unused bits.
    bits_ |= std::uint32_t{data_[position_++]} << bitCount_;
    bitCount_ += 8;
  }
  const int code = static_cast<int>(bits_ & static_cast<std::uint32_t>(codeMask_));
  bits_ >>= codeSize_;
  bitCount_ -= codeSize_;
  return code;
}

bool GifLzwDecoder::read(std::uint8_t* out, std::size_t count) {
  std::uint8_t* const end = out + count;
  if (pendingStart_ < pendingEnd_) {
    const auto take =
        static_cast<int>(std::min<std::size_t>(count, static_cast<std::size_t>(pendingEnd_ - pendingStart_)));
    std::memcpy(out, pending_ + pendingStart_, static_cast<std::size_t>(take));
    pendingStart_ += take;
    out += take;
  }
  while (out < end) {
    const int code = nextCode();
    if (code < 0 || code == clear_ + 1) return false;  // the data ends before the picture
    if (code == clear_) {
      resetTable();
      continue;
    }
    if (previous_ < 0) {
      if (code > clear_) return false;  // only a literal may follow a clear code
    } else if (code < next_) {
      // A full table stays in use, unchanged, until a clear code.
      if (next_ < kMaxCodes) {
        prefix_[next_] = static_cast<std::uint16_t>(previous_);
        suffix_[next_] = first_[code];
        first_[next_] = first_[previous_];
        length_[next_] = static_cast<std::uint16_t>(length_[previous_] + 1);
        ++next_;
      }
    } else if (code == next_ && next_ < kMaxCodes) {
      // The string being defined: the previous one and its own first index.
      prefix_[next_] = static_cast<std::uint16_t>(previous_);
      // With minimum size 2, codes 4, 1, 6 reach this: 6 is still undefined, so it becomes 1, 1.
      suffix_[next_] = first_[previous_];
      first_[next_] = first_[previous_];
      length_[next_] = static_cast<std::uint16_t>(length_[previous_] + 1);
      ++next_;
    } else {
      return false;  // a code beyond the table
    }
    // With minimum size 2, codes grow from 3 to 4 bits once entry 7 is added and next_ is 8.
    if (next_ > codeMask_ && codeSize_ < 12) {
      ++codeSize_;
      codeMask_ = (1 << codeSize_) - 1;
    }
    previous_ = code;
    const int length = length_[code];
    if (length <= end - out) {
      writeString(code, out + length);
      out += length;
    } else {
      // A string of 5 with room for 2 leaves pending_[2, 5) for the next call.
      writeString(code, pending_ + length);
      const auto take = static_cast<int>(end - out);
      std::memcpy(out, pending_, static_cast<std::size_t>(take));
      pendingStart_ = take;
      pendingEnd_ = length;
      out = end;
    }
  }
  return true;
}

}  // namespace pellowynd::image
