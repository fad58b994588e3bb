#pragma once

#include <chrono>

namespace pellowynd {

// The two time bases: wall-clock dates (reaction requests, cooldowns, sync dates) and system
// uptime in seconds (how long a reaction stays, every activity sample).
class Clock {
 public:
  using Date = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;
  virtual Date now() const = 0;
  virtual double uptime() const = 0;
};

// The real clocks: system_clock and CLOCK_MONOTONIC.
class SystemClock final : public Clock {
 public:
  Date now() const override { return std::chrono::system_clock::now(); }
  double uptime() const override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
};

}  // namespace pellowynd
