#pragma once

#include <functional>

namespace pellowynd {

// The daily refresh of the reaction-asset library. Main thread only.
class ZAVIRefreshScheduling {
 public:
  virtual ~ZAVIRefreshScheduling() = default;

  static constexpr double kRefreshInterval = 86'400;  // seconds

  // Replaces the previous timer with one that fires every day, the first time a day after this
  // call; `action` runs directly inside the tick.
  virtual void schedule(std::function<void()> action) = 0;
  virtual void cancel() = 0;
};

}  // namespace pellowynd
