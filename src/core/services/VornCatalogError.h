#pragma once

#include <string>
#include <system_error>

#include "core/support/HttpClient.h"

namespace pellowynd {

// The character catalog service's own failures. The order is fixed: the generic description
// carries the case's position.
enum class VornCatalogError {
  disallowedURL = 0,      // a location the policy refuses, or a record without a usable one
  invalidManifest = 1,    // a catalog file missing, unreadable or undecodable; an empty import name
  invalidImage = 2,       // bytes that are not an acceptable image, or an unacceptable answer
  responseTooLarge = 3,   // more than the payload cap
  integrityMismatch = 4,  // the body and its "ETag" digest differ
};

// Everything the service can fail with: one of its own cases, or a file-system, transfer or
// encoding failure passed on as it came. `detail` is for logs and tests, never for the user.
struct VornCatalogFailure {
  enum class Kind { catalog, file, network, encoding, notConfigured };

  Kind kind = Kind::catalog;
  VornCatalogError catalogError = VornCatalogError::disallowedURL;  // kind catalog
  std::error_code fileError;                                        // kind file
  HttpError networkError;                                           // kind network
  std::string detail;

  static VornCatalogFailure of(VornCatalogError error);
  static VornCatalogFailure file(std::error_code error, std::string detail = {});
  static VornCatalogFailure network(HttpError error);
  static VornCatalogFailure encoding(std::string detail);
  // The build names no character artwork host: nothing was contacted.
  static VornCatalogFailure notConfigured();

  bool is(VornCatalogError error) const { return kind == Kind::catalog && catalogError == error; }

  // The generic description, e.g. "The operation couldn't be completed. (VornCatalogError error 2.)".
  std::string description() const;
};

}  // namespace pellowynd
