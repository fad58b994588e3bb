/*
 * Stateless rules for panel mouse transparency, frame validity and alpha range.
 */
#include "core/panels/TovrelPanelControlling.h"

#include <algorithm>
#include <cmath>

namespace pellowynd {

bool panelIgnoresMouseEvents(const TovrelPanelSettings& settings) {
  if (settings.persistentMode) return settings.persistentClickThrough;
  return !settings.dragEnabled && !settings.hoverFadeEnabled;
}

bool isUsableFrame(const Rect& frame) {
  return isFinite(frame) && frame.width() > 0 && frame.height() > 0;
}

double clampedAlpha(double alpha) {
  // NaN compares false with both limits, so std::clamp could not bring it into range.
  if (std::isnan(alpha)) return 0;
  return std::clamp(alpha, 0.0, 1.0);
}

}  // namespace pellowynd
