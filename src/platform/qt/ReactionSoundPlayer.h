#pragma once

#include <memory>

#include "core/services/ReactionSoundPlaying.h"
#include "core/support/Logger.h"

class QMediaPlayer;
class QObject;

namespace pellowynd {

// Chooses the GStreamer backend of Qt Multimedia unless QT_MEDIA_BACKEND already names one.
// Call it in main() before the application object exists: Qt reads the choice once.
void selectReactionSoundBackend();

// Plays the sounds of synced reactions through Qt Multimedia. The media player (and with it the
// multimedia backend) is made at the first sound, not at start-up. A sound that cannot be played
// is written to the system log; the reaction goes on without it. Main thread only.
class ReactionSoundPlayer final : public ReactionSoundPlaying {
 public:
  static constexpr const char* kFailurePrefix = "Unable to play ZAVI reaction audio: ";

  // The logger must outlive the player.
  explicit ReactionSoundPlayer(Logger& logger);
  ~ReactionSoundPlayer() override;

  void play(const TovrelAsset& asset, const TovrelSettings& settings) override;
  void stop() override;

  // The player of the sound that plays, or last played; none before the first sound.
  QMediaPlayer* activePlayer() const { return activePlayer_.get(); }

 private:
  struct PlayerDeleter {
    void operator()(QMediaPlayer* player) const;
  };

  Logger& logger_;
  std::unique_ptr<QMediaPlayer, PlayerDeleter> activePlayer_;
};

}  // namespace pellowynd
