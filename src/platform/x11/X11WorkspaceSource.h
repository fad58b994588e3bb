#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/x11/X11Session.h"
#include "signals/WorkspaceNotifier.h"
#include "signals/WorkspaceSource.h"

namespace pellowynd {

// Running applications and their launch, termination, activation and deactivation, read from
// the window manager's client list, the windows' process ids and the active window.
class X11WorkspaceSource final : public WorkspaceSource {
 public:
  explicit X11WorkspaceSource(X11Session& session);
  ~X11WorkspaceSource() override;

  std::vector<ApplicationSnapshot> runningApplications() override;
  std::unique_ptr<Registration> observe(Notification notification, Handler handler) override;

 private:
  void onBatch(const X11Session::Batch& batch);

  X11Session& session_;
  std::vector<ApplicationSnapshot> known_;  // what the last batch saw, in client-list order
  WorkspaceNotifier notifier_;
  std::shared_ptr<void> listener_;
};

}  // namespace pellowynd
