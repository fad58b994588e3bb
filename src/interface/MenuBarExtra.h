#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

#include "interface/MenuContentView.h"

namespace pellowynd {

// The application's tray item: its icon, its accessible name "Pellowynd" and the menu. On a
// desktop without a tray the icon cannot be seen: when no tray host has appeared a few seconds
// after the start, the management window opens instead, once. The icon docks by itself when a
// host appears later.
class MenuBarExtra final : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kTrayHostGrace{3000};

  // `showWithoutTray` runs when the grace period ends without a tray host.
  MenuBarExtra(MenuContentView& content, std::function<void()> showWithoutTray,
               std::chrono::milliseconds trayHostGrace = kTrayHostGrace, QObject* parent = nullptr);

  // Puts the icon in the tray (or waits for one) and starts the grace period.
  void show();

  // The label: "MenuBarIcon" in its own colours, or a person-in-a-circle symbol without it.
  static QIcon label();
  static QIcon fallbackSymbol();

  QSystemTrayIcon& trayIcon() { return icon_; }

 private:
  MenuContentView& content_;
  std::function<void()> showWithoutTray_;
  QSystemTrayIcon icon_;
  QTimer grace_;
};

}  // namespace pellowynd
