#pragma once

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "core/support/Result.h"

namespace pellowynd {

struct BoundedReadError {
  enum class Kind {
    notRegular,  // a folder, FIFO, device or socket: never read
    tooLarge,    // more than the limit, by its size or by what it held when read
    system,      // open, stat or read failed (code: errno)
  };
  Kind kind = Kind::system;
  int code = 0;  // errno; for notRegular, EISDIR for a folder and EINVAL for anything else

  // As a file-system error: EFBIG for a file over the limit.
  std::error_code errorCode() const {
    return {kind == Kind::tooLarge ? EFBIG : code, std::generic_category()};
  }
};

// What tells one state of a file from another without reading it: a file replaced has another
// inode, one written in place another size or modification time.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the regular file the name leads to now; none for anything else or an error.
std::optional<FileIdentity> regularFileIdentity(const std::filesystem::path& file);

// Reads a whole regular file of at most `limit` bytes. The size is tested before any byte is
// read, and never more than `limit` + 1 bytes are read should the file grow meanwhile. Opening
// does not block on a FIFO.
// With `identity`, it receives the identity of the file that was read.
Result<std::vector<std::uint8_t>, BoundedReadError> readRegularFileUpTo(const std::filesystem::path& file,
                                                                        std::int64_t limit,
                                                                        FileIdentity* identity = nullptr);

}  // namespace pellowynd
