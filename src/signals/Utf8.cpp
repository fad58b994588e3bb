/*
 * Converts between UTF-8 bytes and Unicode scalar values and repairs malformed text. decode and
 * append handle one character each, and decode leaves advancing the position to its caller.
 * toValid does not use them: it checks byte ranges itself, because it must know how far a broken
 * sequence reaches, where decode only answers 0.
 */
#include "signals/Utf8.h"

namespace pellowynd::utf8 {

std::size_t decode(const unsigned char* s, std::size_t pos, std::size_t size, char32_t& out) {
  // The caller must keep pos below size, since this byte is read without a check.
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
  // Compares with the bytes left, so a sequence cut off by the end is refused before its missing
  // bytes are read.
  if (size - pos < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((s[pos + i] & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
    // sign.
    value = (value << 6) | (s[pos + i] & 0x3F);
  }
  // The minimum catches overlong forms: C0 80 decodes to 0, below 0x80. out is written only after
  // this test, so a failure leaves it untouched.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  out = value;
  return length;
}

// Picks the shortest form by value and does not check for surrogates or values above U+10FFFF.
// U+00E9 gives C3 A9: 0xC0 | 3, then 0x80 | 0x29.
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
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // The ranges of well-formed UTF-8 (Unicode table 3-7): the second byte's range depends on
    // the lead byte, which rules out overlong forms, surrogates and values above U+10FFFF.
    int needed = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
    } else if (lead == 0xE0) {
      needed = 2;
      low = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
      needed = 2;
    } else if (lead == 0xED) {
      needed = 2;
      high = 0x9F;
    } else if (lead == 0xF0) {
      needed = 3;
      low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
      needed = 3;
    } else if (lead == 0xF4) {
      needed = 3;
      high = 0x8F;
    } else {
      out.append(replacement);
      ++i;
      continue;
    }
    std::size_t next = i + 1;
    int taken = 0;
    while (taken < needed && next < bytes.size()) {
      const auto byte = static_cast<unsigned char>(bytes[next]);
      // For ED A0 80 the second byte exceeds 9F, so only ED is consumed; A0 and 80 then fail as
      // lead bytes, giving three replacements in all.
      if (byte < low || byte > high) break;
      low = 0x80;
      high = 0xBF;
      ++next;
      ++taken;
    }
    if (taken == needed) {
      out.append(bytes.substr(i, next - i));
    } else {
      out.append(replacement);
    }
    // At least the lead byte has been passed, so the loop always advances; F0 9F 98 at the end of
    // the text is skipped whole for one replacement.
    i = next;
  }
  return out;
}

}  // namespace pellowynd::utf8
