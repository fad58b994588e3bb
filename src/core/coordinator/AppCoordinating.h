#pragma once

#include "core/settings/TovrelSettings.h"

namespace pellowynd {

// The coordinator operations that the windows and the tray menu call. Main thread only.
// AppCoordinator is the one implementation; the views are tested against a recording fake.
class AppCoordinating {
 public:
  virtual ~AppCoordinating() = default;
  virtual void commit(const TovrelSettings& settings) = 0;
  virtual void nextReaction() = 0;
  virtual void updatePresentation(bool forceRebuild) = 0;
  virtual void pause() = 0;
  virtual void startSignalObservers() = 0;
  virtual void rotateCharacter(bool persistSelection) = 0;
  virtual void startZAVISync(bool force) = 0;
};

}  // namespace pellowynd
