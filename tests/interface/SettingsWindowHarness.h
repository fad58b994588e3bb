#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <functional>

#include "core/state/AppState.h"
#include "interface/AppStateBridge.h"
#include "interface/FakeUpdateController.h"
#include "interface/ManagementWindowHarness.h"
#include "interface/RecordingCoordinator.h"
#include "interface/SettingsWindowController.h"
#include "support/QtEventLoop.h"

namespace pellowynd::testing {

// The real settings window over a real AppState. The recording coordinator publishes every
// commit normalised, as the real one does after saving, so controls show stored values.
class SettingsWindowHarness {
 public:
  explicit SettingsWindowHarness(bool updatesEnabled = true)
      : updates(updatesEnabled), bridge(state, coordinator), controller(bridge, &updates) {
    coordinator.onCall = [this](const RecordingCoordinator::Call& call) {
      if (call.operation == "commit") state.setSettings(coordinator.commits.back().normalized());
    };
  }

  QQuickWindow* open() { return openWindowAndSettle(controller); }
  void settle(int milliseconds = 30) { runEventsFor(milliseconds); }

  QQuickItem* find(const QString& objectName) const {
    QQuickWindow* window = controller.window();
    return window ? findAny(window->contentItem(), objectName) : nullptr;
  }
  // Hidden items too: the settings form hides nothing, but a disabled group still counts.
  static QQuickItem* findAny(QQuickItem* item, const QString& objectName) {
    for (QQuickItem* child : item->childItems()) {
      if (child->objectName() == objectName) return child;
      if (QQuickItem* found = findAny(child, objectName)) return found;
    }
    return nullptr;
  }

  AppState state;
  RecordingCoordinator coordinator;
  FakeUpdateController updates;
  AppStateBridge bridge;
  SettingsWindowController controller;
};

}  // namespace pellowynd::testing
