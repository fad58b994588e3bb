#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pellowynd {

// What travels between the tray program and the window program. The tray program sends the
// observable state and its changes and asks for windows; the window program sends the windows'
// calls back.
enum class WindowLinkMessageKind : std::uint8_t {
  // Tray program to window program.
  snapshot = 1,        // {"state": <AppState snapshot>, "updates": <update state>}
  stateChanged = 2,    // {"field": name, "value": value}
  updatesChanged = 3,  // <update state>
  openWindow = 4,      // {"window": "management" | "settings", "sequence": n}
  // Window program to tray program.
  hello = 16,            // {"protocol": 1}
  commit = 17,           // {"settings": <settings document>}
  coordinatorCall = 18,  // {"call": name, "flag": bool}; also "takeDesktopIntegrationAction"
  stateWrite = 19,       // {"field": name, "value": value}
  importCharacter = 20,  // {"path": text}
  updatesCall = 21,      // {"call": name, "channel": text}
  idle = 22,             // {"sequence": the last window request handled}; no window is open
};

// One message: its kind and a JSON object.
struct WindowLinkMessage {
  WindowLinkMessageKind kind = WindowLinkMessageKind::hello;
  nlohmann::json body = nlohmann::json::object();

  friend bool operator==(const WindowLinkMessage&, const WindowLinkMessage&) = default;
};

// The frame: one byte of format version, one byte of kind, the body's length as four bytes
// (big-endian), then the body as compact UTF-8 JSON text.
inline constexpr std::uint8_t kWindowLinkVersion = 1;
inline constexpr std::size_t kWindowLinkHeaderSize = 6;
// Far above the largest real message (a snapshot with a few hundred characters), far below
// what would hurt either program to buffer.
inline constexpr std::size_t kWindowLinkMaximumBodySize = 4 * 1024 * 1024;

bool isWindowLinkMessageKind(std::uint8_t value);
std::string_view windowLinkMessageKindName(WindowLinkMessageKind kind);

// The framed bytes; none when the body is not an object, holds text that is not UTF-8, or is
// larger than the cap.
std::optional<std::string> encodeWindowLinkMessage(const WindowLinkMessage& message);

}  // namespace pellowynd
