/*
 * Judges artwork locations as text and turns accepted ones into paths and cache file names,
 * without touching disk or network. Remote and file URLs pass through parseArtworkURL first, and
 * each caller then adds its own rules on scheme, host and path. Bundled locations take a separate
 * route, since they have no scheme and are never percent-decoded. Failure is an empty optional or
 * disallowedURL, except in vornArtworkFileName, which falls back to the extension "img".
 */
#include "assets/VornArtworkLocations.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "assets/Digest.h"
#include "core/support/Url.h"

namespace pellowynd {
namespace {

constexpr std::string_view kStickerPrefix = "/stickers/";
constexpr std::string_view kWallpaperPrefix = "/backgrounds/wallpapers/";
constexpr std::string_view kBundledFolder = "VornArtwork";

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
    // Refuses control characters, space, DEL and every non-ASCII byte, so such characters can only
    // arrive percent-escaped.
    if (byte <= 0x20 || byte >= 0x7f || c == '\\') return std::nullopt;
  }
  const auto split = splitUrl(url);
  if (!split) return std::nullopt;
  ArtworkURLParts parts;
  parts.scheme = std::string(split->scheme);
  if (split->userInfo) parts.userInfo = std::string(*split->userInfo);
  if (split->hostAndPort.starts_with("[")) return std::nullopt;  // no literal IPv6 hosts for artwork
  const auto [host, port] = splitHostAndPort(split->hostAndPort);
  parts.host = std::string(host);
  if (port) parts.port = std::string(*port);
  // Decoding comes after the split, so an escaped delimiter such as %2F or %3F cannot move the
  // border between host and path. A malformed escape or an escaped NUL fails the whole parse.
  auto path = percentDecode(split->path, EscapedNul::refused);
  if (!path) return std::nullopt;
  parts.path = std::move(*path);
  return parts;
}

Status<VornCatalogError> validateVornRemoteURL(std::string_view url, std::string_view host) {
  const auto refused = fail(VornCatalogError::disallowedURL);
  const auto parts = parseArtworkURL(url);
  if (!parts) return refused;
  if (parts->scheme != "https") return refused;
  // The comparison is exact and case-sensitive. The empty test comes first because an empty `host`
  // argument would otherwise match a URL without a host.
  if (parts->host.empty() || parts->host != host) return refused;
  if (parts->userInfo || parts->port) return refused;
  std::string_view path = parts->path;
  // Walks the decoded components, so "%2e%2e" is caught as "..". For "/stickers/a.png" (15
  // characters) it sees "", "stickers" and "a.png", then start becomes 16 and the loop ends.
  for (std::size_t start = 0; start <= path.size();) {
    const auto end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return refused;
    start = end + 1;
  }
  if (!path.starts_with(kStickerPrefix) && !path.starts_with(kWallpaperPrefix)) return refused;
  return Unit{};
}

bool isBundledArtworkLocation(std::string_view location) {
  return location.find(':') == std::string_view::npos;
}

std::optional<std::filesystem::path> bundledArtworkPath(std::string_view location) {
  if (!isBundledArtworkLocation(location)) return std::nullopt;
  for (const char c : location) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f || c == '\\' || c == '%' || c == '?' || c == '#') return std::nullopt;
  }
  for (std::size_t start = 0; start <= location.size();) {
    const auto end = std::min(location.find('/', start), location.size());
    const auto component = location.substr(start, end - start);
    // The empty test refuses an empty location, a doubled or trailing slash, and a leading slash.
    // The last matters because joining an absolute path to a folder with operator/ would discard
    // the folder.
    if (component.empty() || component == "." || component == "..") return std::nullopt;
    start = end + 1;
  }
  // Appended, not "/" + string: GCC 12 at -O3 warns falsely (-Wrestrict) on the latter.
  std::string rooted("/");
  rooted.append(location);
  std::string sticker("/");
  sticker.append(kBundledFolder).append(kStickerPrefix);
  std::string wallpaper("/");
  wallpaper.append(kBundledFolder).append(kWallpaperPrefix);
  // The slash put in front lets the remote prefixes be reused; the returned path is still the
  // relative one.
  if (!rooted.starts_with(sticker) && !rooted.starts_with(wallpaper)) return std::nullopt;
  return std::filesystem::path(location);
}

std::optional<std::string> knownImageExtension(std::string_view fileName) {
  const auto dot = fileName.rfind('.');
  // ".png" counts as a name without extension, "a.b.PNG" gives "png", and "a." fails the list
  // because its extension is empty.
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

std::optional<std::filesystem::path> pathFromFileURL(std::string_view url) {
  const auto parts = parseArtworkURL(url);
  // Scheme and host ignore case here, unlike in the remote policy.
  if (!parts || lowered(parts->scheme) != "file") return std::nullopt;
  if (parts->userInfo || parts->port) return std::nullopt;
  if (!parts->host.empty() && lowered(parts->host) != "localhost") return std::nullopt;
  if (!parts->path.starts_with("/")) return std::nullopt;
  return std::filesystem::path(parts->path);
}

}  // namespace pellowynd
