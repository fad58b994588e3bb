#include "support/TestHome.h"

#include <sys/stat.h>

#include <cstdlib>

#include "support/TempDir.h"

namespace pellowynd::testing {
namespace {

struct Installed {
  TempDir folder;

  Installed() {
    const std::filesystem::path& home = folder.path();
    for (const auto& [name, path] : TestHome::userFolders(home)) {
      std::filesystem::create_directories(path);
      ::setenv(name.c_str(), path.c_str(), 1);
    }
    ::chmod((home / "runtime").c_str(), 0700);
    // The session bus where a per-user bus lives, inside the folder: absent unless a test starts
    // one there. Without an address libdbus would autolaunch a bus and note it in ~/.dbus, and a
    // desktop's own bus would reach the user's session.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home / "runtime/bus").string()).c_str(), 1);
  }
};

// Made before any other static object of the test program, so nothing reads the real home first.
__attribute__((init_priority(101))) Installed installed;

}  // namespace

const std::filesystem::path& TestHome::path() {
  return installed.folder.path();
}

}  // namespace pellowynd::testing
