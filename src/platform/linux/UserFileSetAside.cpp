/*
 * Checks a file's type and size without opening it, and renames it out of the way when either is
 * unsuitable.
 */
#include "platform/linux/UserFileSetAside.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

namespace pellowynd {

bool setAsideUnlessSmallRegularFile(const std::filesystem::path& file, std::int64_t limit, Logger& logger) {
  struct stat info {};
  // Missing (or a link to nothing): the library finds no file, at once.
  if (::stat(file.c_str(), &info) != 0) return false;
  // The type is tested as well because a FIFO can report size 0. The limit is inclusive: with 100,
  // a file of 100 bytes stays.
  if (S_ISREG(info.st_mode) && info.st_size <= limit) return false;
  std::filesystem::path kept = file;
  kept += ".rejected";
  std::string message("The file ");
  message += file.string();
  // stat judged a link by its target, but rename moves the link itself.
  if (::rename(file.c_str(), kept.c_str()) != 0) {
    message += " is not a small regular file and could not be moved aside: ";
    message += std::error_code(errno, std::generic_category()).message();
    logger.log(LogLevel::error, "UserFiles", message);
    return false;
  }
  message += " is not a small regular file; it is kept as ";
  message += kept.filename().string();
  logger.log(LogLevel::warning, "UserFiles", message);
  return true;
}

}  // namespace pellowynd
