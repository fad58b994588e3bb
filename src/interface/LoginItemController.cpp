/*
 * Keeps two things in step: the login item held by the service and a record in the settings of the
 * build that registered it. setEnabled() compares that record with the current build's and
 * replaces a registration that does not match, while updateRegistration() only carries out a
 * switch. Both let validatedBundleURL() refuse before anything is registered, and both pass a
 * service failure straight back to the caller.
 */
#include "interface/LoginItemController.h"

#include <QSettings>

#include "core/diagnostics/InstalledAppLocation.h"
#include "platform/linux/BuildInfo.h"
#include "platform/linux/ReleaseDiagnostics.h"

namespace pellowynd {

LoginItemController::LoginItemController(std::shared_ptr<LoginItemServicing> service,
                                         std::function<std::filesystem::path()> bundleURL,
                                         std::function<std::string()> registrationVersion,
                                         QSettings& defaults, std::string registrationKey,
                                         std::filesystem::path installedProgram)
    : service_(std::move(service)),
      bundleURL_(std::move(bundleURL)),
      registrationVersion_(std::move(registrationVersion)),
      defaults_(defaults),
      registrationKey_(std::move(registrationKey)),
      installedProgram_(std::move(installedProgram)) {}

std::filesystem::path LoginItemController::defaultBundleURL() {
  return runningProgramPath();
}

std::string LoginItemController::defaultRegistrationVersion() {
  const auto& info = buildInfoDictionary();
  const auto build = info.find("CFBundleVersion");
  // A build number that is absent or not stored as a string gives "unknown", so the record still
  // has both parts.
  const std::string number =
      build != info.end() && build->is_string() ? build->get<std::string>() : "unknown";
  return std::string(applicationIdentifier) + ":" + number;
}

std::filesystem::path LoginItemController::defaultInstalledProgram() {
  return installedLocationPlaces().installedProgram;
}

Result<std::filesystem::path, LoginItemRegistrationError> LoginItemController::validatedBundleURL() const {
  // Both sides go through the same standardizing, so that two spellings of one path can compare
  // equal.
  const std::filesystem::path program = standardizedPath(bundleURL_());
  const std::filesystem::path installed = standardizedPath(installedProgram_);
  // Exactly the installed program: the same folder and the same name, letter case counting.
  if (program.empty() || program != installed)
    return fail(LoginItemRegistrationError{LoginItemRegistrationError::Kind::requiresInstalledApplication,
                                           installed.parent_path()});
  return program;
}

Status<LoginItemError> LoginItemController::setEnabled(bool enabled) {
  const QString key = QString::fromStdString(registrationKey_);
  if (!enabled) {
    if (service_->isEnabled()) {
      if (auto unregistered = service_->setEnabled(false); !unregistered) return fail(unregistered.error());
    }
    // Reached only when nothing is registered any more; a failed removal returns earlier and keeps
    // the record.
    defaults_.remove(key);
    return Unit{};
  }
  if (auto bundle = validatedBundleURL(); !bundle) return fail(LoginItemError{bundle.error().description()});
  const std::string record = registrationVersion_();
  const QVariant stored = defaults_.value(key);
  // A missing record counts as a mismatch. With a stored record ending in ":41" and a current one
  // ending in ":42", an enabled item is removed here and registered again below.
  const bool matches = stored.isValid() && stored.toString().toStdString() == record;
  // Registered by another build: replace its registration.
  if (service_->isEnabled() && !matches) {
    if (auto unregistered = service_->setEnabled(false); !unregistered) return fail(unregistered.error());
  }
  // Asked afresh, since the step above may just have removed the item; a matching registration is
  // left untouched.
  if (!service_->isEnabled()) {
    if (auto registered = service_->setEnabled(true); !registered) return fail(registered.error());
  }
  // Written last, so a failed registration never leaves a record of the current build behind.
  defaults_.setValue(key, QString::fromStdString(record));
  return Unit{};
}

Status<LoginItemError> LoginItemController::updateRegistration(bool enabled) {
  if (enabled) {
    if (auto bundle = validatedBundleURL(); !bundle)
      return fail(LoginItemError{bundle.error().description()});
    // With no record stored, the next setEnabled(true) sees a mismatch, registers once more and
    // writes the record.
    if (auto registered = service_->setEnabled(true); !registered) return fail(registered.error());
    return Unit{};
  }
  if (auto unregistered = service_->setEnabled(false); !unregistered) return fail(unregistered.error());
  defaults_.remove(QString::fromStdString(registrationKey_));
  return Unit{};
}

}  // namespace pellowynd
