#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pellowynd {

// The executable file of a running process, as the kernel reports it (/proc/PID/exe): what
// tells a desktop app from a web browser showing the same site. Only the link of the process
// the window names is read, never followed; none when the process is gone, belongs to another
// user, or the pid is not a process id.
class ProcessIdentity {
 public:
  // The longest path read; a longer one counts as unreadable.
  static constexpr std::size_t kMaximumPathLength = 4096;

  static std::optional<std::string> executablePath(std::int64_t pid);
};

}  // namespace pellowynd
