/*
 * Collects facts about the running process for the launch log: the kernel version from uname, the
 * program's path from /proc, and the build information. currentReleaseDiagnostics joins them into
 * one snapshot, built anew on each call. A failed system query gives a default version or an empty
 * path instead of an error.
 */
#include "platform/linux/ReleaseDiagnostics.h"

#include <sys/utsname.h>

#include <charconv>

#include "platform/linux/BuildInfo.h"

namespace pellowynd {
namespace {

// The leading decimal digits of a piece; 0 when there are none.
long leadingNumber(std::string_view piece) {
  long value = 0;
  // Digits too large for a long set an error and also give 0.
  const auto result = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  return result.ec == std::errc() ? value : 0;
}

}  // namespace

OperatingSystemVersion parseKernelRelease(std::string_view release) {
  long numbers[3] = {0, 0, 0};
  for (long& number : numbers) {
    const std::size_t dot = release.find('.');
    const std::string_view piece = release.substr(0, dot);
    // from_chars accepts a minus sign, so requiring a digit first keeps negative numbers out.
    if (piece.empty() || piece[0] < '0' || piece[0] > '9') break;
    number = leadingNumber(piece);
    // "5.15-rc1": a piece that is not wholly digits ends the version.
    if (piece.find_first_not_of("0123456789") != std::string_view::npos || dot == std::string_view::npos)
      break;
    // A dot was found here, since npos + 1 would wrap to 0 and read the same piece again, making
    // "6" into 6.6.6.
    release.remove_prefix(dot + 1);
  }
  return {numbers[0], numbers[1], numbers[2]};
}

OperatingSystemVersion runningOperatingSystemVersion() {
  utsname name{};
  if (::uname(&name) != 0) return {};
  return parseKernelRelease(name.release);
}

std::filesystem::path runningProgramPath() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

ReleaseDiagnosticsSnapshot currentReleaseDiagnostics() {
  return ReleaseDiagnosticsSnapshot::make(buildInfoDictionary(), std::string(applicationIdentifier),
                                          runningProgramPath(), installedLocationPlaces(),
                                          runningOperatingSystemVersion());
}

void logLaunchDiagnostics(Logger& logger) {
  logLaunchDiagnostics(currentReleaseDiagnostics(), logger);
}

}  // namespace pellowynd
