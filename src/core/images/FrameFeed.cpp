/*
 * Hands frames from one decoding thread to many readers under a single mutex. Frames are only ever
 * added at the end, so a reader's count of known frames stays a valid position, and the first
 * finish() fixes the outcome: later appends and finishes are ignored.
 */
#include "core/images/FrameFeed.h"

#include "core/images/AnimatedImageSequence.h"

namespace pellowynd {

std::size_t FrameFeed::takeFrames(std::size_t known, std::vector<SharedBitmap>& into) const {
  std::lock_guard lock(mutex_);
  if (known >= frames_.size()) return 0;
  into.insert(into.end(), frames_.begin() + static_cast<std::ptrdiff_t>(known), frames_.end());
  return frames_.size() - known;
}

std::size_t FrameFeed::decodedCount() const {
  std::lock_guard lock(mutex_);
  return frames_.size();
}

bool FrameFeed::isSettled() const {
  std::lock_guard lock(mutex_);
  return settled_;
}

std::optional<AnimatedImageError> FrameFeed::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void FrameFeed::whenSettled(Settled settled) {
  std::optional<AnimatedImageError> outcome;
  {
    std::lock_guard lock(mutex_);
    if (!settled_) {
      waiting_.push_back(std::move(settled));
      return;
    }
    outcome = error_;
  }
  settled(outcome);
}

void FrameFeed::append(SharedBitmap frame) {
  std::lock_guard lock(mutex_);
  if (!settled_) frames_.push_back(std::move(frame));
}

void FrameFeed::finish(std::optional<AnimatedImageError> error) {
  std::vector<Settled> waiting;
  {
    std::lock_guard lock(mutex_);
    if (settled_) return;
    settled_ = true;
    error_ = error;
    waiting.swap(waiting_);
  }
  // The callbacks run after the lock is released, so one may call back into this feed; the mutex
  // is not recursive and would deadlock otherwise.
  for (auto& settled : waiting) settled(error);
}

}  // namespace pellowynd
