/*
 * Judges remote addresses, media types and catalog paths by their text alone, and builds remote
 * addresses and relative local paths from the accepted ones. Hosts are compared in lower case, so
 * a caller that supplies its own hosts must pass them already lowered. A visual path has to go
 * through the component check first, since the function that builds its local path takes the
 * pieces as given. Local names carry a SHA-256 of the entry's id, so they depend on the id and not
 * just on the remote name.
 */
#include "assets/ZAVIEndpoints.h"

#include <algorithm>
#include <cctype>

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
  // The lambda takes unsigned char because tolower is undefined for negative values other than
  // EOF, which a plain char above 0x7F can be.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  // substr clamps the length, so a text shorter than the prefix compares unequal instead of
  // reading past its end.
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

// The slash is part of the prefix so that a sibling with a longer name fails: "/public" and
// "/public/list" pass below "/public", "/publicity" does not.
bool pathAllowedBelow(std::string_view path, std::string_view folder) {
  return path == folder || startsWith(path, std::string(folder) + "/");
}

}  // namespace

const ZAVIRemoteHosts& ZAVIRemoteHosts::builtIn() {
  // Lowered once, on first use, because validateZAVIEndpoint lowers the host of the address but
  // compares the configured one as it is.
  static const ZAVIRemoteHosts hosts{lowered(PELLOWYND_ZAVI_API_HOST), lowered(PELLOWYND_ZAVI_ASSET_HOST)};
  return hosts;
}

bool isAllowedContentType(std::string_view value, ZAVIPayloadKind kind) {
  // Split at ";" skipping empty pieces: the media type is the first piece that is not empty.
  std::string_view mediaType;
  std::size_t start = 0;
  // For ";image/gif;q=1" the first piece is empty, start moves to 1 and the next piece is
  // "image/gif". A piece of blanks is not empty: it is taken, trimmed to nothing and matches no
  // type.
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

// The tests run from the outside in: scheme, user info, host, then path, and whatever matches
// neither configured host is refused. The path is judged after percent-decoding, so
// "/%70ublic/list" counts as "/public/list", and an address whose path cannot be decoded is
// refused.
Status<ZAVISyncError> validateZAVIEndpoint(std::string_view url, const ZAVIRemoteHosts& hosts) {
  const auto refuse = fail(ZAVISyncError::disallowedEndpoint);
  const auto parts = splitUrl(url);
  if (!parts || !parts->hasAuthority) return refuse;
  if (lowered(parts->scheme) != "https") return refuse;
  if (parts->userInfo) return refuse;
  std::string_view hostText = parts->hostAndPort;
  // An IPv6 literal has colons of its own, so it is cut at its closing bracket, which stays in the
  // host text, and does not go through splitHostAndPort.
  if (hostText.starts_with("[")) {
    const auto close = hostText.find(']');
    if (close == std::string_view::npos) return refuse;
    hostText = hostText.substr(0, close + 1);
  } else {
    const auto [name, port] = splitHostAndPort(hostText);
    if (port && !std::all_of(port->begin(), port->end(), [](unsigned char c) { return std::isdigit(c); }))
      return refuse;
    hostText = name;
  }
  if (hostText.empty()) return refuse;
  const std::string host = lowered(hostText);
  auto path = percentDecode(parts->path);
  if (!path) return refuse;
  if (path->size() > 1 && path->back() == '/') path->pop_back();
  if (*path == "/") path->clear();
  if (host == hosts.apiHost) {
    if (pathAllowedBelow(*path, "/public")) return Unit{};
    return refuse;
  }
  if (host == hosts.assetHost) {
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
  // A path that changes when decoded holds an escape. "a%2Fb.gif" would decode to "a/b.gif" and
  // gain a folder after the split, so it is refused here.
  if (!decoded || *decoded != path) return refuse;
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const auto slash = path.find('/', start);
    // Empty pieces are kept on purpose, so that the loop below can refuse them: "a//b.gif" gives
    // "a", "" and "b.gif", and a trailing slash gives an empty last piece. At least one piece is
    // pushed, which makes the later back() valid.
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
  // The last component, the remote file name, is left out and the id's hash takes its place:
  // {"cats", "wave.gif"} gives "visuals/cats/<hash>.gif". Writing the bound as i + 1 avoids
  // unsigned wrap-around when the list is empty.
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    out += components[i];
    out += '/';
  }
  out += sha256Hex(id);
  out += ".gif";
  return out;
}

Result<std::string, ZAVISyncError> zaviAudibleRemoteURL(std::string_view path, const ZAVIRemoteHosts& hosts) {
  // The sound must be a single name directly below the base address, hence no slash. Other special
  // characters are allowed, as the name is percent-encoded when it is appended.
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
