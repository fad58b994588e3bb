#pragma once

namespace pellowynd {

// Hands the heap memory freed by a closed window back to the system, so that the resident size
// falls again instead of staying at its peak.
void returnFreedMemory();

}  // namespace pellowynd
