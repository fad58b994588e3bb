/*
 * Splits URL text at its delimiters and converts percent escapes in both directions. splitUrl()
 * cuts off scheme, authority and path in that order, each search starting where the last one
 * ended, and splitHostAndPort() can then divide the authority it leaves. Splitting copies nothing,
 * so the source text must outlive the pieces; decoding and encoding return new strings.
 */
#include "core/support/Url.h"

namespace pellowynd {
namespace {

bool isAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

// "%" is not among the kept characters, so text that is already escaped is escaped again: "a b"
// becomes "a%20b", and that becomes "a%2520b".
std::string percentEncoded(std::string_view text, bool keepSlash) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (isPathSegmentCharacter(c) || (keepSlash && c == '/')) {
      out.push_back(c);
    } else {
      // Unsigned, because a negative char shifted right would index outside kDigits.
      const auto byte = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kDigits[byte >> 4]);
      out.push_back(kDigits[byte & 0x0f]);
    }
  }
  return out;
}

}  // namespace

bool isPathSegmentCharacter(char c) {
  return isAsciiAlpha(c) || isAsciiDigit(c) ||
         std::string_view("-._~!$&'()*+,;=:@").find(c) != std::string_view::npos;
}

int hexDigitValue(char c) {
  if (isAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isUrlScheme(std::string_view text) {
  if (text.empty() || !isAsciiAlpha(text.front())) return false;
  for (const char c : text) {
    if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

std::optional<std::string> percentDecode(std::string_view text, EscapedNul nul) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Two digits must follow: "%4" is refused, "%41" gives "A".
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexDigitValue(text[i + 1]);
    const int low = hexDigitValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    if (nul == EscapedNul::refused && high == 0 && low == 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    // Stepping over the digits decodes each escape once: "%2541" gives "%41", not "A".
    i += 2;
  }
  return out;
}

std::string percentEncodePathComponent(std::string_view component) {
  return percentEncoded(component, false);
}

std::string percentEncodePath(std::string_view path) {
  return percentEncoded(path, true);
}

std::optional<UrlParts> splitUrl(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || !isUrlScheme(url.substr(0, colon))) return std::nullopt;
  UrlParts parts;
  parts.scheme = url.substr(0, colon);
  std::string_view rest = url.substr(colon + 1);
  if (rest.starts_with("//")) {
    parts.hasAuthority = true;
    rest.remove_prefix(2);
    // With no delimiter the authority takes the whole rest and the path stays empty.
    const auto authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    rest = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      parts.userInfo = authority.substr(0, at);
      authority.remove_prefix(at + 1);
    }
    parts.hostAndPort = authority;
  }
  parts.path = rest.substr(0, rest.find_first_of("?#"));
  return parts;
}

// "h" has no port, while "h:" has an empty one, so callers can tell the two apart.
HostAndPort splitHostAndPort(std::string_view hostAndPort) {
  const auto colon = hostAndPort.find(':');
  if (colon == std::string_view::npos) return {hostAndPort, std::nullopt};
  return {hostAndPort.substr(0, colon), hostAndPort.substr(colon + 1)};
}

}  // namespace pellowynd
