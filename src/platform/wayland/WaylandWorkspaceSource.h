#pragma once

#include <memory>
#include <vector>

#include "platform/wayland/CompositorWindows.h"
#include "signals/WorkspaceNotifier.h"
#include "signals/WorkspaceSource.h"

namespace pellowynd {

// Running applications and their launch, termination, activation and deactivation on a Wayland
// session, from the compositor helper's reports: an app runs while it has a managed window.
class WaylandWorkspaceSource final : public WorkspaceSource {
 public:
  explicit WaylandWorkspaceSource(CompositorWindows& windows);

  std::vector<ApplicationSnapshot> runningApplications() override;
  std::unique_ptr<Registration> observe(Notification notification, Handler handler) override;

 private:
  CompositorWindows& windows_;
  std::vector<ApplicationSnapshot> known_;
  WorkspaceNotifier notifier_;
  std::shared_ptr<void> listener_;
};

}  // namespace pellowynd
