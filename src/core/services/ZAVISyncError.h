#pragma once

#include <cstddef>
#include <string>
#include <system_error>

#include "core/images/AnimatedImageSequence.h"

namespace pellowynd {

// The failures of the reaction-asset sync. The order is fixed: the generic description that the
// user sees carries the case's position.
enum class ZAVISyncError {
  disallowedEndpoint = 0,
  invalidPath = 1,
  redirectRejected = 2,
  invalidResponse = 3,
  payloadTooLarge = 4,
  invalidImage = 5,
  invalidAudio = 6,
  noCachedCatalog = 7,
  invalidManifest = 8,
  cleanupFailed = 9,
  invalidSnapshot = 10,
};

// Everything a sync can fail with: one of its own cases, a cancellation, a transport failure,
// a file-system failure (errno), an image that does not decode, or a document that does not
// decode. Only the kind and its code matter to callers; `detail` is for logs and tests.
struct ZAVISyncFailure {
  enum class Kind { sync, cancelled, network, file, image, decoding, notConfigured };

  Kind kind = Kind::sync;
  ZAVISyncError syncError = ZAVISyncError::disallowedEndpoint;        // kind sync
  AnimatedImageError imageError = AnimatedImageError::invalidSource;  // kind image
  std::error_code fileError;                                          // kind file
  int networkCode = 0;  // kind network: the transport's own code
  std::string detail;

  static ZAVISyncFailure of(ZAVISyncError error);
  static ZAVISyncFailure cancelled();
  static ZAVISyncFailure file(std::error_code error, std::string detail = {});
  static ZAVISyncFailure fileFromErrno(std::string detail = {});
  static ZAVISyncFailure network(int code, std::string detail);
  static ZAVISyncFailure image(AnimatedImageError error);
  static ZAVISyncFailure decoding(std::string detail);
  // The build names no reaction-asset service: nothing was contacted.
  static ZAVISyncFailure notConfigured();

  bool is(ZAVISyncError error) const { return kind == Kind::sync && syncError == error; }
  bool isCancellation() const { return kind == Kind::cancelled; }

  // The generic description, e.g. "The operation couldn't be completed. (ZAVISyncError error 3.)".
  std::string description() const;
};

}  // namespace pellowynd
