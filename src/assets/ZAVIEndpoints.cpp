#include "assets/ZAVIEndpoints.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "assets/Digest.h"

#ifndef PELLOWYND_ZAVI_API_HOST
#error "PELLOWYND_ZAVI_API_HOST must come from the build"
#endif
#ifndef PELLOWYND_ZAVI_ASSET_HOST
#error "PELLOWYND_ZAVI_ASSET_HOST must come from the build"
#endif

namespace pellowynd {
namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// ASCII white space and line breaks, as the HTTP header values we compare can hold only those.
std::string_view trimmed(std::string_view text) {
  const auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool pathAllowedBelow(std::string_view path, std::string_view folder) {
  return path == folder || startsWith(path, std::string(folder) + "/");
}

}  // namespace

const ZAVIRemoteHosts& ZAVIRemoteHosts::builtIn() {
  static const ZAVIRemoteHosts hosts{lowered(PELLOWYND_ZAVI_API_HOST), lowered(PELLOWYND_ZAVI_ASSET_HOST)};
  return hosts;
}

std::optional<ParsedURL> parseURL(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  ParsedURL parsed;
  parsed.scheme = std::string(url.substr(0, colon));
  for (char c : parsed.scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  std::string_view rest = url.substr(colon + 1);
  if (!startsWith(rest, "//")) return std::nullopt;
  rest.remove_prefix(2);
  const auto authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  rest = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    parsed.hasUserInfo = true;
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  if (startsWith(host, "[")) {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = host.substr(0, close + 1);
  } else if (const auto portColon = host.find(':'); portColon != std::string_view::npos) {
    const std::string_view port = host.substr(portColon + 1);
    if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
      return std::nullopt;
    host = host.substr(0, portColon);
  }
  parsed.host = lowered(host);
  const auto pathEnd = rest.find_first_of("?#");
  parsed.path = std::string(rest.substr(0, pathEnd));
  return parsed;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::string percentEncodePathComponent(std::string_view component) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : component) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '!' || c == '$' || c == '&' ||
        c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';' || c == '=' ||
        c == ':' || c == '@') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 0x0f]);
    }
  }
  return out;
}

bool isAllowedContentType(std::string_view value, ZAVIPayloadKind kind) {
  // Split at ";" skipping empty pieces: the media type is the first piece that is not empty.
  std::string_view mediaType;
  std::size_t start = 0;
  while (start <= value.size()) {
    const auto semicolon = value.find(';', start);
    const std::string_view piece =
        value.substr(start, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - start);
    if (!piece.empty()) {
      mediaType = piece;
      break;
    }
    if (semicolon == std::string_view::npos) break;
    start = semicolon + 1;
  }
  const std::string type = lowered(trimmed(mediaType));
  switch (kind) {
    case ZAVIPayloadKind::json:
      return type == "application/json" || type == "application/problem+json" || type == "text/json" ||
             endsWith(type, "+json");
    case ZAVIPayloadKind::image:
      return type == "image/gif" || type == "image/x-gif";
    case ZAVIPayloadKind::audio:
      return type == "audio/wav" || type == "audio/x-wav";
  }
  return false;
}

std::int64_t parseContentLength(std::string_view text) {
  if (text.empty()) return 0;
  bool negative = false;
  std::size_t i = 0;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return 0;
  // Accumulate as a negative number so that the 64-bit minimum is representable.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return 0;
    const int digit = c - '0';
    if (value < (kMin + digit) / 10) return 0;
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == kMin) return 0;
  return -value;
}

Status<ZAVISyncError> validateZAVIEndpoint(std::string_view url, const ZAVIRemoteHosts& hosts) {
  const auto refuse = fail(ZAVISyncError::disallowedEndpoint);
  const auto parsed = parseURL(url);
  if (!parsed) return refuse;
  if (lowered(parsed->scheme) != "https") return refuse;
  if (parsed->hasUserInfo) return refuse;
  if (parsed->host.empty()) return refuse;
  auto path = percentDecode(parsed->path);
  if (!path) return refuse;
  if (path->size() > 1 && path->back() == '/') path->pop_back();
  if (*path == "/") path->clear();
  if (parsed->host == hosts.apiHost) {
    if (pathAllowedBelow(*path, "/public")) return Unit{};
    return refuse;
  }
  if (parsed->host == hosts.assetHost) {
    if (pathAllowedBelow(*path, "/visuals") || pathAllowedBelow(*path, "/audible")) return Unit{};
    return refuse;
  }
  return refuse;
}

Result<std::vector<std::string>, ZAVISyncError> validatedVisualPathComponents(std::string_view path) {
  const auto refuse = fail(ZAVISyncError::invalidPath);
  if (path.empty()) return refuse;
  if (path.front() == '/' || path.front() == '~') return refuse;
  if (path.find('\\') != std::string_view::npos) return refuse;
  // A NUL would cut the name short on its way to the file system.
  if (path.find('\0') != std::string_view::npos) return refuse;
  const auto decoded = percentDecode(path);
  if (!decoded || *decoded != path) return refuse;
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const auto slash = path.find('/', start);
    pieces.emplace_back(
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  for (const auto& piece : pieces) {
    if (piece.empty() || piece == "." || piece == "..") return refuse;
  }
  if (!endsWith(lowered(pieces.back()), ".gif")) return refuse;
  return pieces;
}

std::string localVisualRelativePath(const std::vector<std::string>& components, std::string_view id) {
  std::string out = "visuals/";
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    out += components[i];
    out += '/';
  }
  out += sha256Hex(id);
  out += ".gif";
  return out;
}

Result<std::string, ZAVISyncError> zaviAudibleRemoteURL(std::string_view path, const ZAVIRemoteHosts& hosts) {
  if (path.empty() || path.find('/') != std::string_view::npos || !endsWith(lowered(path), ".wav")) {
    return fail(ZAVISyncError::invalidPath);
  }
  return hosts.audibleBaseURL() + percentEncodePathComponent(path);
}

Result<std::string, ZAVISyncError> localAudioRelativePath(std::string_view path, std::string_view id) {
  if (!endsWith(lowered(path), ".wav")) return fail(ZAVISyncError::invalidPath);
  // The remote name becomes part of a local file name, so it must stay one name.
  if (path.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
    return fail(ZAVISyncError::invalidPath);
  return "audible/" + sha256Hex(id) + std::string(path) + ".wav";
}

}  // namespace pellowynd
