#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/services/LoginItemControlling.h"
#include "core/support/Result.h"
#include "interface/LoginItemRegistrationError.h"
#include "interface/MainAppLoginItemService.h"

class QSettings;

namespace pellowynd {

// Registers the running application to start at login and unregisters it, and remembers in the
// user defaults which build registered it, so that a newer build installed over an older one
// replaces the older registration at its next start. Main thread only; keeps no state in
// memory (the autostart entry and the defaults hold it).
class LoginItemController final : public LoginItemControlling {
 public:
  static constexpr char defaultRegistrationKey[] = "PellowyndLoginItemRegistration";

  // `defaults` outlives the controller. `installedProgram` is the one place from which
  // registration is allowed (`<prefix>/bin/pellowynd` of the build).
  LoginItemController(std::shared_ptr<LoginItemServicing> service,
                      std::function<std::filesystem::path()> bundleURL,
                      std::function<std::string()> registrationVersion, QSettings& defaults,
                      std::string registrationKey, std::filesystem::path installedProgram);

  // The running program (symbolic links resolved).
  static std::filesystem::path defaultBundleURL();
  // "com.tarquelvane.Pellowynd:<build number>", "unknown" for a missing piece.
  static std::string defaultRegistrationVersion();
  // `<prefix>/bin/pellowynd` of the configured install prefix.
  static std::filesystem::path defaultInstalledProgram();

  bool isEnabled() const override { return service_->isEnabled(); }
  // Brings the registration in line with the setting at start and keeps the record.
  Status<LoginItemError> setEnabled(bool enabled) override;
  // Registers or unregisters after the user changed the setting; writes no record.
  Status<LoginItemError> updateRegistration(bool enabled) override;
  // The running program when it is the installed one.
  Result<std::filesystem::path, LoginItemRegistrationError> validatedBundleURL() const;

 private:
  std::shared_ptr<LoginItemServicing> service_;
  std::function<std::filesystem::path()> bundleURL_;
  std::function<std::string()> registrationVersion_;
  QSettings& defaults_;
  std::string registrationKey_;
  std::filesystem::path installedProgram_;
};

}  // namespace pellowynd
