/*
 * Keeps the versions of a synced library on disk and decides which one is in use. A sync first
 * prepares the root, which clears old staging folders, then fills a staging folder and publishes
 * it: the folder is renamed into place and the "current" link is replaced by a second rename.
 * Lookups go the other way, from the link's text to a folder that is checked both by its own type
 * and by where it really resolves. The state lives in the file system alone, so preparing and
 * publishing need the caller to keep other syncs out of the same root.
 */
#include "assets/ZAVILibraryVersions.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/support/AtomicFile.h"

namespace fs = std::filesystem;

namespace pellowynd {
namespace {

constexpr std::string_view kVersionPrefix = "version-";
constexpr std::string_view kStagingPrefix = ".staging-";

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

ZAVISyncFailure snapshotError() {
  return ZAVISyncFailure::of(ZAVISyncError::invalidSnapshot);
}

// The entry's own properties, without following a link.
Result<struct stat, ZAVISyncFailure> linkStatus(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return fail(ZAVISyncFailure::fileFromErrno(path.string()));
  return info;
}

bool isRealFolder(const struct stat& info) {
  return S_ISDIR(info.st_mode);
}

// Every link in the path resolved, "." and ".." gone.
Result<fs::path, ZAVISyncFailure> resolved(const fs::path& path) {
  // With a null buffer realpath allocates the result with malloc, so it is released with free. It
  // fails when a part of the path does not exist, so this works for existing entries only.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return fail(ZAVISyncFailure::fileFromErrno(path.string()));
  return fs::path(real.get());
}

// A folder of its own: not a link, not a file.
Status<ZAVISyncFailure> checkRealFolder(const fs::path& path) {
  const auto info = linkStatus(path);
  if (!info) return fail(info.error());
  if (!isRealFolder(info.value())) return fail(snapshotError());
  return Unit{};
}

// `entry` must resolve to a direct child of where `versions` resolves to, whatever links lie
// on the way.
Status<ZAVISyncFailure> checkResolvesInto(const fs::path& entry, const fs::path& versions) {
  const auto resolvedEntry = resolved(entry);
  if (!resolvedEntry) return fail(resolvedEntry.error());
  const auto resolvedVersions = resolved(versions);
  if (!resolvedVersions) return fail(resolvedVersions.error());
  if (resolvedEntry.value().parent_path() != resolvedVersions.value()) return fail(snapshotError());
  return Unit{};
}

// Works on the text alone and resolves no links. A trailing slash leaves an empty file name, which
// would make equal folders compare unequal, so "a/b/" becomes "a/b"; the root "/" stays as it is.
fs::path standardized(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
    normal = normal.parent_path();
  return normal;
}

fs::path versionsFolder(const fs::path& root) {
  return standardized(root / "versions");
}

Result<std::string, ZAVISyncFailure> readLinkTarget(const fs::path& link) {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (length < 0) return fail(ZAVISyncFailure::fileFromErrno(link.string()));
  // readlink writes no terminator and returns the length, so the buffer is cut to exactly the
  // bytes of the link.
  buffer.resize(static_cast<std::size_t>(length));
  return buffer;
}

// The versions folder must be a real folder that resolves to the root's own "versions".
Status<ZAVISyncFailure> checkVersionsFolder(const fs::path& root, const fs::path& versions) {
  if (auto folder = checkRealFolder(versions); !folder) return folder;
  const auto resolvedVersions = resolved(versions);
  if (!resolvedVersions) return fail(resolvedVersions.error());
  const auto resolvedRoot = resolved(root);
  if (!resolvedRoot) return fail(resolvedRoot.error());
  // The root itself is resolved first, so links above it are fine. Comparing both resolved paths
  // shows that "versions" sits directly in that root.
  if (resolvedVersions.value() != standardized(resolvedRoot.value() / "versions"))
    return fail(snapshotError());
  return Unit{};
}

Result<std::vector<fs::path>, ZAVISyncFailure> listFolder(const fs::path& folder) {
  std::error_code error;
  std::vector<fs::path> entries;
  fs::directory_iterator it(folder, error);
  if (error) return fail(ZAVISyncFailure::file(error, folder.string()));
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return fail(ZAVISyncFailure::file(error, folder.string()));
    entries.push_back(it->path());
  }
  // When increment fails, the iterator becomes the end iterator and the loop stops without another
  // pass. This test keeps a listing that broke off from passing as a complete one.
  if (error) return fail(ZAVISyncFailure::file(error, folder.string()));
  return entries;
}

}  // namespace

