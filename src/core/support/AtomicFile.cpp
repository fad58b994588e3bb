/*
 * Replaces a file by writing a uniquely named sibling, flushing it, renaming it over the target
 * and flushing the folder. The sibling's name carries the writer's process id, by which the
 * cleanup tells leftovers of dead processes from files that may still be in use. Failures of the
 * write come back as error codes built from errno.
 */
#include "core/support/AtomicFile.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <random>
#include <string>

namespace pellowynd {
namespace {

std::error_code lastError() {
  return {errno, std::generic_category()};
}

std::string temporaryPrefix(const std::filesystem::path& target) {
  std::string prefix(".");
  prefix += target.filename().string();
  prefix += ".tmp-";
  return prefix;
}

std::string temporaryName(const std::filesystem::path& target) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return temporaryPrefix(target) + std::to_string(::getpid()) + "-" + std::to_string(random());
}

// The writer's process id in a temporary name, or 0 when the name is not one of ours.
pid_t writerOf(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return 0;
  name.remove_prefix(prefix.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  // The id counts only when a dash follows its digits: for the target a.json, ".a.json.tmp-412-77"
  // gives 412, while ".a.json.tmp-412" gives 0.
  if (error != std::errc() || end == name.data() + name.size() || *end != '-' || pid <= 0) return 0;
  return pid;
}

std::error_code writeAll(int fd, std::string_view contents) {
  const char* data = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return {};
}

}  // namespace

int removeStaleTemporaryFiles(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  const std::string prefix = temporaryPrefix(path);
  int removed = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const pid_t writer = writerOf(it->path().filename().string(), prefix);
    if (writer == 0 || writer == ::getpid()) continue;
    // Signal 0 delivers nothing and only probes for the process. Just ESRCH proves it gone, so a
    // refusal such as EPERM keeps the file.
    if (::kill(writer, 0) == 0 || errno != ESRCH) continue;  // still running, or not ours to judge
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

std::error_code syncDirectory(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return lastError();
  std::error_code error;
  if (::fsync(fd) != 0) error = lastError();
  ::close(fd);
  return error;
}

std::error_code writeFileAtomically(const std::filesystem::path& path, std::string_view contents) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  const std::filesystem::path temporary = folder / temporaryName(path);
  // O_EXCL turns a name collision into an error instead of letting two writers share one temporary
  // file.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return lastError();

  std::error_code error = writeAll(fd, contents);
  // Flushing and renaming run only while no error is recorded, so a partly written file never
  // replaces the target. The close runs regardless, and its error counts only if nothing failed
  // earlier.
  if (!error && ::fsync(fd) != 0) error = lastError();
  if (::close(fd) != 0 && !error) error = lastError();
  if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) error = lastError();
  if (error) {
    ::unlink(temporary.c_str());
    return error;
  }
  // An error from here is returned although the rename has already put the new contents in place.
  return syncDirectory(folder);
}

}  // namespace pellowynd
