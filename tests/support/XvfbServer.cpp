/*
 * Formats the size as a 24-bit screen argument, passes the Xvfb command line to start() and
 * supplies a general failure message if none was set.
 */
#include "support/XvfbServer.h"

namespace pellowynd::testing {

XvfbServer::XvfbServer(int width, int height) {
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  start({"Xvfb", "-screen", "0", screen, "-nolisten", "tcp", "+extension", "XInputExtension", "-noreset"});
  if (!available() && failure().empty()) fail("Xvfb did not start (is it installed?)");
}

}  // namespace pellowynd::testing