std::string makeVersionKey() {
  std::uint8_t bytes[16];
  std::size_t filled = 0;
  // getrandom can return fewer bytes than asked for or be interrupted by a signal, so the loop
  // goes on from what is already filled.
  while (filled < sizeof bytes) {
    const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::abort();  // the kernel's random source is never missing on a supported system
    }
    filled += static_cast<std::size_t>(got);
  }
  // These two lines set the version and variant bits of a random (version 4) UUID. A byte 0xA7 at
  // index 6 becomes 0x47, and 0xC5 at index 8 becomes 0x85; the other 122 bits stay random.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    // The dashes come before bytes 4, 6, 8 and 10, which gives groups of 8, 4, 4, 4 and 12 digits,
    // 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0f]);
  }
  return text;
}

// Call this with the library lock held and before creating a staging folder of one's own: the
// sweep removes whatever staging folder it finds, including one that is still being filled.
// Existing folders are no error for create_directories, so a second run on the same root is
// harmless.
Status<ZAVISyncFailure> prepareRoot(const fs::path& root) {
  std::error_code error;
  fs::create_directories(root, error);
  if (error) return fail(ZAVISyncFailure::file(error, root.string()));
  if (auto folder = checkRealFolder(root); !folder) return folder;

  const fs::path versions = versionsFolder(root);
  fs::create_directories(versions, error);
  if (error) return fail(ZAVISyncFailure::file(error, versions.string()));
  if (auto checked = checkVersionsFolder(root, versions); !checked) return checked;

  const auto entries = listFolder(versions);
  if (!entries) return fail(entries.error());
  for (const auto& entry : entries.value()) {
    if (!startsWith(entry.filename().string(), kStagingPrefix)) continue;
    if (standardized(entry.parent_path()) != versions) return fail(snapshotError());
    // A link or plain file with a staging name makes the whole preparation fail; it is neither
    // followed nor removed.
    if (auto folder = checkRealFolder(entry); !folder) return folder;
    fs::remove_all(entry, error);
    if (error) return fail(ZAVISyncFailure::file(error, entry.string()));
  }
  return Unit{};
}

// The link's text is checked before its target is touched. "versions/version-AB" splits at its one
// slash into "versions" and "version-AB" and is accepted in form, while an absolute path, a second
// slash or a bare "version-" is refused. A missing "current" comes back as a file failure, so
// callers can tell it from a malformed link, which gives invalidSnapshot.
Result<fs::path, ZAVISyncFailure> currentVersionDirectory(const fs::path& root) {
  const auto target = readLinkTarget(root / "current");
  if (!target) return fail(target.error());
  const std::string& text = target.value();
  if (startsWith(text, "/") || text.find('\\') != std::string::npos) return fail(snapshotError());
  const auto slash = text.find('/');
  if (slash == std::string::npos || text.find('/', slash + 1) != std::string::npos)
    return fail(snapshotError());
  const std::string first = text.substr(0, slash);
  const std::string name = text.substr(slash + 1);
  if (first != "versions" || !startsWith(name, kVersionPrefix) || name.size() <= kVersionPrefix.size()) {
    return fail(snapshotError());
  }
  const fs::path versions = versionsFolder(root);
  if (auto checked = checkVersionsFolder(root, versions); !checked) return fail(checked.error());

  const fs::path candidate = standardized(versions / name);
  if (standardized(candidate.parent_path()) != versions) return fail(snapshotError());
  if (auto folder = checkRealFolder(candidate); !folder) return fail(folder.error());
  // The text checks cannot see links, so the folder's resolved parent is also compared with the
  // resolved versions folder.
  if (auto inside = checkResolvesInto(candidate, versions); !inside) return fail(inside.error());
  return root / "versions" / name;
}

