/*
 * Carries the login item's on and off over to an autostart entry file and turns a failure into a
 * readable sentence; the shorter constructor uses the default entry file.
 */
#include "interface/MainAppLoginItemService.h"

namespace pellowynd {

MainAppLoginItemService::MainAppLoginItemService(std::filesystem::path program)
    : entry_(XdgAutostartEntry::defaultEntryFile(), std::move(program)) {}

MainAppLoginItemService::MainAppLoginItemService(std::filesystem::path entryFile,
                                                 std::filesystem::path program)
    : entry_(std::move(entryFile), std::move(program)) {}

Status<LoginItemError> MainAppLoginItemService::setEnabled(bool enabled) {
  const std::error_code error = enabled ? entry_.enable() : entry_.disable();
  // An error code that tests false means success, whichever of the two operations ran.
  if (!error) return Unit{};
  return fail(LoginItemError{
      (enabled ? "Unable to write the autostart entry " : "Unable to remove the autostart entry ") +
      entry_.entryFile().string() + ": " + error.message()});
}

}  // namespace pellowynd
