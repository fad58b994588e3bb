/*
 * Turns raw coordinates into fractions; NaN is tested first because std::clamp would hand it back
 * unchanged.
 */
#include "core/placement/NormalizedPosition.h"

#include <algorithm>
#include <cmath>

namespace pellowynd {
namespace {

double unitFraction(double value) {
  return std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0);
}

}  // namespace

NormalizedPosition::NormalizedPosition(double x, double y) : x_(unitFraction(x)), y_(unitFraction(y)) {}

}  // namespace pellowynd
