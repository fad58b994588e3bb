/*
 * Measures a quit as consecutive intervals between clock readings. start() sets the origin, step()
 * books the time since the previous reading under a name and moves that reading on, and
 * slowQuitLine() formats the result from a copy, so it can be asked repeatedly. A step reported
 * before start() is dropped.
 */
#include "core/support/QuitTimeline.h"

#include <algorithm>
#include <cstdio>

namespace pellowynd {
namespace {

std::string seconds(std::chrono::steady_clock::duration duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", std::chrono::duration<double>(duration).count());
  return text;
}

}  // namespace

QuitTimeline::QuitTimeline(std::chrono::milliseconds threshold, Clock clock)
    : threshold_(threshold), clock_(std::move(clock)) {}

void QuitTimeline::start() {
  if (start_) return;
  start_ = clock_();
  last_ = *start_;
}

void QuitTimeline::step(std::string name) {
  if (!start_) return;
  const auto now = clock_();
  steps_.emplace_back(std::move(name), now - last_);
  last_ = now;
}

std::optional<std::string> QuitTimeline::slowQuitLine() const {
  // The total ends at the last step, not now, and one equal to the threshold gives none.
  if (!start_ || last_ - *start_ <= threshold_) return std::nullopt;
  auto steps = steps_;
  // Steps of equal length keep the order they ended in.
  std::stable_sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string line("Quitting took ");
  line += seconds(last_ - *start_);
  line += ':';
  for (std::size_t i = 0; i < steps.size(); ++i) {
    line += i == 0 ? " " : ", ";
    line += steps[i].first;
    line += ' ';
    line += seconds(steps[i].second);
  }
  return line;
}

}  // namespace pellowynd
