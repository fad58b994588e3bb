#pragma once

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "core/state/AppState.h"
#include "interface/AppStateBridge.h"
#include "interface/FakeUpdateController.h"
#include "interface/ManagementWindowController.h"
#include "interface/RecordingCoordinator.h"
#include "support/QtEventLoop.h"

namespace pellowynd::testing {

// Opens a window controller's window and lets it settle on screen; null when it was not made.
template <typename Controller>
QQuickWindow* openWindowAndSettle(Controller& controller) {
  controller.open();
  QQuickWindow* window = controller.window();
  if (window) {
    (void)QTest::qWaitForWindowExposed(window);
    runEventsFor(30);
  }
  return window;
}

// The real management window over a real AppState, with a recording coordinator and a fake
// update controller; helpers find items by object name and click them as a user would.
class ManagementWindowHarness {
 public:
  explicit ManagementWindowHarness(bool updatesEnabled = true, ReleaseDiagnosticsSnapshot release = {},
                                   std::string compatibility = compatibilitySentence)
      : state(std::move(release), std::move(compatibility)),
        updates(updatesEnabled),
        bridge(state, coordinator),
        controller(bridge, &updates) {}

  static constexpr char compatibilitySentence[] =
      "Locally materialized Codex tasks are compatible, regardless of where they started.";

  QQuickWindow* open() { return openWindowAndSettle(controller); }

  void settle(int milliseconds = 30) { runEventsFor(milliseconds); }

  // The first visible item of that name, walking the visual tree (items a Repeater or a Loader
  // made have no QObject parent to search).
  QQuickItem* find(const QString& objectName) const {
    QQuickWindow* window = controller.window();
    return window ? findBelow(window->contentItem(), objectName) : nullptr;
  }
  // The first item of that name inside another named item (sections reuse names).
  QQuickItem* findIn(const QString& scope, const QString& objectName) const {
    QQuickItem* parent = find(scope);
    return parent ? findBelow(parent, objectName) : nullptr;
  }
  // The texts of every visible item of that name inside a named item, in tree order.
  QStringList textsIn(const QString& scope, const QString& objectName) const {
    QStringList texts;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
      for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == objectName && child->isVisible())
          texts << child->property("text").toString();
        walk(child);
      }
    };
    if (QQuickItem* parent = find(scope)) walk(parent);
    return texts;
  }
  static QQuickItem* findBelow(QQuickItem* item, const QString& objectName) {
    for (QQuickItem* child : item->childItems()) {
      if (child->objectName() == objectName && child->isVisible()) return child;
      if (QQuickItem* found = findBelow(child, objectName)) return found;
    }
    return nullptr;
  }

  // Clicks an item at a point given as fractions of its size (the centre by default), after
  // scrolling the detail so that the point is inside the window.
  void click(QQuickItem* item, double fx = 0.5, double fy = 0.5) {
    QQuickWindow* window = controller.window();
    bringIntoView(item);
    const QPointF local(item->width() * fx, item->height() * fy);
    const QPoint point = item->mapToScene(local).toPoint();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, point);
    settle();
  }

  void select(const QString& section) { click(find("sidebar_" + section)); }

  // Scrolls the detail so that the item is visible.
  void bringIntoView(QQuickItem* item) {
    QQuickItem* detail = find("detail");
    if (!detail || !item || !detail->isAncestorOf(item)) return;
    QQuickItem* flickable = nullptr;
    for (QQuickItem* child : detail->childItems()) {
      if (child->inherits("QQuickFlickable")) flickable = child;
    }
    if (!flickable) return;
    const double top = item->mapToItem(flickable, QPointF(0, 0)).y();
    const double contentY = flickable->property("contentY").toDouble();
    const double height = flickable->height();
    if (top < 0 || top + item->height() > height) {
      const double target = std::max(0.0, contentY + top - 20);
      flickable->setProperty("contentY", target);
      settle();
    }
  }

  AppState state;
  RecordingCoordinator coordinator;
  FakeUpdateController updates;
  AppStateBridge bridge;
  ManagementWindowController controller;
};

}  // namespace pellowynd::testing
