/*
 * Keeps a table of the supported applications that run, keyed by process id, and derives the
 * published values from it. start() fills the table from a full list of snapshots and then
 * registers one handler per notification. A handler turns its notification into an event and posts
 * it to the main queue, where apply() edits the table and publishState() works out the values
 * again.
 */
#include "signals/CodexApplicationObserver.h"

namespace pellowynd {
namespace {

bool isSupported(const ApplicationSnapshot& snapshot) {
  // A snapshot without a bundle identifier counts as unsupported; the test must come before the
  // dereference.
  return snapshot.bundleIdentifier && isSupportedBundleIdentifier(*snapshot.bundleIdentifier);
}

}  // namespace

// The provider captures the workspace by reference, so the workspace must outlive this observer.
CodexApplicationObserver::CodexApplicationObserver(WorkspaceSource& workspace, MainQueue& mainQueue)
    : CodexApplicationObserver([&workspace] { return workspace.runningApplications(); }, workspace,
                               mainQueue) {}

CodexApplicationObserver::CodexApplicationObserver(SnapshotProvider snapshotProvider,
                                                   WorkspaceSource& notificationCenter, MainQueue& mainQueue)
    : snapshotProvider_(std::move(snapshotProvider)),
      notificationCenter_(notificationCenter),
      mainQueue_(mainQueue) {}

CodexApplicationObserver::~CodexApplicationObserver() {
  stop();
}

void CodexApplicationObserver::start() {
  if (!notificationTokens_.empty()) return;
  refresh(snapshotProvider_());
  using N = WorkspaceSource::Notification;
  observe(N::didLaunch, &ApplicationEvent::launched);
  observe(N::didTerminate, &ApplicationEvent::terminated);
  observe(N::didActivate, &ApplicationEvent::activated);
  observe(N::didDeactivate, &ApplicationEvent::deactivated);
}

void CodexApplicationObserver::refresh(const std::vector<ApplicationSnapshot>& snapshots) {
  std::map<std::int32_t, ApplicationSnapshot> table;
  for (const auto& snapshot : snapshots) {
    // When two snapshots share a process id, try_emplace keeps the first.
    if (isSupported(snapshot)) table.try_emplace(snapshot.processIdentifier, snapshot);
  }
  // The table is replaced whole, so an application absent from the list drops out.
  tovrelApplications_ = std::move(table);
  publishState();
}

void CodexApplicationObserver::observe(WorkspaceSource::Notification notification, Transform transform) {
  // The weak pointer tells whether the observer still exists without keeping it alive. The queued
  // job tests it again, since the observer can be destroyed between the post and the run.
  std::weak_ptr<int> alive = lifetime_;
  auto handler = [this, alive, transform = std::move(transform)](const ApplicationSnapshot& snapshot) {
    if (alive.expired()) return;
    const ApplicationEvent event = transform(snapshot);
    // Applied on a later turn of the main thread, never inside the notification.
    mainQueue_.post([this, alive, event] {
      if (!alive.expired()) apply(event);
    });
  };
  notificationTokens_.push_back(notificationCenter_.observe(notification, std::move(handler)));
}

void CodexApplicationObserver::apply(const ApplicationEvent& event) {
  if (!isSupported(event.snapshot)) return;
  const auto pid = event.snapshot.processIdentifier;
  switch (event.kind) {
    case ApplicationEvent::Kind::terminated:
      removeSnapshot(pid);
      break;
    case ApplicationEvent::Kind::activated:
      // Every other row loses its active flag first, so activation does not depend on a
      // deactivation event for the previous application.
      for (auto& [_, snapshot] : tovrelApplications_) snapshot.isActive = false;
      tovrelApplications_.insert_or_assign(pid, event.snapshot);
      break;
    case ApplicationEvent::Kind::launched:
    case ApplicationEvent::Kind::deactivated:
      // The row takes the flag from the snapshot; a deactivated application stays in the table
      // because it still runs.
      tovrelApplications_.insert_or_assign(pid, event.snapshot);
      break;
  }
  publishState();
}

std::optional<ApplicationSnapshot> CodexApplicationObserver::removeSnapshot(std::int32_t processIdentifier) {
  const auto found = tovrelApplications_.find(processIdentifier);
  if (found == tovrelApplications_.end()) return std::nullopt;
  // Copied before the erase, which invalidates the iterator.
  ApplicationSnapshot removed = found->second;
  tovrelApplications_.erase(found);
  return removed;
}

// Without an active row the process id falls back to the lowest key. With rows 10 and 20, 20
// active gives 20; none active gives 10, not frontmost and no active application. An empty table
// gives no id.
void CodexApplicationObserver::publishState() {
  const ApplicationSnapshot* active = nullptr;
  for (const auto& [_, snapshot] : tovrelApplications_) {
    if (snapshot.isActive) {
      active = &snapshot;
      break;
    }
  }
  publish(willChange_, isRunning_, !tovrelApplications_.empty());
  publish(willChange_, isFrontmost_, active != nullptr);
  std::optional<std::int32_t> pid;
  if (active) {
    pid = active->processIdentifier;
  } else if (!tovrelApplications_.empty()) {
    pid = tovrelApplications_.begin()->first;
  }
  publish(willChange_, processIdentifier_, pid);
  publish(willChange_, activeApplication_,
          active ? tovrelDesktopApplicationFromBundleIdentifier(active->bundleIdentifier) : std::nullopt);
}

void CodexApplicationObserver::stop() {
  // Emptying the vector also lets start() register again.
  notificationTokens_.clear();
}

}  // namespace pellowynd
