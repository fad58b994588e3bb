#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/support/Geometry.h"
#include "signals/SupportedAppIdentity.h"

namespace pellowynd {

// One window as a compositor helper (our GNOME Shell extension or KWin script) describes it.
// The frame is in the compositor's logical layout, y down, which is also the XWayland root's
// space (see docs/platform.md for KWin's own-scaling mode).
struct WindowReport {
  enum class Client { wayland, x11 };
  std::uint64_t id = 0;  // the compositor's stable number of the window, never 0
  WindowIdentity identity;
  std::int32_t pid = 0;  // 0: the compositor does not know it
  Rect frame;
  bool minimized = false;
  Client client = Client::wayland;
  std::uint32_t x11Window = 0;  // the X11 window id of an XWayland client, else 0
};

// What the helpers send is outside input: every message is bounded and checked, and a message
// with an unknown member, a wrong type, an out-of-range number, a control character or
// malformed UTF-8 is refused as a whole. The error names the member, never echoes its value.
constexpr std::size_t kMaxWindowReportBytes = 4096;
constexpr std::size_t kMaxWindowListBytes = 256 * 1024;
constexpr std::size_t kMaxReportedWindows = 256;
constexpr std::size_t kMaxIdentityTextBytes = 255;

using WindowReportResult = std::variant<WindowReport, std::string>;
using WindowListResult = std::variant<std::vector<WindowReport>, std::string>;

// One JSON object: {"id", "pid", "x", "y", "width", "height", "minimized", "client", "x11Window",
// "wmClass", "wmClassInstance", "gtkApplicationId", "appId", "sandboxedAppId", "desktopFile"}; "id", the frame and
// "client" are required.
WindowReportResult parseWindowReport(std::string_view json);
// A JSON array of such objects, every managed normal window of the session.
WindowListResult parseWindowList(std::string_view json);
// The size of the compositor's whole logical layout (all outputs): {"width", "height"}.
std::variant<Size, std::string> parseLayoutSize(std::string_view json);

}  // namespace pellowynd
