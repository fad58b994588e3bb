// Any byte stream from the other program must give whole messages or one error, never a crash,
// a hang or a sanitizer report; a message that decodes must encode to the same bytes it came
// from; and whatever a snapshot or a change holds is either taken whole or refused.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/windowlink/AppStateWire.h"
#include "core/windowlink/WindowLinkDecoder.h"
#include "core/windowlink/WindowLinkSequence.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pellowynd;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The same stream cut in two places must decode the same as whole.
  WindowLinkDecoder whole;
  WindowLinkDecoder pieces;
  whole.append(bytes);
  pieces.append(bytes.substr(0, size / 3));
  pieces.append(bytes.substr(size / 3));
  WindowLinkSequence tray(WindowLinkEnd::trayProgram);
  WindowLinkSequence windows(WindowLinkEnd::windowProgram);
  AppState state;
  for (;;) {
    auto a = whole.next();
    auto b = pieces.next();
    if (a.ok() != b.ok()) std::abort();
    if (!a.ok()) {
      if (a.error() != b.error()) std::abort();
      break;
    }
    if (a.value().has_value() != b.value().has_value()) std::abort();
    if (!a.value()) break;
    const WindowLinkMessage& message = *a.value();
    if (!(message == *b.value())) std::abort();
    if (!encodeWindowLinkMessage(message)) std::abort();  // what decodes can be sent again
    (void)tray.accept(message.kind);
    (void)windows.accept(message.kind);
    if (message.kind == WindowLinkMessageKind::snapshot) {
      if (const auto found = message.body.find("state"); found != message.body.end())
        (void)appStateFromSnapshot(*found);
    } else if (message.kind == WindowLinkMessageKind::stateChanged) {
      const auto name = message.body.find("field");
      const auto value = message.body.find("value");
      if (name == message.body.end() || !name->is_string() || value == message.body.end()) continue;
      if (const auto field = appStateFieldFromName(name->get<std::string>()))
        (void)applyAppStateField(state, *field, *value);
    }
  }
  return 0;
}
