/*
 * Builds the frames that WindowLinkDecoder takes apart, and holds the check for known kinds that
 * the decoder applies to the second header byte. Encoding refuses a body the decoder would reject,
 * so a bad message fails at the sender and does not break the receiver's stream.
 */
#include "core/windowlink/WindowLinkMessage.h"

namespace pellowynd {

bool isWindowLinkMessageKind(std::uint8_t value) {
  // The two ranges are the two directions, with 5 to 15 unused. A new kind must be added here as
  // well as to the enum, or the decoder refuses it.
  return (value >= 1 && value <= 4) || (value >= 16 && value <= 22);
}

std::string_view windowLinkMessageKindName(WindowLinkMessageKind kind) {
  switch (kind) {
    case WindowLinkMessageKind::snapshot:
      return "snapshot";
    case WindowLinkMessageKind::stateChanged:
      return "stateChanged";
    case WindowLinkMessageKind::updatesChanged:
      return "updatesChanged";
    case WindowLinkMessageKind::openWindow:
      return "openWindow";
    case WindowLinkMessageKind::hello:
      return "hello";
    case WindowLinkMessageKind::commit:
      return "commit";
    case WindowLinkMessageKind::coordinatorCall:
      return "coordinatorCall";
    case WindowLinkMessageKind::stateWrite:
      return "stateWrite";
    case WindowLinkMessageKind::importCharacter:
      return "importCharacter";
    case WindowLinkMessageKind::updatesCall:
      return "updatesCall";
    case WindowLinkMessageKind::idle:
      return "idle";
  }
  return "unknown";
}

std::optional<std::string> encodeWindowLinkMessage(const WindowLinkMessage& message) {
  if (!message.body.is_object()) return std::nullopt;
  std::string body;
  try {
    body = message.body.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // text that is not UTF-8
  }
  // Measured on the encoded text, which also keeps the length within its four bytes.
  if (body.size() > kWindowLinkMaximumBodySize) return std::nullopt;
  std::string frame;
  frame.reserve(kWindowLinkHeaderSize + body.size());
  frame.push_back(static_cast<char>(kWindowLinkVersion));
  frame.push_back(static_cast<char>(message.kind));
  const auto length = static_cast<std::uint32_t>(body.size());
  // Highest byte first: a length of 258 is written as 0, 0, 1, 2.
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((length >> shift) & 0xFF));
  frame += body;
  return frame;
}

}  // namespace pellowynd
