#pragma once

#include <QMenu>
#include <QObject>
#include <QString>
#include <functional>

namespace pellowynd {

// The tray menu: "Open Tovrel…", then the two items every desktop application has in its
// menu, "Settings…" and "Quit".
class MenuContentView final : public QObject {
  Q_OBJECT

 public:
  // Opens the window with the identifier ("management" or "settings"), bringing it to the front.
  using OpenWindowAction = std::function<void(const QString& identifier)>;

  MenuContentView(OpenWindowAction openWindow, std::function<void()> quit, QObject* parent = nullptr);

  QMenu& menu() { return menu_; }

  // "Open Tovrel…": the management window comes to the front, also over another application.
  void openTovrel();

 private:
  OpenWindowAction openWindow_;
  std::function<void()> quit_;
  QMenu menu_;
};

}  // namespace pellowynd
