/*
 * Starts Xorg on the dummy video driver and divides its one framebuffer into the monitors a test
 * asks for. The configuration is written into the temporary home first, then the base class starts
 * the server, and only then can xrandr, run as a client on the new display, set the layout.
 */
#include "support/XorgServer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace pellowynd::testing {
namespace {

// The Virtual size bounds the framebuffer, so a layout has to fit into 4096 by 2048 pixels.
constexpr const char* kConfiguration = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 262144
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 4096 2048
  EndSubSection
EndSection
)";

void writeText(const std::filesystem::path& file, const char* text) {
  if (FILE* out = std::fopen(file.c_str(), "w")) {
    std::fputs(text, out);
    std::fclose(out);
  }
}

}  // namespace

XorgServer::XorgServer(const std::vector<Monitor>& monitors) {
  if (::geteuid() != 0) {
    fail("Xorg without a seat needs root");
    return;
  }
  const std::filesystem::path configuration = home() / "xorg.conf";
  // An empty folder given as -configdir keeps the machine's own configuration snippets out of the
  // test server.
  const std::filesystem::path noConfigurations = home() / "xorg.conf.d";
  std::filesystem::create_directories(noConfigurations);
  writeText(configuration, kConfiguration);
  // The server binary itself: the wrapper in /usr/bin would look for a console first.
  const std::string binary = std::filesystem::exists("/usr/lib/xorg/Xorg") ? "/usr/lib/xorg/Xorg" : "Xorg";
  start({binary, "-noreset", "+extension", "RANDR", "-nolisten", "tcp", "-config", configuration.string(),
         "-configdir", noConfigurations.string(), "-logfile", (home() / "Xorg.log").string(), "-novtswitch"});
  if (!available()) {
    // A more exact reason already recorded by start() is kept.
    if (failure().empty()) fail("Xorg with the dummy driver did not start; see its log");
    return;
  }
  // The framebuffer must reach the furthest right and bottom edges: two 1920x1080 monitors at x 0
  // and 1920 need 3840x1080. Starting from 1 keeps the size valid for an empty list.
  int width = 1, height = 1;
  for (const auto& m : monitors) {
    width = std::max(width, m.x + m.width);
    height = std::max(height, m.y + m.height);
  }
  std::string layout =
      "xrandr --output DUMMY0 --off && xrandr --fb " + std::to_string(width) + "x" + std::to_string(height);
  for (const auto& m : monitors) {
    // Sizes in millimetres for 96 dots per inch, so that Qt computes no odd scale.
    const auto mm = [](int pixels) { return std::to_string(pixels * 254 / 960); };
    // A leading * marks the primary monitor, and "none" ties it to no output. A primary "A" of
    // 1920x1080 at the origin becomes '*A' 1920/508x1080/285+0+0.
    layout += " && xrandr --setmonitor " + std::string(m.primary ? "'*" : "'") + m.name + "' " +
              std::to_string(m.width) + "/" + mm(m.width) + "x" + std::to_string(m.height) + "/" +
              mm(m.height) + "+" + std::to_string(m.x) + "+" + std::to_string(m.y) + " none";
  }
  if (runToEnd(layout + " >/dev/null 2>&1") != 0) fail("xrandr could not lay out the monitors");
}

}  // namespace pellowynd::testing
