#include "platform/x11/X11WindowBackground.h"

#include <xcb/xcb.h>

#include <QGuiApplication>

namespace pellowynd {

bool X11WindowBackground::fill(std::uintptr_t window, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection || window == 0) return false;
  // Qt's windows use a 24- or 32-bit TrueColor visual: the pixel is the colour itself, opaque.
  const std::uint32_t pixel = 0xff000000u | (std::uint32_t(red) << 16) | (std::uint32_t(green) << 8) | blue;
  const std::uint32_t values[] = {pixel};
  xcb_change_window_attributes(connection, static_cast<xcb_window_t>(window), XCB_CW_BACK_PIXEL, values);
  xcb_flush(connection);
  return true;
}

}  // namespace pellowynd
