#pragma once

#include <string>

#include "core/support/Result.h"

namespace pellowynd {

// Why the launch-at-login item could not be changed. `description` is the user text shown
// after "Unable to update launch at login: ".
struct LoginItemError {
  std::string description;

  friend bool operator==(const LoginItemError&, const LoginItemError&) = default;
};

// The launch-at-login registration of the application. Main thread only.
class LoginItemControlling {
 public:
  virtual ~LoginItemControlling() = default;

  // True only when the desktop will really start the application at login.
  virtual bool isEnabled() const = 0;
  // The start-time registration: also renews an item that an older build registered.
  virtual Status<LoginItemError> setEnabled(bool enabled) = 0;
  // The change a settings commit makes.
  virtual Status<LoginItemError> updateRegistration(bool enabled) = 0;
};

}  // namespace pellowynd
