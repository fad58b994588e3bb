#pragma once

#include <functional>

class QObject;
class QWindow;

namespace pellowynd {

// Runs `release` once `window` has been hidden and the event that hid it has been handled, unless
// the window is shown again first. Nothing runs after `owner` is gone.
void releaseWhenHidden(QWindow& window, QObject& owner, std::function<void()> release);

// After a window and its engine were destroyed: lets go of the decoded wallpaper and hands the
// heap memory freed back to the system, so that the resident size falls again instead of staying
// at its peak.
void releaseWindowCaches();

}  // namespace pellowynd
