#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/coordinator/AppCoordinating.h"

namespace pellowynd::testing {

// Records every coordinator operation the windows call, in order, with its argument. The
// optional hook runs on each call, so a test can look at AppState at that moment.
class RecordingCoordinator : public AppCoordinating {
 public:
  struct Call {
    std::string operation;  // "commit", "nextReaction", "updatePresentation", ...
    bool flag = false;      // forceRebuild, persistSelection or force
  };

  void commit(const TovrelSettings& settings) override {
    commits.push_back(settings);
    record({"commit"});
  }
  void nextReaction() override { record({"nextReaction"}); }
  void updatePresentation(bool forceRebuild) override { record({"updatePresentation", forceRebuild}); }
  void pause() override { record({"pause"}); }
  void startSignalObservers() override { record({"startSignalObservers"}); }
  void rotateCharacter(bool persistSelection) override { record({"rotateCharacter", persistSelection}); }
  void startZAVISync(bool force) override { record({"startZAVISync", force}); }

  std::vector<std::string> operations() const {
    std::vector<std::string> names;
    for (const Call& call : calls) names.push_back(call.operation);
    return names;
  }
  void clear() {
    calls.clear();
    commits.clear();
  }

  std::vector<Call> calls;
  std::vector<TovrelSettings> commits;
  std::function<void(const Call&)> onCall;

 private:
  void record(Call call) {
    calls.push_back(call);
    if (onCall) onCall(call);
  }
};

}  // namespace pellowynd::testing
