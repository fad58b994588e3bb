#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/characters/CharacterKinds.h"
#include "core/services/VornCatalogError.h"
#include "core/support/Result.h"

namespace pellowynd {

// The parts of an absolute location that the artwork rules look at. Parsing is strict (printable
// ASCII only, no backslash, well-formed escapes), so that the text that passes the rules is read
// the same way by the transfer that fetches it.
struct ArtworkURLParts {
  std::string scheme;  // as written
  std::optional<std::string> userInfo;
  std::string host;                 // as written
  std::optional<std::string> port;  // present when the authority holds a ":", even if empty
  std::string path;                 // percent-decoded
};
std::optional<ArtworkURLParts> parseArtworkURL(std::string_view url);

// The remote-location policy of character artwork on `host`: https, exactly that host, no user,
// password or port, no ".." component, below "/stickers/" or "/backgrounds/wallpapers/".
Status<VornCatalogError> validateVornRemoteURL(std::string_view url, std::string_view host);

// Artwork that comes with the program: a location written as a relative path below
// "VornArtwork/stickers/" or "VornArtwork/backgrounds/wallpapers/" of the resource folder, the
// same layout as on the artwork host. `isBundledArtworkLocation` tells the form (no scheme);
// `bundledArtworkPath` gives the relative path when it is well formed: printable ASCII, no
// escapes or backslashes, no empty, "." or ".." component.
bool isBundledArtworkLocation(std::string_view location);
std::optional<std::filesystem::path> bundledArtworkPath(std::string_view location);

// The cache file name of one record's artwork for one layout: the SHA-256 of the id followed
// by the layout's stored text, with the remote path's extension when it is a known image type
// and "img" otherwise. `url` must have passed the policy.
std::string vornArtworkFileName(std::string_view id, CharacterLayout layout, std::string_view url);

// The lower-cased extension when it is one of png, jpg, jpeg, gif, webp.
std::optional<std::string> knownImageExtension(std::string_view fileName);

// The path of a stored artwork location written by `fileUrlText` (core/FileUrl.h): read with
// the artwork parser's strictness, refusing anything but an absolute local path.
std::optional<std::filesystem::path> pathFromFileURL(std::string_view url);

}  // namespace pellowynd
