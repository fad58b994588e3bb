#pragma once

#include "core/interaction/DismissalReason.h"

namespace pellowynd {

// Either visible, or hidden for a reason. Two visible states are equal whatever happened before.
class InteractionState {
 public:
  static InteractionState visible() { return InteractionState(true, DismissalReason::manual); }
  static InteractionState hidden(DismissalReason reason) { return InteractionState(false, reason); }

  bool isVisible() const { return visible_; }
  // Meaningful only while hidden.
  DismissalReason reason() const { return reason_; }

  friend bool operator==(const InteractionState& a, const InteractionState& b) {
    return a.visible_ == b.visible_ && (a.visible_ || a.reason_ == b.reason_);
  }

 private:
  InteractionState(bool visible, DismissalReason reason) : visible_(visible), reason_(reason) {}
  bool visible_;
  DismissalReason reason_;
};

}  // namespace pellowynd
