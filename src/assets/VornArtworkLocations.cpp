#include "assets/VornArtworkLocations.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "assets/Digest.h"

namespace pellowynd {
namespace {

constexpr std::string_view kStickerPrefix = "/stickers/";
constexpr std::string_view kWallpaperPrefix = "/backgrounds/wallpapers/";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// None on a malformed escape or an escaped NUL.
std::optional<std::string> percentDecoded(std::string_view text) {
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
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The last component of a decoded path.
std::string_view lastComponent(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<ArtworkURLParts> parseArtworkURL(std::string_view url) {
  if (url.empty()) return std::nullopt;
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f || c == '\\') return std::nullopt;
  }
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) {
    return std::nullopt;
  }
  ArtworkURLParts parts;
  parts.scheme = std::string(url.substr(0, colon));
  if (!std::all_of(parts.scheme.begin(), parts.scheme.end(),
                   [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; })) {
    return std::nullopt;
  }
  std::string_view rest = url.substr(colon + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    rest = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      parts.userInfo = std::string(authority.substr(0, at));
      authority.remove_prefix(at + 1);
    }
    if (authority.starts_with("[")) return std::nullopt;  // no literal IPv6 hosts for artwork
    if (const auto portColon = authority.find(':'); portColon != std::string_view::npos) {
      parts.port = std::string(authority.substr(portColon + 1));
      authority = authority.substr(0, portColon);
    }
    parts.host = std::string(authority);
  }
  const std::string_view rawPath = rest.substr(0, rest.find_first_of("?#"));
  auto path = percentDecoded(rawPath);
  if (!path) return std::nullopt;
  parts.path = std::move(*path);
  return parts;
}

Status<VornCatalogError> validateVornRemoteURL(std::string_view url, std::string_view host) {
  const auto refused = fail(VornCatalogError::disallowedURL);
  const auto parts = parseArtworkURL(url);
  if (!parts) return refused;
  if (parts->scheme != "https") return refused;
  if (parts->host.empty() || parts->host != host) return refused;
  if (parts->userInfo || parts->port) return refused;
  std::string_view path = parts->path;
  for (std::size_t start = 0; start <= path.size();) {
    const auto end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return refused;
    start = end + 1;
  }
  if (!path.starts_with(kStickerPrefix) && !path.starts_with(kWallpaperPrefix)) return refused;
  return Unit{};
}

std::optional<std::string> knownImageExtension(std::string_view fileName) {
  const auto dot = fileName.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string extension = lowered(fileName.substr(dot + 1));
  static constexpr std::array<std::string_view, 5> kKnown{"png", "jpg", "jpeg", "gif", "webp"};
  if (std::find(kKnown.begin(), kKnown.end(), extension) == kKnown.end()) return std::nullopt;
  return extension;
}

std::string vornArtworkFileName(std::string_view id, CharacterLayout layout, std::string_view url) {
  std::string extension = "img";
  if (const auto parts = parseArtworkURL(url)) {
    if (auto known = knownImageExtension(lastComponent(parts->path))) extension = std::move(*known);
  }
  std::string hashed(id);
  hashed += storedText(layout);
  return sha256Hex(hashed) + "." + extension;
}

std::string fileURLText(const std::filesystem::path& absolutePath) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const unsigned char c : absolutePath.native()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~' || c == '!' || c == '$' ||
        c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';' ||
        c == '=' || c == ':' || c == '@') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 0x0f]);
    }
  }
  return out;
}

std::optional<std::filesystem::path> pathFromFileURL(std::string_view url) {
  const auto parts = parseArtworkURL(url);
  if (!parts || lowered(parts->scheme) != "file") return std::nullopt;
  if (parts->userInfo || parts->port) return std::nullopt;
  if (!parts->host.empty() && lowered(parts->host) != "localhost") return std::nullopt;
  if (!parts->path.starts_with("/")) return std::nullopt;
  return std::filesystem::path(parts->path);
}

}  // namespace pellowynd
