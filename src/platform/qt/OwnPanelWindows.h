#pragma once

#include <cstdint>

namespace pellowynd {

// Whether the X window is one of this process's own floating panels: a visible top-level window
// of ours that the window manager does not frame, so that it is itself the root's child under
// the pointer. A press on one is the user handling the panel, not activity elsewhere on the
// desktop (global monitors see only other applications' input).
bool isOwnPanelWindow(std::uint32_t window);

}  // namespace pellowynd
