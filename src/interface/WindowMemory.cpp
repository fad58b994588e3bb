/*
 * Gives memory back after a window is hidden or destroyed.
 */
#include "interface/WindowMemory.h"

#include <QPointer>
#include <QTimer>
#include <QWindow>

#include "interface/TovrelArtwork.h"
#include "platform/linux/HeapRelease.h"

namespace pellowynd {

void releaseWhenHidden(QWindow& window, QObject& owner, std::function<void()> release) {
  QObject::connect(&window, &QWindow::visibleChanged, &owner,
                   [window = QPointer<QWindow>(&window), &owner, release = std::move(release)](bool visible) {
                     if (visible) return;
                     QTimer::singleShot(0, &owner, [window, release] {
                       // By now the window may be destroyed or visible again, so both are checked.
                       if (window && !window->isVisible()) release();
                     });
                   });
}

void releaseWindowCaches() {
  // The wallpaper goes first, so that its memory can be part of what is handed back.
  TovrelArtwork::releaseWallpaper();
  releaseFreedHeapMemory();
}

}  // namespace pellowynd
