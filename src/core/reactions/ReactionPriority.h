#pragma once

namespace pellowynd {

// How much a reaction matters; a reaction in progress keeps lower ones out. Compared by value.
enum class ReactionPriority { idle = 0, manual = 1, lifecycle = 2, goalProgress = 3, goalResult = 4 };

}  // namespace pellowynd
