#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "core/services/GoalObserving.h"
#include "core/support/Logger.h"
#include "core/support/MainQueue.h"
#include "core/support/SerialExecutor.h"
#include "signals/GoalStatusObserver.h"

namespace pellowynd {

// Serves GoalObserving through a GoalStatusObserver of the goal database, polled once a second.
//
// A baseline that has to read the whole table of a large database reads it on a thread of its
// own, so that Codex coming to the front costs the main thread next to nothing at any size:
// resetBaseline() and resumeBaseline() then succeed at once, the polls wait until the rows are
// taken in, and a read that fails is reported to the poll handler, as a failed poll would be,
// with the moment kept for resumeBaseline(). The state taken in is the one the same read on
// the main thread would have made.
class DefaultGoalObserver final : public GoalObserving {
 public:
  static constexpr double kPollInterval = 1.0;  // seconds
  // Database files (with their write-ahead log) of this many bytes or more are read off the
  // main thread: some fifteen hundred goals with short ids, fewer with long ones.
  static constexpr std::uintmax_t defaultPreparationBytes = 128u << 10;

  // The logger must outlive the adapter.
  DefaultGoalObserver(std::filesystem::path databaseURL, MainQueue& mainQueue, Logger& logger,
                      std::uintmax_t preparationBytes = defaultPreparationBytes);
  ~DefaultGoalObserver() override;

  void start(std::function<void(const GoalPollResult&)> onResult) override;
  void stop() override;
  Status<GoalStatusObserverError> resetBaseline() override;
  Status<GoalStatusObserverError> resumeBaseline() override;

  GoalStatusObserver& observer() { return observer_; }
  // Whether a baseline is being read off the main thread.
  bool isPreparing() const { return preparing_.has_value(); }

 private:
  bool mayBeLarge() const;
  // resetBaseline() with the observer's state lock held.
  Status<GoalStatusObserverError> resetBaselineHeld(GoalStatusObserver::FileIdentity identity);
  // Takes the database's snapshot and reads the table from it off the main thread, for the
  // baseline of `identity`; with `fault`, for the baseline that resumes after the failed one at
  // that moment. What fails before the read is handed off fails here, as on the main thread.
  Status<GoalStatusObserverError> prepare(GoalStatusObserver::FileIdentity identity, std::optional<std::int64_t> fault);
  void poll();

  GoalStatusObserver observer_;
  MainQueue& mainQueue_;
  const std::uintmax_t preparationBytes_;
  std::unique_ptr<Timer> timer_;
  std::shared_ptr<int> current_;  // replaced at every start and stop
  std::function<void(const GoalPollResult&)> onResult_;
  std::optional<std::uint64_t> preparing_;  // the preparation whose rows the polls wait for
  std::uint64_t preparations_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::unique_ptr<SerialExecutor> executor_;  // made at the first preparation
};

}  // namespace pellowynd