Result<std::optional<ZAVIVersionEntry>, ZAVISyncFailure> versionEntry(const fs::path& entry,
                                                                      const fs::path& versionsDirectory) {
  // Decided by the name alone, before any file system call, so staging folders and other
  // neighbours never cause a failure here.
  if (!startsWith(entry.filename().string(), kVersionPrefix)) return std::optional<ZAVIVersionEntry>{};
  const fs::path location = standardized(entry);
  const auto info = linkStatus(location);
  if (!info) return fail(info.error());
  if (standardized(location.parent_path()) != standardized(versionsDirectory)) return fail(snapshotError());
  if (!isRealFolder(info.value())) return fail(snapshotError());
  if (auto inside = checkResolvesInto(location, versionsDirectory); !inside) return fail(inside.error());
  const auto& mtime = info.value().st_mtim;
  // Seconds and nanoseconds are added before the conversion, so versions made within the same
  // second can still be put in order, as far as the clock's own resolution goes.
  const auto modified =
      std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(mtime.tv_sec) + std::chrono::nanoseconds(mtime.tv_nsec)));
  return std::optional<ZAVIVersionEntry>(ZAVIVersionEntry{location, modified});
}

// Reuse is optional, so an unsuitable folder is skipped without a report. Duplicates are found by
// comparing paths, not by resolving them, so the same folder should be passed in the same spelling
// each time.
void appendReuseSource(const fs::path& folder, std::vector<fs::path>& sources) {
  if (std::find(sources.begin(), sources.end(), folder) != sources.end()) return;
  if (!startsWith(folder.filename().string(), kVersionPrefix)) return;
  const auto info = linkStatus(folder);
  if (!info || !isRealFolder(info.value())) return;
  sources.push_back(folder);
}

// The result is a list of candidates, and nothing is deleted here. One malformed "version-" entry
// fails the whole call, so the caller never gets a partial list.
Result<std::vector<fs::path>, ZAVISyncFailure> retiredVersions(const fs::path& root) {
  struct stat followed {};
  // stat follows the link, so a dangling "current" counts as none. Without a known version in use,
  // no version is reported as retired.
  if (::stat((root / "current").c_str(), &followed) != 0) return std::vector<fs::path>{};
  if (auto current = currentVersionDirectory(root); !current) return fail(current.error());
  const auto target = readLinkTarget(root / "current");
  if (!target) return fail(target.error());
  const std::string currentName = fs::path(target.value()).filename().string();

  const fs::path versions = versionsFolder(root);
  const auto entries = listFolder(versions);
  if (!entries) return fail(entries.error());
  std::vector<ZAVIVersionEntry> judged;
  for (const auto& entry : entries.value()) {
    auto result = versionEntry(entry, versions);
    if (!result) return fail(result.error());
    if (result.value()) judged.push_back(*result.value());
  }
  // The stable sort keeps the listing order for versions with equal times.
  std::stable_sort(judged.begin(), judged.end(), [](const ZAVIVersionEntry& a, const ZAVIVersionEntry& b) {
    return a.modified > b.modified;
  });
  std::vector<fs::path> retired;
  for (const auto& entry : judged) {
    if (entry.location.filename().string() != currentName) retired.push_back(entry.location);
  }
  return retired;
}

std::error_code flushTreeToDisk(const fs::path& folder) {
  // One flush of the file system that holds the folder writes every staged file and folder
  // entry, which is far cheaper than an fsync per file.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {errno, std::generic_category()};
  std::error_code error;
  // errno is copied before close, which could overwrite it.
  if (::syncfs(fd) != 0) error = {errno, std::generic_category()};
  ::close(fd);
  return error;
}

