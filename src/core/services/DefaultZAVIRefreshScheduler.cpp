/*
 * Keeps a single repeating daily timer, dropping the old one before its replacement is made.
 */
#include "core/services/DefaultZAVIRefreshScheduler.h"

namespace pellowynd {

void DefaultZAVIRefreshScheduler::schedule(std::function<void()> action) {
  timer_.reset();
  timer_ = mainQueue_.scheduleRepeating(MainQueue::Duration(kRefreshInterval), std::move(action));
}

}  // namespace pellowynd
