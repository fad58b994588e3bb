/*
 * Keeps the last list of running applications and, when a batch changes clients or the active
 * window, has the notifier announce the differences to observers.
 */
#include "platform/wayland/WaylandWorkspaceSource.h"

#include <utility>

namespace pellowynd {

WaylandWorkspaceSource::WaylandWorkspaceSource(CompositorWindows& windows)
    : windows_(windows), known_(windows.runningApplications()) {
  listener_ = windows_.addListener([this](const CompositorWindows::Batch& batch) {
    if (!batch.clientsChanged && !batch.activeChanged) return;
    auto now = windows_.runningApplications();
    // known_ is already the new list when handlers run, so a batch arriving during them is
    // compared with the right one.
    const auto before = std::exchange(known_, now);
    notifier_.announceChanges(before, now);
  });
}

std::vector<ApplicationSnapshot> WaylandWorkspaceSource::runningApplications() {
  return windows_.runningApplications();
}

std::unique_ptr<WorkspaceSource::Registration> WaylandWorkspaceSource::observe(Notification notification,
                                                                               Handler handler) {
  return notifier_.observe(notification, std::move(handler));
}

}  // namespace pellowynd
