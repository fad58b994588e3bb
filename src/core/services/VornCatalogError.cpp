/*
 * Builds the catalog service's failures and turns them into user text. Each factory sets the kind
 * and the fields that go with it, leaving the others at their defaults. description() therefore
 * looks at the kind first and reads only the field that kind fills.
 */
#include "core/services/VornCatalogError.h"

#include <utility>

#include "core/support/FailureDescription.h"

namespace pellowynd {

VornCatalogFailure VornCatalogFailure::of(VornCatalogError error) {
  return {.kind = Kind::catalog, .catalogError = error};
}

VornCatalogFailure VornCatalogFailure::file(std::error_code error, std::string detail) {
  return {.kind = Kind::file, .fileError = error, .detail = std::move(detail)};
}

VornCatalogFailure VornCatalogFailure::network(HttpError error) {
  // Copied first because the initializers below run in order: by the time detail is set, error has
  // already been moved from.
  std::string detail = error.message;
  return {.kind = Kind::network, .networkError = std::move(error), .detail = std::move(detail)};
}

VornCatalogFailure VornCatalogFailure::encoding(std::string detail) {
  return {.kind = Kind::encoding, .detail = std::move(detail)};
}

VornCatalogFailure VornCatalogFailure::notConfigured() {
  return {.kind = Kind::notConfigured};
}

std::string VornCatalogFailure::description() const {
  switch (kind) {
    case Kind::catalog:
      // The number is the case's position, so integrityMismatch gives 4.
      return codedFailureDescription("VornCatalogError", static_cast<int>(catalogError));
    case Kind::file:
      return incompleteOperationDescription(fileError.message());
    case Kind::network:
      // A cancelled transfer arrives as a network failure, so it is picked out here to get the
      // cancellation text instead of a code.
      if (networkError.kind == HttpError::Kind::cancelled) return std::string(kCancelledOperationDescription);
      return codedFailureDescription("Network", networkError.code);
    case Kind::encoding:
      return "The data couldn't be written because it isn't in the correct format.";
    case Kind::notConfigured:
      return "No character artwork host is configured for this build.";
  }
  return incompleteOperationDescription("unknown");
}

}  // namespace pellowynd
