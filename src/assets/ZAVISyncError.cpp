/*
 * Builds failure values for a sync and turns them into text. Each factory sets `kind` and whatever
 * fields go with it, and `description` reads the field that `kind` selects, so a new kind needs a
 * change on both sides. The detail text stays in the value and is not part of the message.
 */
#include "assets/ZAVISyncError.h"

#include <cerrno>
#include <utility>

namespace pellowynd {

ZAVISyncFailure ZAVISyncFailure::of(ZAVISyncError error) {
  ZAVISyncFailure failure;
  failure.kind = Kind::sync;
  failure.syncError = error;
  return failure;
}

ZAVISyncFailure ZAVISyncFailure::cancelled() {
  ZAVISyncFailure failure;
  failure.kind = Kind::cancelled;
  return failure;
}

ZAVISyncFailure ZAVISyncFailure::file(std::error_code error, std::string detail) {
  ZAVISyncFailure failure;
  failure.kind = Kind::file;
  failure.fileError = error;
  failure.detail = std::move(detail);
  return failure;
}

ZAVISyncFailure ZAVISyncFailure::fileFromErrno(std::string detail) {
  // errno is read here, so call this straight after the failing call, before any other call can
  // change it.
  return file({errno, std::generic_category()}, std::move(detail));
}

ZAVISyncFailure ZAVISyncFailure::network(int code, std::string detail) {
  ZAVISyncFailure failure;
  failure.kind = Kind::network;
  failure.networkCode = code;
  failure.detail = std::move(detail);
  return failure;
}

ZAVISyncFailure ZAVISyncFailure::image(AnimatedImageError error) {
  ZAVISyncFailure failure;
  failure.kind = Kind::image;
  failure.imageError = error;
  return failure;
}

ZAVISyncFailure ZAVISyncFailure::decoding(std::string detail) {
  ZAVISyncFailure failure;
  failure.kind = Kind::decoding;
  failure.detail = std::move(detail);
  return failure;
}

std::string ZAVISyncFailure::description() const {
  const std::string prefix = "The operation couldn't be completed. (";
  switch (kind) {
    case Kind::sync:
      return prefix + "ZAVISyncError error " + std::to_string(static_cast<int>(syncError)) + ".)";
    case Kind::cancelled:
      return "The operation was cancelled.";
    case Kind::network:
      return prefix + "Network error " + std::to_string(networkCode) + ".)";
    case Kind::file:
      return prefix + fileError.message() + ".)";
    case Kind::image:
      return prefix + "AnimatedImageError error " + std::to_string(static_cast<int>(imageError)) + ".)";
    case Kind::decoding:
      return "The data couldn't be read because it isn't in the correct format.";
  }
  // Reached only when `kind` holds a value outside the cases above; the switch has no default, so
  // a compiler can warn when a new kind is left out.
  return prefix + "unknown.)";
}

}  // namespace pellowynd
