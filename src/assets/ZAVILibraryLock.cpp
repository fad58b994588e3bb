#include "assets/ZAVILibraryLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace fs = std::filesystem;

namespace pellowynd {

Result<ZAVILibraryLock, ZAVISyncFailure> ZAVILibraryLock::acquire(const fs::path& root) {
  std::error_code error;
  fs::create_directories(root, error);
  if (error) return fail(ZAVISyncFailure::file(error, root.string()));
  // The lock file is made inside the root itself, never through a link in its place.
  const int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) {
    if (errno == ELOOP || errno == ENOTDIR) return fail(ZAVISyncFailure::of(ZAVISyncError::invalidSnapshot));
    return fail(ZAVISyncFailure::fileFromErrno(root.string()));
  }
  const int fd = ::openat(folder, kFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  const int openError = errno;
  ::close(folder);
  if (fd < 0) return fail(ZAVISyncFailure::file({openError, std::generic_category()}, kFileName));
  // flock, not fcntl: its lock belongs to this open file, so two services of one process exclude
  // each other too, and closing some other descriptor of the file never drops it.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int code = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    return fail(
        ZAVISyncFailure::file({code, std::generic_category()}, "the library is being synced elsewhere"));
  }
  return ZAVILibraryLock(fd);
}

ZAVILibraryLock& ZAVILibraryLock::operator=(ZAVILibraryLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void ZAVILibraryLock::release() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor of the open file drops the lock
  fd_ = -1;
}

}  // namespace pellowynd
