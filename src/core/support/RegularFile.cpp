/*
 * Identifies regular files and reads them whole within a byte limit. The read tests type and size
 * twice, by name and then on the open descriptor, and only the descriptor is used from there on.
 * Every failure returns a typed error, and both entry points build their FileIdentity the same
 * way, so the results can be compared.
 */
#include "core/support/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pellowynd {
namespace {

BoundedReadError notRegular(const struct stat& info) {
  return {BoundedReadError::Kind::notRegular, S_ISDIR(info.st_mode) ? EISDIR : EINVAL};
}

FileIdentity identityOf(const struct stat& info) {
  // Seconds and nanoseconds fold into one number: 2 s and 5 ns give 2'000'000'005.
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::int64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

}  // namespace

std::optional<FileIdentity> regularFileIdentity(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return identityOf(info);
}

Result<std::vector<std::uint8_t>, BoundedReadError> readRegularFileUpTo(const std::filesystem::path& file,
                                                                        std::int64_t limit, FileIdentity* identity) {
  using Kind = BoundedReadError::Kind;
  struct stat info {};
  // A first look by name, so that nothing but a regular file is even opened.
  if (::stat(file.c_str(), &info) != 0) return fail(BoundedReadError{Kind::system, errno});
  if (!S_ISREG(info.st_mode)) return fail(notRegular(info));
  if (info.st_size > limit) return fail(BoundedReadError{Kind::tooLarge, 0});
  // Should a FIFO take the name after the first look, O_NONBLOCK keeps open() from waiting for a
  // writer; the fstat below then refuses it.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(BoundedReadError{Kind::system, errno});
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // The name may have been pointed elsewhere between the two looks.
  if (::fstat(fd, &info) != 0) return fail(BoundedReadError{Kind::system, errno});
  if (!S_ISREG(info.st_mode)) return fail(notRegular(info));
  if (info.st_size > limit) return fail(BoundedReadError{Kind::tooLarge, 0});
  // The spare byte reveals growth: with size and limit both 10, an eleventh byte fills the buffer
  // and the check after the loop refuses the file.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(BoundedReadError{Kind::system, errno});
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (static_cast<std::int64_t>(filled) > limit) return fail(BoundedReadError{Kind::tooLarge, 0});
  bytes.resize(filled);
  // Written only on success, from the descriptor's own fstat, so a file renamed into place
  // meanwhile cannot lend its identity.
  if (identity) *identity = identityOf(info);
  return bytes;
}

}  // namespace pellowynd
