/*
 * Trims, lower-cases and composes UTF-8 text with ICU. Trimming moves two byte offsets inward and
 * copies the slice between them, so what remains is byte for byte the input. The other two convert
 * to UTF-16 and back, except for pure ASCII, which takes a short cut.
 */
#include "core/support/TextNormalization.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace pellowynd {

namespace {

// Decodes the code point at `offset`; -1 for a malformed sequence (which never counts as
// white space, so trimming stops there and the bytes stay as they were).
UChar32 codePointAt(std::string_view text, int32_t offset, int32_t& next) {
  UChar32 c = 0;
  next = offset;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), next, static_cast<int32_t>(text.size()), c);
  return c;
}

bool isAscii(std::string_view text) {
  // Where char is signed, bytes from 0x80 up are negative and would pass the test without the
  // cast.
  return std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

}  // namespace

std::string trimmedWhitespace(std::string_view text) {
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = 0;
    const UChar32 c = codePointAt(text, begin, next);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  // The backward scan stops at `begin`, so text of white space alone ends with both offsets equal
  // and gives an empty string.
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::string lowercased(std::string_view text) {
  if (isAscii(text)) {
    std::string result(text);
    for (char& ch : result) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return result;
  }
  auto unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale maps "I" to "i"; a Turkish one would give a dotless letter.
  unicode.toLower(icu::Locale::getRoot());
  std::string result;
  unicode.toUTF8String(result);
  return result;
}

std::string canonicalComposed(std::string_view text) {
  // ASCII is already in NFC. Other text may change length: "e" followed by U+0301 becomes the
  // single U+00E9.
  if (isAscii(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  // An ICU failure hands the text back uncomposed, and the caller is not told.
  if (U_FAILURE(status)) return std::string(text);
  const auto unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  const icu::UnicodeString composed = nfc->normalize(unicode, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string result;
  composed.toUTF8String(result);
  return result;
}

}  // namespace pellowynd