// The order of steps carries the guarantee: flush the files, rename the folder, sync its parent,
// make a temporary link, then rename that link onto "current". Until the last rename readers keep
// the old version, and each failure after the first rename goes through the rollback. If the flush
// or the first rename fails, the staging folder is still in its place and is left to the caller.
Status<ZAVISyncFailure> publishVersion(const fs::path& staging, const std::string& key, const fs::path& root,
                                       const ZAVIPublishHook& publishHook, std::stop_token stop) {
  // A power loss after the switch must not leave a "current" that names half-written files.
  if (auto flushed = flushTreeToDisk(staging)) return fail(ZAVISyncFailure::file(flushed, staging.string()));

  const fs::path versionFolder = root / "versions" / (std::string(kVersionPrefix) + key);
  if (::rename(staging.c_str(), versionFolder.c_str()) != 0) {
    return fail(ZAVISyncFailure::fileFromErrno(versionFolder.string()));
  }
  const fs::path temporaryLink = root / (".current-" + key);

  const auto rollback = [&](ZAVISyncFailure cause) -> Status<ZAVISyncFailure> {
    struct stat info {};
    // The link has to go before the folder. stat follows it, so with the folder already gone it
    // would fail, and the link would be taken for one that was never made and stay behind.
    if (::stat(temporaryLink.c_str(), &info) == 0 && ::unlink(temporaryLink.c_str()) != 0) {
      return fail(ZAVISyncFailure::of(ZAVISyncError::cleanupFailed));
    }
    std::error_code error;
    fs::remove_all(versionFolder, error);
    // A failed cleanup replaces the original cause, because it tells the caller that remains are
    // still on disk.
    if (error) return fail(ZAVISyncFailure::of(ZAVISyncError::cleanupFailed));
    return fail(std::move(cause));
  };

  if (auto synced = syncDirectory(versionFolder.parent_path()))
    return rollback(ZAVISyncFailure::file(synced));
  // The target is relative to the root, so the library still works after the root is moved, and it
  // has the form that currentVersionDirectory accepts.
  const std::string target = "versions/" + std::string(kVersionPrefix) + key;
  if (::symlink(target.c_str(), temporaryLink.c_str()) != 0) {
    return rollback(ZAVISyncFailure::fileFromErrno(temporaryLink.string()));
  }
  if (publishHook) {
    std::optional<ZAVISyncFailure> hookFailure;
    try {
      hookFailure = publishHook(ZAVIPublishStep::beforeAtomicSwitch);
    } catch (...) {
      // Undo first; the exception then goes on to be the run's failure.
      auto undone = rollback(ZAVISyncFailure::cancelled());
      // The cancellation passed to the rollback only fills its parameter and is not reported: the
      // caller gets either cleanupFailed or the hook's own exception.
      if (undone.error().is(ZAVISyncError::cleanupFailed)) return undone;
      throw;
    }
    if (hookFailure) return rollback(std::move(*hookFailure));
  }
  // This is the last point where a stop has an effect. After the rename below the new version is
  // in use and the call succeeds.
  if (stop.stop_requested()) return rollback(ZAVISyncFailure::cancelled());
  // rename replaces the link itself and does not follow it, so a reader finds either the old
  // target or the new one and never a missing "current".
  if (::rename(temporaryLink.c_str(), (root / "current").c_str()) != 0) {
    // The code is saved first, since the system calls of the rollback can change errno.
    const int code = errno > 0 ? errno : EIO;
    return rollback(ZAVISyncFailure::file({code, std::generic_category()}, "rename onto current"));
  }
  // The switch itself is durable only once the root's entry is on disk; failing that is no
  // reason to undo a switch that readers may already see.
  (void)syncDirectory(root);
  return Unit{};
}

// Meant for cleanup where a failure must not hide the actual result. A missing path is no error
// for remove_all, and a link is removed without its target.
void removeItemIgnoringErrors(const fs::path& location) {
  std::error_code ignored;
  fs::remove_all(location, ignored);
}

}  // namespace pellowynd
