#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <optional>

#include "core/support/Geometry.h"

namespace pellowynd {

// The one conversion between the core's global space (y up, origin at the bottom-left of the
// primary screen, Qt's logical pixels) and the two spaces of the window system:
// - Qt's virtual desktop: logical pixels, y down, every screen at its own position;
// - the X server's root window: device pixels, y down, origin at the root's top-left.
// Qt on X11 keeps every screen's top-left corner where the server has it and divides
// distances inside a screen by that screen's device-pixel ratio; the conversion from device
// pixels does the same, so the window tracker, the pointer and the panels meet. The screens
// (RandR monitors, as Qt reads them, with the scale factors Qt applies) are read at every call,
// so a change of layout needs no notification. Without a primary screen nothing can be placed.

// Point in Qt global coordinates to the core's space.
Point fromQtGlobal(const QPointF& point);
// Rectangle in Qt global coordinates (a screen's geometry) to the core's space.
Rect fromQtGlobal(const QRectF& rect);

// Rectangle of the core's space to Qt global pixels; none when it is not finite, has no area
// or lies beyond what a window system can address (every double is checked before it becomes
// an int).
std::optional<QRect> toQtGlobal(const Rect& rect);

// Point of the root window in device pixels to the core's space, through the screen that holds
// it (the nearest one when none does). None while Qt knows no screen (no GUI application).
std::optional<Point> fromDevicePixels(const QPointF& point);
// Rectangle of the root window in device pixels (a window's frame) to the core's space, through
// the screen that holds its centre: its size is divided by that screen's ratio only. None while
// Qt knows no screen.
std::optional<Rect> fromDevicePixels(const QRectF& rect);

// The primary screen's height in logical pixels: the top of the primary screen in the core's
// space. None while Qt knows no screen.
std::optional<double> primaryScreenTop();

}  // namespace pellowynd
