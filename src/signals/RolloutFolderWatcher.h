#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace pellowynd {

// Tells the task observer which rollout files may have changed since it last asked, so that
// an idle poll costs the same however many conversations the user keeps. It watches the
// folders that hold the rollout files (inotify), not the files: Codex keeps one folder per day,
// so thousands of files share a few watches, and a folder watch also sees a file that is
// created, replaced by a rename, moved away or deleted.
//
// A file whose changes a folder watch could miss (a symbolic link, a file with a second hard
// link elsewhere) or whose folder cannot be watched (missing, no inotify, the watch limit
// reached) gets no token; the observer then checks it on every poll, as it would without this.
// A hard link made later is not an event of the folder: it is seen when the file is next checked.
//
// A watch follows its folder, not the folder's path: when a folder above a watched one is
// renamed, the path may come to name another folder (made again, or restored) that no watch
// sees. So a watched folder's path is tested against the folder it named when the watch began:
// at the first use of the watch in each round of changes, and for every folder by
// verifyFolders() (which the observer calls whenever the thread list is queried, as Codex
// commits at every new conversation and turn). A path that names another folder ends that
// watch like a folder that went away.
class RolloutFolderWatcher {
 public:
  // A file as the watcher reports it: its folder's watch and its name in that folder.
  struct Token {
    int folder = -1;
    std::string name;
    friend auto operator<=>(const Token&, const Token&) = default;
  };

  struct Changes {
    bool everything = false;  // events were lost: every file may have changed
    std::set<Token> files;    // files with an event
    std::set<int> folders;    // folders whose watch ended: every file in them may have changed
    void merge(Changes&& other);
    bool touches(const Token& token) const {
      return everything || folders.contains(token.folder) || files.contains(token);
    }
  };

  RolloutFolderWatcher() = default;
  ~RolloutFolderWatcher();
  RolloutFolderWatcher(const RolloutFolderWatcher&) = delete;
  RolloutFolderWatcher& operator=(const RolloutFolderWatcher&) = delete;

  // Watches the file's folder (once per folder) and gives the file's token, or none when
  // changes to the file cannot be reported. Call it before the file is looked at, so that no
  // change after that look is missed.
  std::optional<Token> watch(const std::filesystem::path& file);

  // Everything reported since the previous call; never blocks. Begins a new round of changes.
  Changes takeChanges();

  // Ends, and reports as changed, the watch of every folder whose path no longer names the
  // folder that the watch follows (tested once per round of changes).
  Changes verifyFolders();
  // The same for the given watches only.
  Changes verifyFolders(const std::set<int>& folders);

  // Ends the watches of every folder not in `folders`.
  void retain(const std::set<int>& folders);

  // Ends every watch and drops every queued event.
  void reset();

  std::size_t folderCount() const { return folders_.size(); }
  // Bytes of change reports read so far (they count as reads of this process, like file bytes).
  std::uint64_t reportBytesRead() const { return reportBytesRead_; }

 private:
  struct Folder {
    std::string path;  // a folder path the watch was added for
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };

  void forget(int folder);
  // Whether the folder's path still names the folder its watch follows; tested once a round.
  bool stillNamed(int folder);

  int fd_ = -1;
  bool unavailable_ = false;
  std::uint64_t reportBytesRead_ = 0;
  std::map<std::string, int> byPath_;  // folder path as given -> watch
  std::map<int, Folder> folders_;      // watch -> the folder it follows
  std::set<int> verified_;             // watches tested in this round of changes
  Changes replaced_;                   // watches ended by a test, reported by the next takeChanges
};

}  // namespace pellowynd
