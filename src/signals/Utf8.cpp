#include "signals/Utf8.h"

namespace pellowynd::utf8 {

std::size_t decode(const unsigned char* s, std::size_t pos, std::size_t size, char32_t& out) {
  const unsigned char c = s[pos];
  if (c < 0x80) {
    out = c;
    return 1;
  }
  std::size_t length;
  char32_t value;
  char32_t minimum;
  if ((c & 0xE0) == 0xC0) {
    length = 2, value = c & 0x1F, minimum = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    length = 3, value = c & 0x0F, minimum = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    length = 4, value = c & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (size - pos < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((s[pos + i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (s[pos + i] & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  out = value;
  return length;
}

void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string toValid(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    char32_t c;
    const std::size_t used = decode(s, pos, bytes.size(), c);
    if (used == 0) {
      append(out, 0xFFFD);
      ++pos;
    } else {
      out.append(bytes.data() + pos, used);
      pos += used;
    }
  }
  return out;
}

}  // namespace pellowynd::utf8
