/*
 * Checks URL texts and converts between absolute paths and file URLs. Reading a path validates the
 * whole text first, then peels off scheme, host, and query or fragment before decoding what is
 * left.
 */
#include "core/support/FileUrl.h"

#include <cctype>
#include <string_view>

#include "core/support/Url.h"

namespace pellowynd {
namespace {

bool isUrlCharacter(char c) {
  return isPathSegmentCharacter(c) || std::string_view("/?#[]").find(c) != std::string_view::npos;
}

}  // namespace

bool isValidUrlText(std::string_view text) {
  if (text.empty()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: in "%4" the index i + 2 equals the size, so the
      // escape is refused.
      if (i + 2 >= text.size() || hexDigitValue(text[i + 1]) < 0 || hexDigitValue(text[i + 2]) < 0)
        return false;
      i += 2;
    } else if (!isUrlCharacter(c)) {
      return false;
    }
  }
  // A colon before the first "/", "?" or "#" ends a scheme, which must be well formed.
  const std::size_t colon = text.find(':');
  // In "a:b/c" the colon comes before the slash, so "a" is checked as a scheme; in "a/b:c" it
  // comes later and is ordinary path text.
  const std::size_t delimiter = text.find_first_of("/?#");
  if (colon != std::string_view::npos && (delimiter == std::string_view::npos || colon < delimiter)) {
    if (!isUrlScheme(text.substr(0, colon))) return false;
  }
  return true;
}

std::string fileUrlText(const std::filesystem::path& absolutePath) {
  return "file://" + percentEncodePath(absolutePath.native());
}

std::optional<std::filesystem::path> pathFromFileUrlText(std::string_view text) {
  if (!isValidUrlText(text)) return std::nullopt;
  constexpr std::string_view scheme = "file://";
  if (text.size() < scheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != scheme[i]) return std::nullopt;
  }
  text.remove_prefix(scheme.size());
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = text.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  std::string_view encoded = text.substr(slash);
  // The cut comes before decoding, so an escaped "%3F" stays in the path as a question mark.
  encoded = encoded.substr(0, encoded.find_first_of("?#"));
  // Every escape is well formed here; only an escaped NUL can still refuse the text.
  const auto path = percentDecode(encoded, EscapedNul::refused);
  if (!path) return std::nullopt;
  return std::filesystem::path(*path);
}

}  // namespace pellowynd
