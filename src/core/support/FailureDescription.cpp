/*
 * Builds the generic failure sentences; the coded form goes through the plain one, so domain D
 * with code 3 ends in "(D error 3.)".
 */
#include "core/support/FailureDescription.h"

namespace pellowynd {

std::string incompleteOperationDescription(std::string_view reason) {
  std::string text = "The operation couldn't be completed. (";
  text += reason;
  text += ".)";
  return text;
}

std::string codedFailureDescription(std::string_view domain, int code) {
  return incompleteOperationDescription(std::string(domain) + " error " + std::to_string(code));
}

}  // namespace pellowynd
