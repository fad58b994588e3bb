/*
 * Keeps a list of handlers and turns two readings of the running applications into notifications
 * for them. The caller of observe() owns the registration, while the notifier holds only a plain
 * pointer to it. Each side therefore tells the other when it goes away, and either may be
 * destroyed first. announceChanges() compares the readings and passes each difference to send().
 */
#include "signals/WorkspaceNotifier.h"

#include <algorithm>

namespace pellowynd {
namespace {

// Matches on process and identity but not on isActive, so a focus change does not look like
// another application. The result points into the list and lives no longer than it does.
const ApplicationSnapshot* sameApplication(const std::vector<ApplicationSnapshot>& list,
                                           const ApplicationSnapshot& app) {
  const auto found = std::find_if(list.begin(), list.end(), [&](const auto& s) {
    return s.processIdentifier == app.processIdentifier && s.bundleIdentifier == app.bundleIdentifier;
  });
  return found == list.end() ? nullptr : &*found;
}

}  // namespace

class WorkspaceNotifier::Reg final : public WorkspaceSource::Registration {
 public:
  Reg(WorkspaceNotifier* owner, WorkspaceSource::Notification notification, WorkspaceSource::Handler handler)
      : owner_(owner), notification(notification), handler(std::move(handler)) {}
  ~Reg() override {
    // The owner is null once the notifier has gone; then there is no list left to leave.
    if (owner_) std::erase(owner_->registrations_, this);
  }
  void detach() { owner_ = nullptr; }

  WorkspaceNotifier* owner_;
  WorkspaceSource::Notification notification;
  WorkspaceSource::Handler handler;
};

WorkspaceNotifier::~WorkspaceNotifier() {
  for (auto* r : registrations_) r->detach();
}

std::unique_ptr<WorkspaceSource::Registration> WorkspaceNotifier::observe(
    WorkspaceSource::Notification notification, WorkspaceSource::Handler handler) {
  auto registration = std::make_unique<Reg>(this, notification, std::move(handler));
  registrations_.push_back(registration.get());
  return registration;
}

void WorkspaceNotifier::send(WorkspaceSource::Notification notification, const ApplicationSnapshot& snapshot) {
  // Iterates over a copy because handlers may add or drop registrations, which would invalidate
  // iterators of the live list. One added during this send is first called by the next.
  const auto current = registrations_;
  for (auto* r : current) {
    // A handler may drop other registrations; only call those still registered.
    if (std::find(registrations_.begin(), registrations_.end(), r) == registrations_.end()) continue;
    if (r->notification == notification) r->handler(snapshot);
  }
}

void WorkspaceNotifier::announceChanges(const std::vector<ApplicationSnapshot>& before,
                                        const std::vector<ApplicationSnapshot>& now) {
  using Notification = WorkspaceSource::Notification;
  for (const auto& old : before) {
    // Sends the old snapshot, as the new reading has none. An active application that ends gets no
    // didDeactivate.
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
    // A newly arrived application that is already active counts as activated, so it gets didLaunch
    // and then didActivate.
    if (app.isActive && (!old || !old->isActive)) send(Notification::didActivate, app);
  }
}

}  // namespace pellowynd
