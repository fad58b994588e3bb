#pragma once

#include <string_view>

namespace pellowynd {

enum class LogLevel { debug, info, warning, error };

// The two logs of the application: the structured log, with a category below the subsystem
// "com.tarquelvane.Pellowynd", and the plain system log for warnings. Never pass conversation
// content, rollout bytes, key codes or secrets.
class Logger {
 public:
  virtual ~Logger() = default;
  virtual void log(LogLevel level, std::string_view category, std::string_view message) = 0;
  virtual void systemWarning(std::string_view message) = 0;
};

// Discards everything; for objects built without a logger.
class NullLogger final : public Logger {
 public:
  void log(LogLevel, std::string_view, std::string_view) override {}
  void systemWarning(std::string_view) override {}
};

}  // namespace pellowynd
