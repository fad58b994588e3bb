#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/services/TovrelDesktopApplication.h"
#include "core/support/MainQueue.h"
#include "signals/ChangeAnnouncer.h"
#include "signals/WorkspaceSource.h"

namespace pellowynd {

// Knows which supported desktop app runs and which one is frontmost. Main thread only.
class CodexApplicationObserver {
 public:
  using ApplicationSnapshot = pellowynd::ApplicationSnapshot;

  struct ApplicationEvent {
    enum class Kind { launched, terminated, activated, deactivated };
    Kind kind = Kind::launched;
    ApplicationSnapshot snapshot;

    static ApplicationEvent launched(const ApplicationSnapshot& s) { return {Kind::launched, s}; }
    static ApplicationEvent terminated(const ApplicationSnapshot& s) { return {Kind::terminated, s}; }
    static ApplicationEvent activated(const ApplicationSnapshot& s) { return {Kind::activated, s}; }
    static ApplicationEvent deactivated(const ApplicationSnapshot& s) { return {Kind::deactivated, s}; }
    friend bool operator==(const ApplicationEvent&, const ApplicationEvent&) = default;
  };
  using Transform = std::function<ApplicationEvent(const ApplicationSnapshot&)>;
  using SnapshotProvider = std::function<std::vector<ApplicationSnapshot>()>;

  // The workspace serves both as the snapshot provider and as the notification center.
  CodexApplicationObserver(WorkspaceSource& workspace, MainQueue& mainQueue);
  CodexApplicationObserver(SnapshotProvider snapshotProvider, WorkspaceSource& notificationCenter,
                           MainQueue& mainQueue);
  ~CodexApplicationObserver();
  CodexApplicationObserver(const CodexApplicationObserver&) = delete;
  CodexApplicationObserver& operator=(const CodexApplicationObserver&) = delete;

  bool isRunning() const { return isRunning_; }
  bool isFrontmost() const { return isFrontmost_; }
  std::optional<std::int32_t> processIdentifier() const { return processIdentifier_; }
  std::optional<TovrelDesktopApplication> activeApplication() const { return activeApplication_; }
  ChangeAnnouncer& objectWillChange() { return willChange_; }

  // Refreshes from the provider and registers for the four notifications; does nothing while
  // registrations exist.
  void start();
  void refresh(const std::vector<ApplicationSnapshot>& snapshots);
  void observe(WorkspaceSource::Notification notification, Transform transform);
  void apply(const ApplicationEvent& event);
  std::optional<ApplicationSnapshot> removeSnapshot(std::int32_t processIdentifier);
  void publishState();
  // Removes every registration; the table and the published values stay.
  void stop();

  bool isObserving() const { return !notificationTokens_.empty(); }

 private:
  bool isRunning_ = false;
  bool isFrontmost_ = false;
  std::optional<std::int32_t> processIdentifier_;
  std::optional<TovrelDesktopApplication> activeApplication_;
  SnapshotProvider snapshotProvider_;
  WorkspaceSource& notificationCenter_;
  MainQueue& mainQueue_;
  std::vector<std::unique_ptr<WorkspaceSource::Registration>> notificationTokens_;
  std::map<std::int32_t, ApplicationSnapshot> tovrelApplications_;
  ChangeAnnouncer willChange_;
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);  // weak handle for queued work
};

}  // namespace pellowynd
