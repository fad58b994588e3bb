#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellowynd {

// The pieces of URL text that the location rules of both asset services and the settings share.
// Each caller adds its own strictness on top (which characters, which hosts, which escapes).

// The value of one hexadecimal digit of either case; -1 for anything else.
int hexDigitValue(char c);

// The characters a path segment may hold unescaped (RFC 3986 "pchar" without the escape).
bool isPathSegmentCharacter(char c);

// A scheme as URLs spell it: a letter, then letters, digits, "+", "-" or ".".
bool isUrlScheme(std::string_view text);

// Whether a decoded "%00" is acceptable: a NUL cuts a file name short, so file-system bound
// callers refuse it.
enum class EscapedNul { kept, refused };

// Decodes %XX escapes; none when an escape is malformed, or is "%00" and `nul` is refused.
std::optional<std::string> percentDecode(std::string_view text, EscapedNul nul = EscapedNul::kept);

// Escapes every byte outside a path segment's own characters, so that the text stays one
// component of a location ("/" escaped too).
std::string percentEncodePathComponent(std::string_view component);
// The same for a whole path: "/" stays a separator.
std::string percentEncodePath(std::string_view path);

// An absolute URL split at its delimiters, without decoding or judging the pieces. The views
// point into the text that was split.
struct UrlParts {
  std::string_view scheme;                   // as written
  bool hasAuthority = false;                 // "//" follows the scheme
  std::optional<std::string_view> userInfo;  // before the last "@" of the authority
  std::string_view hostAndPort;              // the authority after any user info
  std::string_view path;                     // up to "?" or "#", still escaped
};
// None when the text has no well-formed scheme.
std::optional<UrlParts> splitUrl(std::string_view url);

// "host:port" split at the first ":"; the port is present, perhaps empty, when there is one.
struct HostAndPort {
  std::string_view host;
  std::optional<std::string_view> port;
};
HostAndPort splitHostAndPort(std::string_view hostAndPort);

}  // namespace pellowynd
