#pragma once

#include <memory>
#include <vector>

#include "signals/WorkspaceSource.h"

namespace pellowynd {

// The registrations of a workspace source and the announcement of what changed between two
// readings of the running applications; every desktop's source announces the same way.
class WorkspaceNotifier {
 public:
  WorkspaceNotifier() = default;
  ~WorkspaceNotifier();
  WorkspaceNotifier(const WorkspaceNotifier&) = delete;
  WorkspaceNotifier& operator=(const WorkspaceNotifier&) = delete;

  std::unique_ptr<WorkspaceSource::Registration> observe(WorkspaceSource::Notification notification,
                                                         WorkspaceSource::Handler handler);
  void send(WorkspaceSource::Notification notification, const ApplicationSnapshot& snapshot);

  // Departures first, then arrivals, then the focus moving from one app to another. The same
  // application is the same process under the same identity: a process whose windows come to
  // name another app counts as one application leaving and another arriving, so a supported
  // app is announced even when its process was seen first under another name.
  void announceChanges(const std::vector<ApplicationSnapshot>& before,
                       const std::vector<ApplicationSnapshot>& now);

 private:
  class Reg;
  std::vector<Reg*> registrations_;
};

}  // namespace pellowynd
