/*
 * Builds tagged failure values and words them for display. Each factory fills the field that
 * belongs to its kind, and description() picks the field to read by that kind, so the two must
 * stay in step.
 */
#include "assets/VornCatalogError.h"

#include <utility>

namespace pellowynd {

VornCatalogFailure VornCatalogFailure::of(VornCatalogError error) {
  VornCatalogFailure failure;
  failure.catalogError = error;
  return failure;
}

VornCatalogFailure VornCatalogFailure::file(std::error_code error, std::string detail) {
  VornCatalogFailure failure;
  failure.kind = Kind::file;
  failure.fileError = error;
  failure.detail = std::move(detail);
  return failure;
}

VornCatalogFailure VornCatalogFailure::network(HttpError error) {
  VornCatalogFailure failure;
  failure.kind = Kind::network;
  // The message is copied before the error is moved; the other order would read a moved-from
  // string.
  failure.detail = error.message;
  failure.networkError = std::move(error);
  return failure;
}

VornCatalogFailure VornCatalogFailure::encoding(std::string detail) {
  VornCatalogFailure failure;
  failure.kind = Kind::encoding;
  failure.detail = std::move(detail);
  return failure;
}

std::string VornCatalogFailure::description() const {
  const std::string prefix = "The operation couldn't be completed. (";
  switch (kind) {
    case Kind::catalog:
      // Prints the enumerator's numeric value, so reordering VornCatalogError changes this text.
      return prefix + "VornCatalogError error " + std::to_string(static_cast<int>(catalogError)) + ".)";
    case Kind::file:
      return prefix + fileError.message() + ".)";
    case Kind::network:
      if (networkError.kind == HttpError::Kind::cancelled) return "The operation was cancelled.";
      return prefix + "Network error " + std::to_string(networkError.code) + ".)";
    case Kind::encoding:
      return "The data couldn't be written because it isn't in the correct format.";
  }
  // Reached only when kind holds a value outside the cases above.
  return prefix + "unknown.)";
}

}  // namespace pellowynd
