#pragma once

namespace pellowynd {

// Hands the pages of freed heap memory back to the system, in every allocator arena. glibc
// returns memory by itself only from the top of the main heap and above a threshold that grows
// with the largest block freed; what short-lived threads and bursts of work (a window program's
// link, a reaction's decode, the first drawing of text) leave free inside the arenas otherwise
// stays resident for the rest of the session. Costs a walk of the arenas: call it at quiet
// moments, not per event. Does nothing with another C library.
void releaseFreedHeapMemory();

}  // namespace pellowynd
