#include "signals/SupportedAppIdentity.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/services/SupportedLinuxIdentity.h"
#include "core/services/TovrelDesktopApplication.h"

namespace pellowynd {
namespace {

// Executable file names of web browsers, as their Linux packages install them (Debian,
// vendor packages, Flatpak and Snap builds). Compared without regard to letter case.
constexpr std::array<std::string_view, 27> kWebBrowsers = {
    // Chromium and the browsers built on it (a web app's window belongs to the browser process).
    "chrome", "chromium", "chromium-browser", "google-chrome", "google-chrome-stable", "google-chrome-beta",
    "google-chrome-unstable", "brave", "brave-browser", "vivaldi", "vivaldi-bin", "vivaldi-stable", "msedge",
    "microsoft-edge", "microsoft-edge-stable", "opera", "yandex_browser",
    // Firefox and its derivatives, and the WebKit and Qt WebEngine browsers.
    "firefox", "firefox-esr", "firefox-bin", "librewolf", "waterfox", "floorp", "epiphany",
    "epiphany-browser", "falkon", "konqueror"};

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view text, std::string_view lowerCase) {
  return text.size() == lowerCase.size() && std::equal(text.begin(), text.end(), lowerCase.begin(),
                                                       [](char a, char b) { return lower(a) == b; });
}

bool endsWithIgnoringCase(std::string_view text, std::string_view lowerCase) {
  return text.size() >= lowerCase.size() &&
         equalsIgnoringCase(text.substr(text.size() - lowerCase.size()), lowerCase);
}

bool isWebBrowser(std::string_view executable) {
  // The kernel marks an executable replaced on disk (a browser updated while it runs).
  constexpr std::string_view kDeleted = " (deleted)";
  if (executable.ends_with(kDeleted)) executable.remove_suffix(kDeleted.size());
  const auto slash = executable.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? executable : executable.substr(slash + 1);
  return std::any_of(kWebBrowsers.begin(), kWebBrowsers.end(),
                     [name](std::string_view browser) { return equalsIgnoringCase(name, browser); });
}

std::optional<std::string_view> linuxIdentityOf(std::string_view name, bool isDesktopFile) {
  constexpr std::string_view kDesktop = ".desktop";
  if (isDesktopFile && endsWithIgnoringCase(name, kDesktop)) name.remove_suffix(kDesktop.size());
  for (const auto& identity : supportedLinuxIdentities()) {
    if (equalsIgnoringCase(name, identity.name)) return identity.bundleIdentifier;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> supportedAppIdentity(const WindowIdentity& window) {
  struct Candidate {
    const std::string* text;
    bool isDesktopFile;
  };
  const std::array<Candidate, 6> candidates = {{{&window.gtkApplicationId, false},
                                                {&window.desktopFile, true},
                                                {&window.wmClassInstance, false},
                                                {&window.wmClass, false},
                                                {&window.appId, true},
                                                {&window.sandboxedAppId, false}}};
  const bool browser = window.executablePath && isWebBrowser(*window.executablePath);
  if (!browser) {
    for (const auto& c : candidates) {
      if (isSupportedBundleIdentifier(*c.text)) return *c.text;
    }
    for (const auto& c : candidates) {
      if (const auto supported = linuxIdentityOf(*c.text, c.isDesktopFile)) return std::string(*supported);
    }
  }
  // Never a supported identifier for a browser's window, so nothing downstream takes it for the app.
  for (const auto& c : candidates) {
    if (!c.text->empty() && !isSupportedBundleIdentifier(*c.text)) return *c.text;
  }
  return std::nullopt;
}

}  // namespace pellowynd
