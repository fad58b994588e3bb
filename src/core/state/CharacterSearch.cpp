/*
 * Folds text for the library search and looks for a folded query inside folded record texts.
 * Matching is a plain byte search, so both sides must have gone through the same fold.
 */
#include "core/state/CharacterSearch.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace pellowynd {

std::string foldedForSearch(std::string_view text) {
  auto unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getDefault());
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  // Decomposition splits é into e and a separate accent, which the loop below can drop. If ICU
  // fails here, the lower-cased text goes on and precomposed letters keep their accents.
  if (U_SUCCESS(status)) {
    const icu::UnicodeString decomposed = nfd->normalize(unicode, status);
    if (U_SUCCESS(status)) unicode = decomposed;
  }
  icu::UnicodeString stripped;
  for (int32_t i = 0; i < unicode.length();) {
    const UChar32 c = unicode.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
    i += U16_LENGTH(c);
  }
  std::string result;
  stripped.toUTF8String(result);
  return result;
}

bool matchesCharacterSearch(const FoldedCharacterTexts& record, std::string_view foldedQuery) {
  if (foldedQuery.empty()) return true;
  return record.displayName.find(foldedQuery) != std::string::npos ||
         record.series.find(foldedQuery) != std::string::npos;
}

}  // namespace pellowynd
