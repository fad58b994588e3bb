#pragma once

namespace pellowynd {

// A place inside the tracked window as fractions of the free room along each axis: 0 puts the
// panel at the frame's minimum edge, 1 at its maximum edge. Both coordinates are always within
// 0...1 because the only way to make one clamps them.
class NormalizedPosition {
 public:
  // NaN becomes 0; anything else is clamped to 0...1 (infinities included).
  NormalizedPosition(double x, double y);

  double x() const { return x_; }
  double y() const { return y_; }

  friend bool operator==(const NormalizedPosition&, const NormalizedPosition&) = default;

 private:
  double x_;
  double y_;
};

}  // namespace pellowynd
