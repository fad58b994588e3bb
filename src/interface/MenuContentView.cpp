/*
 * Builds the tray menu and turns each chosen item into a call of one of the two callbacks given at
 * construction.
 */
#include "interface/MenuContentView.h"

namespace pellowynd {

// Both callbacks must hold a function: they are called unchecked, and an empty std::function
// throws when called.
MenuContentView::MenuContentView(OpenWindowAction openWindow, std::function<void()> quit, QObject* parent)
    : QObject(parent), openWindow_(std::move(openWindow)), quit_(std::move(quit)) {
  menu_.setTitle(QStringLiteral("Pellowynd"));
  menu_.addAction(QStringLiteral("Open Tovrel\u2026"), this, &MenuContentView::openTovrel);
  menu_.addAction(QStringLiteral("Settings\u2026"), this,
                  [this] { openWindow_(QStringLiteral("settings")); });
  menu_.addAction(QStringLiteral("Quit"), this, [this] { quit_(); });
}

void MenuContentView::openTovrel() {
  openWindow_(QStringLiteral("management"));
}

}  // namespace pellowynd
