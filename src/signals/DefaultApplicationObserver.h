#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/services/ApplicationObserving.h"
#include "core/support/MainQueue.h"
#include "signals/CodexApplicationObserver.h"
#include "signals/WorkspaceSource.h"

namespace pellowynd {

// Serves ApplicationObserving through a CodexApplicationObserver of the desktop's workspace.
// The observer announces a change before it stores the new values, so every announcement
// reaches the subscriber in a later turn of the main queue.
class DefaultApplicationObserver final : public ApplicationObserving {
 public:
  DefaultApplicationObserver(WorkspaceSource& workspace, MainQueue& mainQueue);

  bool isRunning() const override { return observer_.isRunning(); }
  bool isFrontmost() const override { return observer_.isFrontmost(); }
  std::optional<std::int32_t> processIdentifier() const override { return observer_.processIdentifier(); }
  std::optional<TovrelDesktopApplication> activeApplication() const override {
    return observer_.activeApplication();
  }

  void start(std::function<void()> onChange) override;
  void stop() override;

  CodexApplicationObserver& observer() { return observer_; }

 private:
  CodexApplicationObserver observer_;
  MainQueue& mainQueue_;
  std::vector<std::shared_ptr<void>> cancellables_;
};

}  // namespace pellowynd
