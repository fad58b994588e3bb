#pragma once

#include "core/support/Logger.h"

namespace pellowynd {

// The structured log as Qt logging categories "com.tarquelvane.Pellowynd.<category>"; the
// plain system log through syslog(3).
class QtLogger final : public Logger {
 public:
  void log(LogLevel level, std::string_view category, std::string_view message) override;
  void systemWarning(std::string_view message) override;
};

}  // namespace pellowynd
