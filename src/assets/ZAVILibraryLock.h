#pragma once

#include <filesystem>

#include "core/services/ZAVISyncError.h"
#include "core/support/Result.h"

namespace pellowynd {

// An advisory lock on "versions.lock" in the library root, held for the length of one sync, so
// that two processes never build, sweep or publish in one root at once (the staging sweep of
// one would delete the other's work). The kernel drops it when its process ends, however it
// ends. Readers take no lock: the atomic switch of "current" serves them.
class ZAVILibraryLock {
 public:
  // The name of the lock file in the root.
  static constexpr const char* kFileName = "versions.lock";

  // Creates the root when missing and takes the lock without waiting. Another holder gives a
  // file failure with EBUSY; a root that is no real folder gives invalidSnapshot.
  static Result<ZAVILibraryLock, ZAVISyncFailure> acquire(const std::filesystem::path& root);

  ZAVILibraryLock(ZAVILibraryLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ZAVILibraryLock& operator=(ZAVILibraryLock&& other) noexcept;
  ZAVILibraryLock(const ZAVILibraryLock&) = delete;
  ZAVILibraryLock& operator=(const ZAVILibraryLock&) = delete;
  ~ZAVILibraryLock() { release(); }

  void release();

 private:
  explicit ZAVILibraryLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace pellowynd
