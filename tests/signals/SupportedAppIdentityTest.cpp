/*
 * Checks how supportedAppIdentity reduces a window's identities and executable path to one
 * identifier. Tables of cases run through expectIdentities cover three outcomes: a supported app's
 * identifier, the window's own identity unchanged, or no value. The last test walks the production
 * name table instead, and checks the lookup in both directions, so a name added there is covered
 * without a new case.
 */
#include "signals/SupportedAppIdentity.h"

#include <gtest/gtest.h>

#include <string>

#include "core/services/SupportedLinuxIdentity.h"
#include "core/services/TovrelDesktopApplication.h"

namespace pellowynd {
namespace {

// These serve both as expected results and as inputs, for windows that already carry the exact
// identifier.
constexpr const char* kCodex = "com.openai.codex";
constexpr const char* kClaude = "com.anthropic.claudefordesktop";

// Only the WM_CLASS pair and the executable are set; the other identity fields keep their
// defaults. A null executable stands for a process whose path cannot be read, which is a different
// case from an empty path.
WindowIdentity wmClass(std::string instance, std::string name, std::optional<std::string> executable) {
  WindowIdentity window;
  window.wmClassInstance = std::move(instance);
  window.wmClass = std::move(name);
  window.executablePath = std::move(executable);
  return window;
}

// A null want means that no identity may be returned at all, while a string must match exactly,
// including its letter case.
struct Case {
  const char* what;
  WindowIdentity window;
  std::optional<std::string> want;
};

// Taking the array by reference keeps its length, so N is deduced and the range loop works.
// EXPECT_EQ lets the remaining cases run after a failure, and the printed text tells which one
// failed.
template <std::size_t N>
void expectIdentities(const Case (&cases)[N]) {
  for (const auto& c : cases) {
    EXPECT_EQ(supportedAppIdentity(c.window), c.want) << c.what;
  }
}

TEST(SupportedAppIdentity, TheLinuxAppsAsTheyShipMapToTheirSupportedIdentifiers) {
  // Each of these windows fills a single field, so a match can only come from that field and not
  // from WM_CLASS.
  WindowIdentity kdeDesktopFile;
  kdeDesktopFile.desktopFile = "chatgpt";
  WindowIdentity desktopFileWithSuffix;
  // Needs two steps to match: without the suffix and in lower case, "Codex-Desktop.desktop"
  // becomes "codex-desktop", one of the names listed in the last test.
  desktopFileWithSuffix.desktopFile = "Codex-Desktop.desktop";
  WindowIdentity waylandCodex;
  waylandCodex.appId = "chatgpt";
  WindowIdentity waylandClaude;
  waylandClaude.appId = "claude-desktop";
  WindowIdentity gtkExact;
  gtkExact.gtkApplicationId = kCodex;
  WindowIdentity sandboxedExact;
  sandboxedExact.sandboxedAppId = kClaude;
  const Case cases[] = {
      {"official Codex package", wmClass("chatgpt", "ChatGPT", "/usr/lib/chatgpt/ChatGPT"), kCodex},
      {"official, upper-case instance", wmClass("CHATGPT", "ChatGPT", "/usr/lib/chatgpt/ChatGPT"), kCodex},
      {"class alone", wmClass("", "ChatGPT", "/usr/lib/chatgpt/ChatGPT"), kCodex},
      {"community Codex build", wmClass("codex", "Codex", "/opt/codex-desktop/codex"), kCodex},
      {"community build run by electron", wmClass("codex", "Codex", "/opt/codex/electron"), kCodex},
      {"KDE desktop file", kdeDesktopFile, kCodex},
      {"desktop file with its suffix, any case", desktopFileWithSuffix, kCodex},
      {"Wayland app id of the official app", waylandCodex, kCodex},
      {"Claude package", wmClass("claude", "Claude", "/usr/lib/claude-desktop/claude-desktop"), kClaude},
      {"Claude community build", wmClass("claude", "Claude", "/home/u/claude-desktop/electron"), kClaude},
      {"Claude, mixed case", wmClass("cLaUdE", "", "/usr/lib/claude-desktop/claude-desktop"), kClaude},
      {"Wayland app id of Claude", waylandClaude, kClaude},
      {"exact identifier in the GTK id", gtkExact, kCodex},
      {"exact identifier of a sandbox", sandboxedExact, kClaude},
      {"exact identifier in WM_CLASS", wmClass(kCodex, kCodex, "/usr/bin/anything"), kCodex},
  };
  expectIdentities(cases);
}

// The executable's file name decides, not its folder, so /opt/chromium/ChatGPT still maps to the
// app. A browser window keeps its first non-empty identity in its own case: an empty instance with
// class "ChatGPT" gives "ChatGPT", not "chatgpt". The " (deleted)" ending is what Linux adds to
// the path of a running executable whose file was removed or replaced, and it must not hide the
// browser.
TEST(SupportedAppIdentity, AWebBrowsersWindowIsNeverASupportedApp) {
  const Case cases[] = {
      {"chromium web app named ChatGPT", wmClass("chatgpt", "ChatGPT", "/usr/lib/chromium/chromium"),
       "chatgpt"},
      {"chrome web app named Claude", wmClass("claude", "Claude", "/opt/google/chrome/chrome"), "claude"},
      {"brave", wmClass("", "ChatGPT", "/opt/brave.com/brave/brave"), "ChatGPT"},
      {"vivaldi", wmClass("codex", "Codex", "/opt/vivaldi/vivaldi-bin"), "codex"},
      {"edge", wmClass("claude", "Claude", "/opt/microsoft/msedge/msedge"), "claude"},
      {"opera", wmClass("chatgpt", "ChatGPT", "/usr/lib/x86_64-linux-gnu/opera/opera"), "chatgpt"},
      {"firefox", wmClass("chatgpt", "ChatGPT", "/usr/lib/firefox-esr/firefox-esr"), "chatgpt"},
      {"epiphany web app", wmClass("claude", "Claude", "/usr/bin/epiphany-browser"), "claude"},
      {"snap chromium", wmClass("claude", "Claude", "/snap/chromium/2700/usr/lib/chromium-browser/chrome"),
       "claude"},
      {"upper-case browser name", wmClass("chatgpt", "ChatGPT", "/opt/X/Chromium"), "chatgpt"},
      {"browser updated while it runs", wmClass("chatgpt", "ChatGPT", "/usr/lib/chromium/chromium (deleted)"),
       "chatgpt"},
      // Not even the exact identifier: no browser window is passed on as the app.
      {"browser window carrying the exact identifier", wmClass(kCodex, kCodex, "/usr/bin/firefox"),
       std::nullopt},
      // A folder named like a browser does not make a browser.
      {"app inside a folder named chromium", wmClass("chatgpt", "ChatGPT", "/opt/chromium/ChatGPT"), kCodex},
      // A process that cannot be read (gone, another user's) is judged by its identities.
      {"unreadable process", wmClass("chatgpt", "ChatGPT", std::nullopt), kCodex},
      {"unreadable process, Claude", wmClass("claude", "Claude", std::nullopt), kClaude},
  };
  expectIdentities(cases);
}

TEST(SupportedAppIdentity, OtherWindowsKeepTheirOwnIdentity) {
  // 1 << 20 is 1,048,576 characters; the result must be the whole string, not a shortened one.
  const std::string huge(1 << 20, 'c');
  // Starts with a supported name, so a comparison that trimmed spaces or looked only at the first
  // bytes would wrongly map it.
  const std::string hugeChatgpt = "chatgpt" + std::string(1 << 20, ' ');
  // Carries two identities, to show that the GTK id is preferred to WM_CLASS when neither is
  // supported.
  WindowIdentity gtkFirst = wmClass("xterm", "XTerm", "/usr/bin/xterm");
  gtkFirst.gtkApplicationId = "org.gnome.Terminal";
  // The NUL case passes the length 9 (seven letters, the NUL and "x") because a plain literal
  // would stop at the NUL and become "chatgpt", which is supported. In the case with instance "x",
  // neither identity matches, so the instance is returned as the first one.
  const Case cases[] = {
      {"an editor", wmClass("code", "Code", "/usr/share/code/code"), "code"},
      {"the first identity given", gtkFirst, "org.gnome.Terminal"},
      {"nothing at all", WindowIdentity{}, std::nullopt},
      {"empty class, empty process", wmClass("", "", ""), std::nullopt},
      {"huge class", wmClass(huge, huge, "/usr/bin/x"), huge},
      {"a supported name with trailing bytes", wmClass(hugeChatgpt, "", std::nullopt), hugeChatgpt},
      // Only whole names, and the exact identifiers only in their own letter case.
      {"a name containing chatgpt", wmClass("chatgpt-helper", "ChatGPT Helper", std::nullopt),
       "chatgpt-helper"},
      {"a name with a NUL inside", wmClass(std::string("chatgpt\0x", 9), "", std::nullopt),
       std::string("chatgpt\0x", 9)},
      {"exact identifier in another case", wmClass("x", "Com.OpenAI.Codex", std::nullopt), "x"},
      {"desktop suffix only for desktop files", wmClass("chatgpt.desktop", "", std::nullopt),
       "chatgpt.desktop"},
  };
  expectIdentities(cases);
}

TEST(SupportedAppIdentity, EveryLinuxNameIsLowerCaseAndMapsToASupportedApp) {
  for (const auto& identity : supportedLinuxIdentities()) {
    // Adds the table name to any failure below, since the loop's expectations do not print it
    // themselves.
    SCOPED_TRACE(std::string(identity.name));
    EXPECT_TRUE(isSupportedBundleIdentifier(identity.bundleIdentifier));
    for (const char c : identity.name) EXPECT_FALSE(c >= 'A' && c <= 'Z');
    // With no executable path the browser rule cannot apply, so the result depends on the name
    // alone.
    EXPECT_EQ(supportedAppIdentity(wmClass(std::string(identity.name), "", std::nullopt)),
              std::string(identity.bundleIdentifier));
  }
  // The reverse lookup gives the identifier itself first and then its Linux names. Vectors compare
  // in order, so adding or reordering names in the table means updating these lists.
  EXPECT_EQ(identitiesMatching(kCodex),
            (std::vector<std::string>{kCodex, "chatgpt", "codex", "codex-desktop"}));
  EXPECT_EQ(identitiesMatching(kClaude), (std::vector<std::string>{kClaude, "claude", "claude-desktop"}));
}

}  // namespace
}  // namespace pellowynd
