#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace pellowynd {

// "Will change" announcements of an observable object: every assignment of a published value
// is announced before the value is stored, also when it does not change. Subscribers read the
// new values in a later turn of the main queue.
class ChangeAnnouncer {
 public:
  using Handler = std::function<void()>;

  // The subscription lasts as long as the returned token is held.
  [[nodiscard]] std::shared_ptr<void> subscribe(Handler handler) {
    auto entry = std::make_shared<Handler>(std::move(handler));
    handlers_.push_back(entry);
    return entry;
  }

  void announce() {
    const auto current = handlers_;  // a handler may unsubscribe while we walk
    for (const auto& weak : current) {
      if (const auto handler = weak.lock()) (*handler)();
    }
    std::erase_if(handlers_, [](const auto& weak) { return weak.expired(); });
  }

 private:
  std::vector<std::weak_ptr<Handler>> handlers_;
};

// Assigns a published value after announcing the change.
template <typename T, typename V>
void publish(ChangeAnnouncer& announcer, T& field, V&& value) {
  announcer.announce();
  field = std::forward<V>(value);
}

}  // namespace pellowynd
