/*
 * Collects log lines and system warnings in two lists behind one mutex, so other threads can log
 * while the test reads.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/support/Logger.h"

namespace pellowynd::testing {

// Keeps every line so tests can check what was (and was not) logged.
class RecordingLogger final : public Logger {
 public:
  struct Line {
    LogLevel level;
    std::string category;
    std::string message;
  };

  void log(LogLevel level, std::string_view category, std::string_view message) override {
    std::lock_guard lock(mutex_);
    // Copies the text, since the views may not outlive the call.
    lines_.push_back({level, std::string(category), std::string(message)});
  }
  void systemWarning(std::string_view message) override {
    std::lock_guard lock(mutex_);
    warnings_.emplace_back(message);
  }
  // Returns a copy, because a reference would be read after the lock is released.
  std::vector<Line> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::string> warnings() const {
    std::lock_guard lock(mutex_);
    return warnings_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  std::vector<std::string> warnings_;
};

}  // namespace pellowynd::testing
