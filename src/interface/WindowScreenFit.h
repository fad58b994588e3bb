#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWindow;

namespace pellowynd {

// Keeps a window inside its screen: it never opens larger than the screen's available area
// (less panels and docks, and room for the window manager's frame), and its minimum and
// maximum sizes shrink to fit there too, so its title bar stays on the screen. What no longer
// fits is the window's content's to scroll.
class WindowScreenFit {
 public:
  // Room kept for the frame the window manager adds, in the window's own (logical) pixels,
  // until the real frame is known.
  static constexpr QMargins assumedFrame{8, 40, 8, 8};

  // The size a window of `wanted` size gets in `available` with `frame` around it.
  static QSize fitted(const QSize& wanted, const QRect& available, const QMargins& frame);
  // Applies the fit to the window before it is shown (its size, minimum and maximum), and
  // places it in the middle of the available area when it would not fit where it is.
  static void fit(QWindow& window);
};

}  // namespace pellowynd
