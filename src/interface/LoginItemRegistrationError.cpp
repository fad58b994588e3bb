/*
 * Words a refused registration as the sentence that LoginItemController passes on in its
 * LoginItemError.
 */
#include "interface/LoginItemRegistrationError.h"

namespace pellowynd {

std::string LoginItemRegistrationError::description() const {
  return "Launch at login can only be registered by an app installed directly in " +
         installedFolder.string() + ".";
}

}  // namespace pellowynd
