#include "platform/qt/ReactionSoundPlayer.h"

#include <QAudioOutput>
#include <QFile>
#include <QMediaPlayer>
#include <QUrl>

#include <cstdlib>
#include <string>

namespace pellowynd {

void selectReactionSoundBackend() {
  // Not overwritten: a user or a test may name another backend on purpose.
  ::setenv("QT_MEDIA_BACKEND", "gstreamer", 0);
}

void ReactionSoundPlayer::PlayerDeleter::operator()(QMediaPlayer* player) const {
  // Deleted at once: play() and stop() never run inside one of the player's own signals, and a
  // deferred delete would keep every replaced player alive until the event loop comes round.
  player->disconnect();
  player->stop();
  delete player;
}

ReactionSoundPlayer::ReactionSoundPlayer(Logger& logger) : logger_(logger) {}

ReactionSoundPlayer::~ReactionSoundPlayer() = default;

void ReactionSoundPlayer::play(const TovrelAsset& asset, const TovrelSettings& settings) {
  if (!settings.reactionSoundsEnabled || asset.source != AssetSource::zavi || !asset.audioURL) return;

  const QString path = QString::fromStdString(asset.audioURL->string());
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    // The file cannot even be opened: nothing replaces the sound that plays.
    logger_.systemWarning(kFailurePrefix + file.errorString().toStdString());
    return;
  }
  file.close();

  auto* player = new QMediaPlayer();
  auto* output = new QAudioOutput(player);
  output->setVolume(static_cast<float>(settings.reactionSoundVolume));
  player->setAudioOutput(output);
  // Decoding and the audio device fail later, inside the backend; they are logged then.
  QObject::connect(player, &QMediaPlayer::errorOccurred, player,
                   [&logger = logger_](QMediaPlayer::Error, const QString& description) {
                     logger.systemWarning(kFailurePrefix + description.toStdString());
                   });
  player->setSource(QUrl::fromLocalFile(path));
  activePlayer_.reset(player);
  player->play();
}

void ReactionSoundPlayer::stop() {
  if (activePlayer_) activePlayer_->stop();
  activePlayer_.reset();
}

}  // namespace pellowynd
