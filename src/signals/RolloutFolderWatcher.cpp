#include "signals/RolloutFolderWatcher.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

namespace pellowynd {
namespace {

// Everything that can change what a file in the folder holds or which file a name means.
constexpr std::uint32_t kFileEvents =
    IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// The folder itself went away or moved: its names no longer mean what they meant.
constexpr std::uint32_t kFolderEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

}  // namespace

void RolloutFolderWatcher::Changes::merge(Changes&& other) {
  everything |= other.everything;
  files.merge(other.files);
  folders.merge(other.folders);
}

RolloutFolderWatcher::~RolloutFolderWatcher() {
  reset();
}

std::optional<RolloutFolderWatcher::Token> RolloutFolderWatcher::watch(const std::filesystem::path& file) {
  if (unavailable_) return std::nullopt;
  struct stat status {};
  if (::lstat(file.c_str(), &status) == 0) {
    // A write through another name would be reported to that name's folder only.
    if (S_ISLNK(status.st_mode) || status.st_nlink > 1) return std::nullopt;
  } else if (errno != ENOENT) {
    return std::nullopt;
  }
  std::string name = file.filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::string folder = file.has_parent_path() ? file.parent_path().string() : std::string(".");

  if (const auto known = byPath_.find(folder); known != byPath_.end()) {
    if (stillNamed(known->second)) return Token{known->second, std::move(name)};
    // The path names another folder now: its files may change unseen by the old watch.
    replaced_.folders.insert(known->second);
    forget(known->second);
  }
  if (fd_ < 0) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
      unavailable_ = true;
      return std::nullopt;
    }
  }
  // The folder's identity is taken before the watch begins: should the path be given to another
  // folder in between, the next test sees a difference and watches again, never the reverse.
  struct stat identity {};
  if (::stat(folder.c_str(), &identity) != 0) return std::nullopt;
  // A missing folder, no permission or the user's watch limit: the file is simply checked on
  // every poll, and the watch is tried again then.
  const int wd =
      ::inotify_add_watch(fd_, folder.c_str(), kFileEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
  if (wd < 0) return std::nullopt;
  byPath_.emplace(folder, wd);
  folders_.try_emplace(wd, Folder{std::move(folder), static_cast<std::uint64_t>(identity.st_dev),
                                  static_cast<std::uint64_t>(identity.st_ino)});
  verified_.insert(wd);
  return Token{wd, std::move(name)};
}

bool RolloutFolderWatcher::stillNamed(int folder) {
  const auto found = folders_.find(folder);
  if (found == folders_.end()) return false;
  if (!verified_.insert(folder).second) return true;
  struct stat status {};
  return ::stat(found->second.path.c_str(), &status) == 0 &&
         static_cast<std::uint64_t>(status.st_dev) == found->second.device &&
         static_cast<std::uint64_t>(status.st_ino) == found->second.inode;
}

RolloutFolderWatcher::Changes RolloutFolderWatcher::verifyFolders() {
  std::set<int> watches;
  for (const auto& [wd, folder] : folders_) watches.insert(wd);
  return verifyFolders(watches);
}

RolloutFolderWatcher::Changes RolloutFolderWatcher::verifyFolders(const std::set<int>& watches) {
  Changes changes;
  for (int wd : watches) {
    if (!folders_.contains(wd)) continue;
    if (stillNamed(wd)) continue;
    changes.folders.insert(wd);
    forget(wd);
  }
  return changes;
}

RolloutFolderWatcher::Changes RolloutFolderWatcher::takeChanges() {
  Changes changes = std::move(replaced_);
  replaced_ = {};
  verified_.clear();
  if (fd_ < 0) return changes;
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) changes.everything = true;
      return changes;
    }
    if (got == 0) return changes;
    reportBytesRead_ += static_cast<std::uint64_t>(got);
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof(inotify_event);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        changes.everything = true;
        continue;
      }
      if (!folders_.contains(event.wd)) continue;  // a watch this watcher already ended
      if ((event.mask & kFolderEvents) != 0) {
        changes.folders.insert(event.wd);
        forget(event.wd);
      } else if (event.len > 0) {
        changes.files.insert(Token{event.wd, std::string(name, ::strnlen(name, event.len))});
      }
    }
  }
}

void RolloutFolderWatcher::retain(const std::set<int>& folders) {
  std::vector<int> unused;
  for (const auto& [wd, path] : folders_) {
    if (!folders.contains(wd)) unused.push_back(wd);
  }
  for (int wd : unused) forget(wd);
}

void RolloutFolderWatcher::forget(int folder) {
  if (fd_ >= 0) (void)::inotify_rm_watch(fd_, folder);  // fails harmlessly when already gone
  folders_.erase(folder);
  verified_.erase(folder);
  std::erase_if(byPath_, [folder](const auto& entry) { return entry.second == folder; });
}

void RolloutFolderWatcher::reset() {
  if (fd_ >= 0) (void)::close(fd_);
  fd_ = -1;
  unavailable_ = false;
  byPath_.clear();
  folders_.clear();
  verified_.clear();
  replaced_ = {};
  reportBytesRead_ = 0;
}

}  // namespace pellowynd
