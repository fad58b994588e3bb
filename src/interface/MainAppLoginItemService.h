#pragma once

#include <filesystem>
#include <string>

#include "core/services/LoginItemControlling.h"
#include "core/support/Result.h"
#include "platform/linux/XdgAutostartEntry.h"

namespace pellowynd {

// The login-item service as the controller sees it: whether the application is registered, and
// registering or unregistering it. A failure carries the platform's error as a sentence.
class LoginItemServicing {
 public:
  virtual ~LoginItemServicing() = default;
  virtual bool isEnabled() const = 0;
  virtual Status<LoginItemError> setEnabled(bool enabled) = 0;
};

// The login item of the main application: the user's XDG autostart entry, starting the
// installed program.
class MainAppLoginItemService final : public LoginItemServicing {
 public:
  // The entry of this user, starting `program`.
  explicit MainAppLoginItemService(std::filesystem::path program);
  MainAppLoginItemService(std::filesystem::path entryFile, std::filesystem::path program);

  bool isEnabled() const override { return entry_.isEnabled(); }
  Status<LoginItemError> setEnabled(bool enabled) override;

 private:
  XdgAutostartEntry entry_;
};

}  // namespace pellowynd
