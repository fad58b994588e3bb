/*
 * Matches an X window id against this process's visible, unmanaged top-level windows, testing
 * handle() first because winId() would otherwise create a native window.
 */
#include "platform/qt/OwnPanelWindows.h"

#include <QGuiApplication>
#include <QWindow>

namespace pellowynd {

bool isOwnPanelWindow(std::uint32_t window) {
  if (window == 0 || !qGuiApp) return false;
  for (const QWindow* own : QGuiApplication::topLevelWindows()) {
    if (own->handle() && own->isVisible() && own->flags().testFlag(Qt::X11BypassWindowManagerHint) &&
        own->winId() == window)
      return true;
  }
  return false;
}

}  // namespace pellowynd
