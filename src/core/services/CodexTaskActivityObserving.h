#pragma once

#include <functional>

#include "core/services/CodexTaskActivityObserverError.h"

namespace pellowynd {

// Codex task turns read from its state database and rollout files. Main thread only.
class CodexTaskActivityObserving {
 public:
  using Callback = std::function<void(const CodexTaskActivityResult&)>;

  virtual ~CodexTaskActivityObserving() = default;

  // Baselines every rollout file at its current end and then polls twice a second, handing each
  // poll's events or its failure to `callback`. When the baseline fails, `callback` receives the
  // failure at once, before this returns, and nothing polls.
  virtual void start(Callback callback) = 0;
  // Starts again after a failed start or failed polls while Codex stayed in front: what was
  // written since the failure is read and reported, not skipped as a new baseline would. Fails
  // and reports as start() does.
  virtual void resume(Callback callback) = 0;
  virtual void stop() = 0;
};

}  // namespace pellowynd
