/*
 * Turns the session's client list into one snapshot per process and reports differences between
 * successive lists to observers. Queries build a fresh list, while known_ moves on only with
 * batches.
 */
#include "platform/x11/X11WorkspaceSource.h"

#include <utility>

#include "signals/ApplicationWindows.h"

namespace pellowynd {
namespace {

std::vector<ApplicationSnapshot> snapshotsOf(const X11Session& session) {
  std::vector<ApplicationSnapshot> result;
  const auto active = session.activePid();
  for (const auto& client : session.clients()) {
    // Windows without a process id are skipped. As client.pid is set here, an empty active id
    // compares unequal.
    if (client.pid) addApplicationWindow(result, *client.pid, client.bundleIdentifier, active == client.pid);
  }
  return result;
}

}  // namespace

X11WorkspaceSource::X11WorkspaceSource(X11Session& session) : session_(session) {
  // Taken before listening, so applications already running are the baseline rather than launches.
  known_ = snapshotsOf(session_);
  listener_ = session_.addListener([this](const X11Session::Batch& batch) { onBatch(batch); });
}

X11WorkspaceSource::~X11WorkspaceSource() = default;

std::vector<ApplicationSnapshot> X11WorkspaceSource::runningApplications() {
  session_.ensureConnected();
  return snapshotsOf(session_);
}

std::unique_ptr<WorkspaceSource::Registration> X11WorkspaceSource::observe(Notification notification,
                                                                           Handler handler) {
  return notifier_.observe(notification, std::move(handler));
}

void X11WorkspaceSource::onBatch(const X11Session::Batch& batch) {
  if (!batch.clientsChanged && !batch.activeChanged) return;
  auto now = snapshotsOf(session_);
  // known_ is updated before the announcement, so a batch arriving from within a handler compares
  // against the new list.
  const auto before = std::exchange(known_, now);
  notifier_.announceChanges(before, now);
}

}  // namespace pellowynd
