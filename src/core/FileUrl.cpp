#include "core/FileUrl.h"

#include <cctype>
#include <string_view>

namespace pellowynd {
namespace {

bool isAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

// The -1 for a character that is no hex digit is what isValidUrlText tests for.
int hexValue(char c) {
  if (isAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isUnreserved(char c) {
  return isAsciiAlpha(c) || isAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelimiter(char c) {
  return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Characters a path segment may hold unescaped, plus the separator.
bool isPathCharacter(char c) {
  return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@' || c == '/';
}

bool isUrlCharacter(char c) {
  return isUnreserved(c) || isSubDelimiter(c) ||
         std::string_view(":/?#[]@").find(c) != std::string_view::npos;
}

}  // namespace

bool isValidUrlText(std::string_view text) {
  if (text.empty()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // The length test comes first so that no character past the end is read: in "a%4", i is 1
      // and i + 2 equals the size 3, so the text is refused.
      if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) return false;
      i += 2;
    } else if (!isUrlCharacter(c)) {
      return false;
    }
  }
  // A colon before the first "/", "?" or "#" ends a scheme, which must be well formed.
  const std::size_t colon = text.find(':');
  const std::size_t delimiter = text.find_first_of("/?#");
  // In "a/b:c" the colon comes after the slash and belongs to the path, so no scheme is checked.
  // ":x" and "1a:b" are refused.
  if (colon != std::string_view::npos && (delimiter == std::string_view::npos || colon < delimiter)) {
    if (colon == 0 || !isAsciiAlpha(text[0])) return false;
    for (char c : text.substr(1, colon - 1)) {
      if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
  }
  return true;
}

std::string fileUrlText(const std::filesystem::path& absolutePath) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char c : absolutePath.string()) {
    if (isPathCharacter(c)) {
      url += c;
    } else {
      // Where char is signed, a byte above 0x7F would be negative and index outside the digits. As
      // unsigned, 0xC3 becomes "%C3".
      const auto byte = static_cast<unsigned char>(c);
      url += '%';
      url += hex[byte >> 4];
      url += hex[byte & 0xF];
    }
  }
  return url;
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
  // The query and fragment are cut off before decoding, so an escaped "%3F" stays in the path as a
  // question mark.
  encoded = encoded.substr(0, encoded.find_first_of("?#"));
  std::string path;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%') {
      const char byte = static_cast<char>(hexValue(encoded[i + 1]) * 16 + hexValue(encoded[i + 2]));
      // A zero byte would end the path early in system calls that take C strings.
      if (byte == '\0') return std::nullopt;
      path += byte;
      i += 2;
    } else {
      path += encoded[i];
    }
  }
  return std::filesystem::path(path);
}

}  // namespace pellowynd
