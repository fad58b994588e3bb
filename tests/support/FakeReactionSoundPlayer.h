#pragma once

#include "core/services/ReactionSoundPlaying.h"
#include "support/CallLog.h"

namespace pellowynd::testing {

// Records "play(<asset id>)" for every call, whatever the settings say, and "stop".
class FakeReactionSoundPlayer final : public ReactionSoundPlaying, public RecordingFake {
 public:
  explicit FakeReactionSoundPlayer(std::shared_ptr<CallLog> log = nullptr)
      : RecordingFake("soundPlayer", std::move(log)) {}

  void play(const TovrelAsset& asset, const TovrelSettings& settings) override {
    record("play(" + asset.id + ")");
    lastSettings = settings;
  }
  void stop() override { record("stop"); }

  std::optional<TovrelSettings> lastSettings;
};

}  // namespace pellowynd::testing
