#pragma once

#include <sys/types.h>

#include <string>

#include "support/TempDir.h"

namespace pellowynd::testing {

// A session bus of the test's own: dbus-daemon on a socket in a temporary folder, killed with
// the test program (PR_SET_PDEATHSIG) or at the end.
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  bool available() const { return !address_.empty(); }
  const std::string& address() const { return address_; }

 private:
  TempDir folder_;
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace pellowynd::testing
