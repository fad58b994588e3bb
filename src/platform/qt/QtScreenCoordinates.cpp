#include "platform/qt/QtScreenCoordinates.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace pellowynd {

namespace {

// X11 coordinates are 16-bit; anything beyond a generous multiple of that is nonsense.
constexpr double kLimit = 1 << 20;

struct PrimaryScreen {
  double left = 0;
  double bottom = 0;  // Qt y of the primary screen's bottom edge
};

std::optional<PrimaryScreen> primaryScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  const QRect geometry = screen->geometry();
  return PrimaryScreen{static_cast<double>(geometry.x()),
                       static_cast<double>(geometry.y()) + geometry.height()};
}

std::optional<int> toInt(double value) {
  if (!std::isfinite(value) || std::fabs(value) > kLimit) return std::nullopt;
  return static_cast<int>(std::lround(value));
}

}  // namespace

Point fromQtGlobal(const QPointF& point) {
  const auto primary = primaryScreen().value_or(PrimaryScreen{});
  return {point.x() - primary.left, primary.bottom - point.y()};
}

std::optional<QRect> toQtGlobal(const Rect& rect) {
  const auto primary = primaryScreen();
  if (!primary || !isFinite(rect) || !(rect.width() > 0) || !(rect.height() > 0)) return std::nullopt;
  const auto left = toInt(rect.minX() + primary->left);
  const auto right = toInt(rect.maxX() + primary->left);
  const auto top = toInt(primary->bottom - rect.maxY());
  const auto bottom = toInt(primary->bottom - rect.minY());
  if (!left || !right || !top || !bottom) return std::nullopt;
  // A frame thinner than a pixel still gets one.
  return QRect(*left, *top, std::max(1, *right - *left), std::max(1, *bottom - *top));
}

}  // namespace pellowynd
