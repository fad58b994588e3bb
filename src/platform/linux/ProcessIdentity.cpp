#include "platform/linux/ProcessIdentity.h"

#include <unistd.h>

#include <array>

namespace pellowynd {

std::optional<std::string> ProcessIdentity::executablePath(std::int64_t pid) {
  // The kernel's pids are positive and below 2^22; "/proc/0" and "/proc/-1" are no processes.
  if (pid <= 0 || pid > 0x400000) return std::nullopt;
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::array<char, kMaximumPathLength + 1> buffer{};
  const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
  // A full buffer may be a cut path: unreadable rather than a wrong name.
  if (length <= 0 || static_cast<std::size_t>(length) > kMaximumPathLength) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace pellowynd
