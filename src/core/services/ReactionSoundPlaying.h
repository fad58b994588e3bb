#pragma once

#include "core/catalog/TovrelAsset.h"
#include "core/settings/TovrelSettings.h"

namespace pellowynd {

// The sound of a reaction. Main thread only.
class ReactionSoundPlaying {
 public:
  virtual ~ReactionSoundPlaying() = default;

  // Plays the asset's sound when sounds are on and the asset is a synced one with a sound,
  // replacing the sound that played. A sound that cannot be played is logged, never reported.
  virtual void play(const TovrelAsset& asset, const TovrelSettings& settings) = 0;
  virtual void stop() = 0;
};

}  // namespace pellowynd
