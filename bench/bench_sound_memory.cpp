// Resident memory of the reaction sound: the application makes its media player at the first
// sound, not at start-up, so a user who never hears a sound never pays for Qt Multimedia's
// backend. Measured in one offscreen Qt process: (1) the sound player built and idle, (2) after
// the first sound, (3) after more sounds (30, or the
// count given as the argument), each replacing the last. Goal: (1) adds nothing
// measurable, (3) stays within 2 MiB of (2). Yardstick: (2), the cost that an eager player would
// add at start-up.
#include <QGuiApplication>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/support/Logger.h"
#include "platform/qt/ReactionSoundPlayer.h"
#include "support/QtEventLoop.h"
#include "support/TempDir.h"
#include "support/ToneWav.h"

namespace {

double residentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pellowynd;
  selectReactionSoundBackend();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  testing::runEventsFor(300);
  const double bare = residentMiB();

  NullLogger logger;
  ReactionSoundPlayer player(logger);
  testing::runEventsFor(300);
  const double idle = residentMiB();

  testing::TempDir dir;
  TovrelAsset asset;
  asset.id = "tone";
  asset.source = AssetSource::zavi;
  asset.audioURL = dir.write("tone.wav", testing::toneWav());
  const TovrelSettings settings = TovrelSettings::defaultValue();
  player.play(asset, settings);
  testing::runEventsFor(1000);
  const double first = residentMiB();

  const int more = argc > 1 ? std::atoi(argv[1]) : 30;
  for (int i = 0; i < more; ++i) {
    player.play(asset, settings);
    testing::runEventsFor(100);
  }
  testing::runEventsFor(1000);
  const double many = residentMiB();

  const double yardstick = first - idle;
  std::printf("process before the sound player        %7.1f MiB\n", bare);
  std::printf("(1) sound player built, no sound yet   %+7.1f MiB  (%.2f x the yardstick)\n", idle - bare,
              yardstick > 0 ? (idle - bare) / yardstick : 0.0);
  std::printf("(2) after the first sound (yardstick)  %+7.1f MiB\n", yardstick);
  std::printf("(3) after %3d more sounds               %+7.1f MiB over (2)  (goal: under 2 MiB)\n", more,
              many - first);
  return 0;
}
