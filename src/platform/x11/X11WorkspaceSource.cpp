#include "platform/x11/X11WorkspaceSource.h"

#include "core/services/TovrelDesktopApplication.h"

#include <algorithm>

namespace pellowynd {
namespace {

// One snapshot per process, in the order its first window appears. A process counts as the
// app whose identity any of its windows carries; a supported identity wins.
std::vector<ApplicationSnapshot> snapshotsOf(const X11Session& session) {
  std::vector<ApplicationSnapshot> result;
  const auto active = session.activePid();
  for (const auto& client : session.clients()) {
    if (!client.pid) continue;
    auto found = std::find_if(result.begin(), result.end(),
                              [&](const auto& s) { return s.processIdentifier == *client.pid; });
    if (found == result.end()) {
      result.push_back({client.bundleIdentifier, active == client.pid, *client.pid});
      continue;
    }
    if (client.bundleIdentifier &&
        (!found->bundleIdentifier || (isSupportedBundleIdentifier(*client.bundleIdentifier) &&
                                      !isSupportedBundleIdentifier(*found->bundleIdentifier)))) {
      found->bundleIdentifier = client.bundleIdentifier;
    }
  }
  return result;
}

// The same application in another reading: the same process under the same identity. A
// process whose windows come to name another app counts as one application leaving and
// another arriving, so a supported app is announced even when its process was seen first
// under another name.
const ApplicationSnapshot* sameApplication(const std::vector<ApplicationSnapshot>& list,
                                           const ApplicationSnapshot& app) {
  const auto found = std::find_if(list.begin(), list.end(), [&](const auto& s) {
    return s.processIdentifier == app.processIdentifier && s.bundleIdentifier == app.bundleIdentifier;
  });
  return found == list.end() ? nullptr : &*found;
}

}  // namespace

class X11WorkspaceSource::Reg final : public Registration {
 public:
  Reg(X11WorkspaceSource* owner, Notification notification, Handler handler)
      : owner_(owner), notification(notification), handler(std::move(handler)) {}
  ~Reg() override {
    if (owner_) std::erase(owner_->registrations_, this);
  }
  void detach() { owner_ = nullptr; }

  X11WorkspaceSource* owner_;
  Notification notification;
  Handler handler;
};

X11WorkspaceSource::X11WorkspaceSource(X11Session& session) : session_(session) {
  known_ = snapshotsOf(session_);
  listener_ = session_.addListener([this](const X11Session::Batch& batch) { onBatch(batch); });
}

X11WorkspaceSource::~X11WorkspaceSource() {
  for (auto* r : registrations_) r->detach();
}

std::vector<ApplicationSnapshot> X11WorkspaceSource::runningApplications() {
  session_.ensureConnected();
  return snapshotsOf(session_);
}

std::unique_ptr<WorkspaceSource::Registration> X11WorkspaceSource::observe(Notification notification,
                                                                           Handler handler) {
  auto registration = std::make_unique<Reg>(this, notification, std::move(handler));
  registrations_.push_back(registration.get());
  return registration;
}

void X11WorkspaceSource::send(Notification notification, const ApplicationSnapshot& snapshot) {
  const auto current = registrations_;
  for (auto* r : current) {
    // A handler may drop other registrations; only call those still registered.
    if (std::find(registrations_.begin(), registrations_.end(), r) == registrations_.end()) continue;
    if (r->notification == notification) r->handler(snapshot);
  }
}

void X11WorkspaceSource::onBatch(const X11Session::Batch& batch) {
  if (!batch.clientsChanged && !batch.activeChanged) return;
  const auto now = snapshotsOf(session_);
  const auto before = std::move(known_);
  known_ = now;
  // Departures first, then arrivals, then the focus moving from one app to another.
  for (const auto& old : before) {
    if (!sameApplication(now, old)) send(Notification::didTerminate, old);
  }
  for (const auto& app : now) {
    if (!sameApplication(before, app)) send(Notification::didLaunch, app);
  }
  for (const auto& app : now) {
    const auto* old = sameApplication(before, app);
    if (old && old->isActive && !app.isActive) send(Notification::didDeactivate, app);
  }
  for (const auto& app : now) {
    const auto* old = sameApplication(before, app);
    if (app.isActive && (!old || !old->isActive)) send(Notification::didActivate, app);
  }
}

}  // namespace pellowynd
