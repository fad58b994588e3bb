#include "signals/DefaultGoalObserver.h"

#include <mutex>
#include <system_error>
#include <utility>

namespace pellowynd {

DefaultGoalObserver::DefaultGoalObserver(std::filesystem::path databaseURL, MainQueue& mainQueue,
                                         Logger& logger, std::uintmax_t preparationBytes)
    : observer_(std::move(databaseURL), logger), mainQueue_(mainQueue), preparationBytes_(preparationBytes) {}

DefaultGoalObserver::~DefaultGoalObserver() = default;

void DefaultGoalObserver::start(std::function<void(const GoalPollResult&)> onResult) {
  stop();
  current_ = std::make_shared<int>(0);
  onResult_ = std::move(onResult);
  timer_ = mainQueue_.scheduleRepeating(
      MainQueue::Duration(kPollInterval), [this, &queue = mainQueue_, generation = std::weak_ptr<int>(current_)] {
        queue.post([this, generation] {
          if (generation.expired()) return;
          poll();
        });
      });
}

void DefaultGoalObserver::poll() {
  // The baseline's rows are still being read: a poll now would report every goal as new.
  if (preparing_) return;
  const auto onResult = onResult_;  // the handler may stop this observer
  onResult(observer_.poll());
}

void DefaultGoalObserver::stop() {
  timer_.reset();
  current_.reset();
  onResult_ = nullptr;
}

// The file's size, with its write-ahead log, bounds the rows a whole read goes through.
bool DefaultGoalObserver::mayBeLarge() const {
  std::uintmax_t bytes = 0;
  for (const char* suffix : {"", "-wal"}) {
    std::error_code error;
    const auto size = std::filesystem::file_size(observer_.databaseURL().string() + suffix, error);
    if (!error) bytes += size;
  }
  return bytes >= preparationBytes_;
}

Status<GoalStatusObserverError> DefaultGoalObserver::resetBaseline() {
  std::lock_guard lock(observer_.stateLock());
  const auto identity = observer_.fileIdentity();
  if (!identity) {
    observer_.noteFailedBaseline();
    return fail(identity.error());
  }
  return resetBaselineHeld(identity.value());
}

Status<GoalStatusObserverError> DefaultGoalObserver::resetBaselineHeld(GoalStatusObserver::FileIdentity identity) {
  preparing_.reset();  // a newer baseline replaces one still being read
  if (!observer_.holdsCurrentState(identity) && mayBeLarge()) {
    return prepare(identity, std::nullopt);
  }
  return observer_.resetBaseline(identity);
}

Status<GoalStatusObserverError> DefaultGoalObserver::resumeBaseline() {
  std::lock_guard lock(observer_.stateLock());
  const auto identity = observer_.fileIdentity();
  if (!identity) return fail(identity.error());
  const auto fault = observer_.failedBaselineAt();
  if (!fault) {
    // Nothing failed since the baseline being read was asked for: it is the one to go on from.
    if (preparing_) return Unit{};
    if (!observer_.hasBaseline()) return resetBaselineHeld(identity.value());
    return observer_.resumeBaseline(identity.value());
  }
  preparing_.reset();
  if (mayBeLarge()) {
    return prepare(identity.value(), fault);
  }
  return observer_.resumeBaseline(identity.value());
}

Status<GoalStatusObserverError> DefaultGoalObserver::prepare(GoalStatusObserver::FileIdentity identity,
                                                             std::optional<std::int64_t> fault) {
  const std::int64_t began = observer_.now();
  auto begun = GoalStatusObserver::beginWholeRead(observer_.databaseURL());
  if (!begun) {
    if (fault) return fail(begun.error());
    Result<GoalStatusObserver::WholeRead, GoalStatusObserverError> failed = fail(begun.error());
    return observer_.takeBaseline(failed, identity, began);
  }
  const std::uint64_t preparation = ++preparations_;
  preparing_ = preparation;
  if (!executor_) executor_ = std::make_unique<SerialExecutor>(&mainQueue_);
  executor_->submit([this, begun = std::move(begun.value()), fault, identity, began, preparation,
                     alive = std::weak_ptr<int>(alive_)](std::stop_token) mutable -> MainQueue::Job {
    auto read = std::make_shared<Result<GoalStatusObserver::WholeRead, GoalStatusObserverError>>(
        GoalStatusObserver::finishWholeRead(*begun, fault));
    begun.reset();  // the read transaction ends here, off the main thread
    return [this, read, fault, identity, began, preparation, alive]() mutable {  // on the main thread
      if (alive.expired()) return;
      const bool current = preparing_ == preparation;  // else a newer baseline replaced it
      Status<GoalStatusObserverError> taken = Unit{};
      if (current) {
        preparing_.reset();
        std::lock_guard lock(observer_.stateLock());
        taken = fault ? observer_.takeResumedBaseline(*read, identity, *fault)
                      : observer_.takeBaseline(*read, identity, began);
      }
      // The goals known before (or the rows not taken in) go with a job of the worker, which
      // drops what it holds there: a large map costs milliseconds to free.
      executor_->submit([spent = std::move(read)](std::stop_token) -> MainQueue::Job { return {}; });
      if (!current) return;
      if (!taken && onResult_) {
        const auto onResult = onResult_;
        onResult(fail(taken.error()));
      }
    };
  });
  return Unit{};
}

}  // namespace pellowynd
