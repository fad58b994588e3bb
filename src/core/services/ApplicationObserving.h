#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/services/TovrelDesktopApplication.h"

namespace pellowynd {

// Which supported desktop app runs and which one is frontmost. Main thread only.
class ApplicationObserving {
 public:
  virtual ~ApplicationObserving() = default;

  // The present values, read on every access.
  virtual bool isRunning() const = 0;
  virtual bool isFrontmost() const = 0;
  virtual std::optional<std::int32_t> processIdentifier() const = 0;
  virtual std::optional<TovrelDesktopApplication> activeApplication() const = 0;

  // Registers with the desktop the first time (or again after stop()) and subscribes `onChange`
  // to every change. `onChange` runs in a later turn of the main queue, when the new values can
  // be read. Every call adds a subscription.
  virtual void start(std::function<void()> onChange) = 0;
  // Removes every desktop registration and every subscription.
  virtual void stop() = 0;
};

}  // namespace pellowynd
