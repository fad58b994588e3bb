/*
 * Builds the failures of a sync and turns them into user text. Each factory sets the kind and the
 * fields that go with it, and description() reads only the field its kind fills. Kinds with a code
 * show the number, file shows the system's message, and the rest have fixed texts; detail is never
 * shown.
 */
#include "core/services/ZAVISyncError.h"

#include <cerrno>
#include <utility>

#include "core/support/FailureDescription.h"

namespace pellowynd {

ZAVISyncFailure ZAVISyncFailure::of(ZAVISyncError error) {
  return {.kind = Kind::sync, .syncError = error};
}

ZAVISyncFailure ZAVISyncFailure::cancelled() {
  return {.kind = Kind::cancelled};
}

ZAVISyncFailure ZAVISyncFailure::file(std::error_code error, std::string detail) {
  return {.kind = Kind::file, .fileError = error, .detail = std::move(detail)};
}

ZAVISyncFailure ZAVISyncFailure::fileFromErrno(std::string detail) {
  // errno is read only here, after the caller has built detail, so nothing since the failed call,
  // building that argument included, may have changed it.
  return file({errno, std::generic_category()}, std::move(detail));
}

ZAVISyncFailure ZAVISyncFailure::network(int code, std::string detail) {
  return {.kind = Kind::network, .networkCode = code, .detail = std::move(detail)};
}

ZAVISyncFailure ZAVISyncFailure::image(AnimatedImageError error) {
  return {.kind = Kind::image, .imageError = error};
}

ZAVISyncFailure ZAVISyncFailure::decoding(std::string detail) {
  return {.kind = Kind::decoding, .detail = std::move(detail)};
}

ZAVISyncFailure ZAVISyncFailure::notConfigured() {
  return {.kind = Kind::notConfigured};
}

std::string ZAVISyncFailure::description() const {
  switch (kind) {
    case Kind::sync:
      // The number is the case's position, so cleanupFailed gives 9.
      return codedFailureDescription("ZAVISyncError", static_cast<int>(syncError));
    case Kind::cancelled:
      return std::string(kCancelledOperationDescription);
    case Kind::network:
      return codedFailureDescription("Network", networkCode);
    case Kind::file:
      return incompleteOperationDescription(fileError.message());
    case Kind::image:
      return codedFailureDescription("AnimatedImageError", static_cast<int>(imageError));
    case Kind::decoding:
      return "The data couldn't be read because it isn't in the correct format.";
    case Kind::notConfigured:
      return "No reaction-asset service is configured for this build.";
  }
  // Reached only when kind holds a value outside the enum.
  return incompleteOperationDescription("unknown");
}

}  // namespace pellowynd
