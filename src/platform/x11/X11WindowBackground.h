#pragma once

#include <cstdint>

namespace pellowynd {

// What the X server paints into a window of ours before its first frame arrives. Qt leaves a
// window's background unset, so until the first frame is drawn (which can take a second while
// a large scene is built) the server shows black; with a background pixel set, the window
// shows that colour from the moment it is mapped.
class X11WindowBackground {
 public:
  // Sets the background of the X window `window` (a native window id) on Qt's own connection
  // to the X server; false when the program does not run on X.
  static bool fill(std::uintptr_t window, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
};

}  // namespace pellowynd
