// The reaction sound through Qt Multimedia and its GStreamer backend, with real WAV files. On a
// machine without a sound device the backend fails; the player must then log the failure and
// carry on, never crash.
#include "platform/qt/ReactionSoundPlayer.h"

#include <gtest/gtest.h>

#include <QAudioOutput>
#include <QGuiApplication>
#include <QMediaPlayer>
#include <QPointer>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>

#include "support/QtEventLoop.h"
#include "support/RecordingLogger.h"
#include "support/TempDir.h"
#include "support/ToneWav.h"

namespace pellowynd {
namespace {

using testing::RecordingLogger;
using testing::TempDir;
using testing::toneWav;

// Reads this process's own memory map, where Linux lists each mapped library with its path, so a
// plugin that Qt loads at run time can be found by part of its file name. If the map cannot be
// opened, the loop never runs and the answer is false.
bool backendLoaded() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("libgstreamermediaplugin") != std::string::npos) return true;
  }
  return false;
}

// Members are destroyed in reverse order, so the player goes first, while the logger it was built
// with and the folder holding its sound files still exist.
class ReactionSoundPlayerTest : public ::testing::Test {
 protected:
  TempDir dir;
  RecordingLogger logger;
  ReactionSoundPlayer player{logger};
  TovrelSettings settings = TovrelSettings::defaultValue();

  // Only the WAV is written to disk; the GIF is just a path. The name picks the files, so "one"
  // and "two" give assets with separate sounds.
  TovrelAsset zaviWithSound(const std::string& name) {
    TovrelAsset asset;
    asset.id = name;
    asset.fileURL = dir.path() / (name + ".gif");
    asset.source = AssetSource::zavi;
    asset.audioURL = dir.write(name + ".wav", toneWav());
    return asset;
  }
};

// Runs first so that nothing else has made a player yet in this process.
TEST_F(ReactionSoundPlayerTest, AssetsWithoutAPlayableSoundMakeNoPlayerAndLoadNoBackend) {
  // Each of the three attempts differs from a playable asset in one point only (source, sound file
  // or setting), so each condition is proved on its own.
  TovrelAsset local = zaviWithSound("local");
  local.source = AssetSource::local;
  TovrelAsset silent = zaviWithSound("silent");
  silent.audioURL.reset();
  TovrelSettings muted = settings;
  muted.reactionSoundsEnabled = false;

  player.play(local, settings);
  player.play(silent, settings);
  player.play(zaviWithSound("muted"), muted);
  EXPECT_EQ(player.activePlayer(), nullptr);
  EXPECT_FALSE(backendLoaded()) << "the multimedia backend is loaded only for a sound";
  EXPECT_TRUE(logger.warnings().empty());
}

TEST_F(ReactionSoundPlayerTest, AFileThatCannotBeOpenedIsLoggedAndKeepsThePlayerThatPlays) {
  player.play(zaviWithSound("first"), settings);
  QMediaPlayer* const playing = player.activePlayer();
  ASSERT_NE(playing, nullptr);

  TovrelAsset missing = zaviWithSound("missing");
  missing.audioURL = dir.path() / "no-such-sound.wav";
  // The first sound may already have logged a failure on a machine without a device. With one such
  // warning, `before` is 1 and warnings[1] is the first one caused by the missing file.
  const auto before = logger.warnings().size();
  player.play(missing, settings);
  // No events run between play() and this check, so the failed opening has to be noticed and
  // logged inside play(), before the current player is given up.
  EXPECT_EQ(player.activePlayer(), playing);
  const auto warnings = logger.warnings();
  ASSERT_GT(warnings.size(), before);
  EXPECT_TRUE(warnings[before].starts_with("Unable to play ZAVI reaction audio: ")) << warnings[before];
  player.stop();
}

TEST_F(ReactionSoundPlayerTest, PlaysARealWavOrLogsWhyNotAndNeverCrashes) {
  settings.reactionSoundVolume = 0.3;
  player.play(zaviWithSound("tone"), settings);
  QMediaPlayer* const active = player.activePlayer();
  ASSERT_NE(active, nullptr);
  EXPECT_TRUE(backendLoaded());
  ASSERT_NE(active->audioOutput(), nullptr);
  EXPECT_FLOAT_EQ(active->audioOutput()->volume(), 0.3f);
  EXPECT_EQ(active->source().toLocalFile().toStdString(), (dir.path() / "tone.wav").string());

  // Without a sound device the end of the media may never come, so a logged warning ends the wait
  // too. The 15 seconds are an upper limit, not a delay.
  const auto finished = [&] {
    return active->mediaStatus() == QMediaPlayer::EndOfMedia || !logger.warnings().empty();
  };
  ASSERT_TRUE(testing::runEventsUntil(finished, 15'000))
      << "neither the end of the sound nor an error arrived; status " << active->mediaStatus();
  if (logger.warnings().empty()) {
    std::cout << "[ sound    ] played to the end on this machine\n";
  } else {
    const std::string warning = logger.warnings().front();
    std::cout << "[ sound    ] no playback here: " << warning << "\n";
    EXPECT_TRUE(warning.starts_with("Unable to play ZAVI reaction audio: ")) << warning;
  }
}

TEST_F(ReactionSoundPlayerTest, AFileTheBackendCannotDecodeIsLoggedWhenTheErrorArrives) {
  TovrelAsset broken = zaviWithSound("broken");
  broken.audioURL = dir.write("broken.wav", "RIFF\x10\0\0\0WAVEfmt this is not audio at all");
  player.play(broken, settings);
  ASSERT_NE(player.activePlayer(), nullptr);  // opening worked; the failure comes from the backend
  // The error arrives after play() has returned, so the event loop has to run for it to be
  // delivered.
  ASSERT_TRUE(testing::runEventsUntil([&] { return !logger.warnings().empty(); }, 15'000));
  const std::string warning = logger.warnings().front();
  EXPECT_TRUE(warning.starts_with("Unable to play ZAVI reaction audio: ")) << warning;
  // The prefix alone would pass the check above; this one asks for some text about the cause after
  // it.
  EXPECT_GT(warning.size(), std::string("Unable to play ZAVI reaction audio: ").size());
  std::cout << "[ sound    ] logged: " << warning << "\n";
  player.stop();
}

TEST_F(ReactionSoundPlayerTest, ANewSoundReplacesTheOldAndStopEndsIt) {
  player.play(zaviWithSound("one"), settings);
  // A QPointer becomes null when its object is destroyed, where a plain pointer would dangle. No
  // events run before the check, so a deletion left to the event loop would not pass.
  const QPointer<QMediaPlayer> first = player.activePlayer();
  player.play(zaviWithSound("two"), settings);
  ASSERT_NE(player.activePlayer(), nullptr);
  EXPECT_TRUE(first.isNull()) << "a replaced player is released at once";
  EXPECT_TRUE(player.activePlayer()->source().toLocalFile().endsWith("two.wav"));
  player.stop();
  EXPECT_EQ(player.activePlayer(), nullptr);
  player.stop();  // nothing to stop
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  // Qt Multimedia loads its backend once, on first use, and keeps it for the whole process, so the
  // choice has to come before any player exists.
  pellowynd::selectReactionSoundBackend();
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
