#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace pellowynd::testing {

// Every test program runs in a home of its own: before main() it points HOME, the XDG folders
// and the session bus into a fresh temporary folder, removed at exit. Whatever the libraries
// under test keep per user (Qt's QML and shader caches, GStreamer's registry, PulseAudio's
// client files, the D-Bus autolaunch address file) then lands there, never in the real home.
// Linked into every test program by pellowynd_test().
class TestHome {
 public:
  // The folder; HOME is this folder.
  static const std::filesystem::path& path();
  // HOME and the XDG folders (config, cache, data, state, runtime) of a home at `home`.
  // (Inline: the X server helpers use it in programs without a TestHome, the benchmarks.)
  static std::map<std::string, std::filesystem::path> userFolders(const std::filesystem::path& home) {
    return {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home / ".config"},
        {"XDG_CACHE_HOME", home / ".cache"},
        {"XDG_DATA_HOME", home / ".local/share"},
        {"XDG_STATE_HOME", home / ".local/state"},
        {"XDG_RUNTIME_DIR", home / "runtime"},
    };
  }
};

}  // namespace pellowynd::testing
