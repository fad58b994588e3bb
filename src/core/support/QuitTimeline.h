#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pellowynd {

// Times the steps of a quit, from the moment it was asked for. A quit that took longer than
// the threshold is worth a line in the log that names what it waited for: every step with its
// time, the longest first. Main thread only.
class QuitTimeline {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kDefaultThreshold{500};

  explicit QuitTimeline(std::chrono::milliseconds threshold = kDefaultThreshold,
                        Clock clock = [] { return std::chrono::steady_clock::now(); });

  // The quit was asked for; a second call changes nothing.
  void start();
  bool started() const { return start_.has_value(); }
  // The step `name` ended now; it began when the previous step ended (or at the start).
  void step(std::string name);
  // "Quitting took 1.32 s: coordinator stop 1.10 s, window program 0.20 s, ...", when the
  // steps so far took longer than the threshold; none otherwise or before start().
  std::optional<std::string> slowQuitLine() const;

 private:
  std::chrono::milliseconds threshold_;
  Clock clock_;
  std::optional<std::chrono::steady_clock::time_point> start_;
  std::chrono::steady_clock::time_point last_;
  std::vector<std::pair<std::string, std::chrono::steady_clock::duration>> steps_;
};

}  // namespace pellowynd
