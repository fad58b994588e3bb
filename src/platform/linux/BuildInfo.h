#pragma once

#include <nlohmann/json.hpp>

#include "core/diagnostics/InstalledAppLocation.h"

namespace pellowynd {

// The identifier of the application (also the desktop-entry id).
inline constexpr char applicationIdentifier[] = "com.tarquelvane.Pellowynd";

// The build-info map, the counterpart of a bundle's information dictionary: an object with
// "CFBundleShortVersionString", "CFBundleVersion", "LSMinimumSystemVersion" (texts),
// "PellowyndUpdatesEnabled" (a boolean), "PellowyndStableFeedURL" and "PellowyndBetaFeedURL".
const nlohmann::json& buildInfoDictionary();

// The places that classify the running program: the configured install prefix's bin/pellowynd
// is installed; the build tree and /tmp/ are development.
InstalledLocationPlaces installedLocationPlaces();

}  // namespace pellowynd
