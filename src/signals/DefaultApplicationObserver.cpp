#include "signals/DefaultApplicationObserver.h"

namespace pellowynd {

DefaultApplicationObserver::DefaultApplicationObserver(WorkspaceSource& workspace, MainQueue& mainQueue)
    : observer_(workspace, mainQueue), mainQueue_(mainQueue) {}

void DefaultApplicationObserver::start(std::function<void()> onChange) {
  // Registers with the workspace only while it has no registrations (the first start, or the
  // first after a stop).
  observer_.start();
  auto subscription = std::make_shared<std::shared_ptr<void>>();
  *subscription = observer_.objectWillChange().subscribe(
      [&queue = mainQueue_, alive = std::weak_ptr<std::shared_ptr<void>>(subscription), onChange] {
        queue.post([alive, onChange] {
          if (!alive.expired()) onChange();
        });
      });
  cancellables_.push_back(std::move(subscription));
}

void DefaultApplicationObserver::stop() {
  observer_.stop();
  cancellables_.clear();
}

}  // namespace pellowynd
