/*
 * Ties the tray icon to the application's menu and provides a way in where no tray exists. The
 * constructor wires up icon, menu and timer, but nothing is visible and no time runs until show().
 * When the timer ends, the tray is checked once and the fallback callback may run.
 */
#include "interface/MenuBarExtra.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "interface/MenuBarIconImage.h"

namespace pellowynd {

MenuBarExtra::MenuBarExtra(MenuContentView& content, std::function<void()> showWithoutTray,
                           std::chrono::milliseconds trayHostGrace, QObject* parent)
    : QObject(parent), content_(content), showWithoutTray_(std::move(showWithoutTray)) {
  icon_.setIcon(label());
  icon_.setToolTip(QStringLiteral("Pellowynd"));
  // The icon does not take ownership of the menu, so the content must outlive this object.
  icon_.setContextMenu(&content_.menu());
  // A left click opens the same menu as a right click, as a menu-bar item does.
  connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Only the plain click is handled here; the context menu set above already serves the right
    // click.
    if (reason == QSystemTrayIcon::Trigger) content_.menu().popup(QCursor::pos());
  });
  grace_.setSingleShot(true);
  grace_.setInterval(trayHostGrace);
  connect(&grace_, &QTimer::timeout, this, [this] {
    // The tray is checked when the time is up, so a host that appeared meanwhile suppresses the
    // callback, which may also be empty.
    if (!QSystemTrayIcon::isSystemTrayAvailable() && showWithoutTray_) showWithoutTray_();
  });
}

void MenuBarExtra::show() {
  icon_.show();
  grace_.start();
}

QIcon MenuBarExtra::label() {
  if (const auto& image = menuBarIconImage()) return QIcon(QPixmap::fromImage(*image));
  return fallbackSymbol();
}

QIcon MenuBarExtra::fallbackSymbol() {
  // A person in a circle, drawn here so that no icon theme is needed.
  QIcon icon;
  for (const int size : {18, 36, 72}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // All shapes are laid out on an 18-unit grid and scaled: at 36 pixels s is 2, and the ring's
    // box runs from 2 to 34.
    const double s = size / 18.0;
    painter.setPen(QPen(QColor(230, 230, 235), 1.4 * s));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(1 * s, 1 * s, 16 * s, 16 * s));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(230, 230, 235));
    painter.drawEllipse(QRectF(6.5 * s, 4 * s, 5 * s, 5 * s));
    QPainterPath body;
    body.addEllipse(QRectF(4 * s, 10 * s, 10 * s, 9 * s));
    QPainterPath circle;
    // This is the inner edge of the ring: radius 8 less half the 1.4 pen is 7.3, hence a width of
    // 14.6. The shoulders reach down to 19, beyond the grid, and are clipped to it.
    circle.addEllipse(QRectF(1.7 * s, 1.7 * s, 14.6 * s, 14.6 * s));
    painter.drawPath(body.intersected(circle));
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace pellowynd
