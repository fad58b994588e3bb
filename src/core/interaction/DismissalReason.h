#pragma once

namespace pellowynd {

// Why a reaction was hidden. Recorded only; nothing acts on the reason.
enum class DismissalReason { activity, timeout, codexDeactivated, activityResumed, paused, manual };

}  // namespace pellowynd
