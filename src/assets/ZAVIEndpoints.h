#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/services/ZAVISyncError.h"
#include "core/support/Result.h"
#include "core/support/Url.h"  // percentDecode, percentEncodePathComponent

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

bool isAllowedContentType(std::string_view value, ZAVIPayloadKind kind);

Status<ZAVISyncError> validateZAVIEndpoint(std::string_view url, const ZAVIRemoteHosts& hosts);

Result<std::vector<std::string>, ZAVISyncError> validatedVisualPathComponents(std::string_view path);
std::string localVisualRelativePath(const std::vector<std::string>& components, std::string_view id);
Result<std::string, ZAVISyncError> zaviAudibleRemoteURL(std::string_view path, const ZAVIRemoteHosts& hosts);
Result<std::string, ZAVISyncError> localAudioRelativePath(std::string_view path, std::string_view id);

}  // namespace pellowynd
