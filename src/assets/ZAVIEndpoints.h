#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/ZAVISyncError.h"
#include "core/Result.h"

namespace pellowynd {

// The two hosts of the reaction-asset service. The defaults come from the build
// (PELLOWYND_ZAVI_API_HOST, PELLOWYND_ZAVI_ASSET_HOST); tests pass hosts of their own.
struct ZAVIRemoteHosts {
  std::string apiHost;
  std::string assetHost;

  static const ZAVIRemoteHosts& builtIn();

  // The three base locations, always HTTPS: API "/public/", assets "/visuals/" and "/audible/".
  std::string apiBaseURL() const { return "https://" + apiHost + "/public/"; }
  std::string visualsBaseURL() const { return "https://" + assetHost + "/visuals/"; }
  std::string audibleBaseURL() const { return "https://" + assetHost + "/audible/"; }
};

// The expected kind of one download; it selects the accepted media types.
enum class ZAVIPayloadKind { json, image, audio };

inline constexpr std::int64_t kZAVIMaximumFileSize = 26'214'400;

// The parts of an absolute location that the allow-list looks at.
struct ParsedURL {
  std::string scheme;
  bool hasUserInfo = false;
  std::string host;  // lower-cased
  std::string path;  // as written (still percent-encoded)
};
std::optional<ParsedURL> parseURL(std::string_view url);

// Decodes %XX escapes; none when an escape is malformed.
std::optional<std::string> percentDecode(std::string_view text);
// Escapes one path component so that it stays one component of a location.
std::string percentEncodePathComponent(std::string_view component);

bool isAllowedContentType(std::string_view value, ZAVIPayloadKind kind);

// "Content-Length" read as an optional sign and digits within 64 bits; anything else is 0.
std::int64_t parseContentLength(std::string_view text);

Status<ZAVISyncError> validateZAVIEndpoint(std::string_view url, const ZAVIRemoteHosts& hosts);

Result<std::vector<std::string>, ZAVISyncError> validatedVisualPathComponents(std::string_view path);
std::string localVisualRelativePath(const std::vector<std::string>& components, std::string_view id);
Result<std::string, ZAVISyncError> zaviAudibleRemoteURL(std::string_view path, const ZAVIRemoteHosts& hosts);
Result<std::string, ZAVISyncError> localAudioRelativePath(std::string_view path, std::string_view id);

}  // namespace pellowynd
