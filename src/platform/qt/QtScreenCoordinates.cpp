/*
 * Converts points and rectangles between the core's y-up space and the y-down pixels of Qt and the
 * X server. Device pixels first become Qt logical coordinates through the screen they fall on,
 * then take the same flip around the primary screen's bottom edge as Qt coordinates do.
 */
#include "platform/qt/QtScreenCoordinates.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <limits>

namespace pellowynd {

namespace {

// X11 coordinates are 16-bit; anything beyond a generous multiple of that is nonsense.
constexpr double kLimit = 1 << 20;

struct PrimaryScreen {
  double left = 0;
  double bottom = 0;  // Qt y of the primary screen's bottom edge
  double height = 0;
};

std::optional<PrimaryScreen> primaryScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  const QRect geometry = screen->geometry();
  // The bottom edge is summed by hand because QRect::bottom() is one less than y + height: y 0 and
  // height 1080 must give 1080, not 1079.
  return PrimaryScreen{static_cast<double>(geometry.x()),
                       static_cast<double>(geometry.y()) + geometry.height(),
                       static_cast<double>(geometry.height())};
}

// NaN, infinity and magnitudes above 1,048,576 are turned away before the conversion, whose result
// could not be relied on for values out of range. Halves round away from zero, so 10.5 gives 11.
std::optional<int> toInt(double value) {
  if (!std::isfinite(value) || std::fabs(value) > kLimit) return std::nullopt;
  return static_cast<int>(std::lround(value));
}

// A screen as the X server has it: its top-left corner (the same in both spaces) and its
// extent in device pixels.
struct DeviceScreen {
  QPointF origin;
  QSizeF size;
  double ratio = 1;
};

DeviceScreen deviceScreen(const QScreen& screen) {
  const QRect geometry = screen.geometry();
  const double ratio = screen.devicePixelRatio() > 0 ? screen.devicePixelRatio() : 1.0;
  return {QPointF(geometry.topLeft()), QSizeF(geometry.size()) * ratio, ratio};
}

// Each axis adds 0 while the point lies within the screen's span, otherwise the gap to the nearer
// edge: 30 to the left and 40 above gives 900 + 1600 = 2500. Edges count as inside.
double distanceSquared(const DeviceScreen& screen, const QPointF& point) {
  const double dx =
      std::max({screen.origin.x() - point.x(), 0.0, point.x() - (screen.origin.x() + screen.size.width())});
  const double dy =
      std::max({screen.origin.y() - point.y(), 0.0, point.y() - (screen.origin.y() + screen.size.height())});
  return dx * dx + dy * dy;
}

// The screen holding the device point; the nearest one when none does, the earlier on a tie.
std::optional<DeviceScreen> screenAtDevicePoint(const QPointF& point) {
  std::optional<DeviceScreen> best;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (const QScreen* screen : QGuiApplication::screens()) {
    const DeviceScreen candidate = deviceScreen(*screen);
    const double distance = distanceSquared(candidate, point);
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

// Only the offset inside the screen is scaled: with origin x 1920, ratio 2 and device x 2120, the
// logical x is 1920 + 200 / 2 = 2020.
QPointF toLogical(const DeviceScreen& screen, const QPointF& point) {
  return screen.origin + (point - screen.origin) / screen.ratio;
}

}  // namespace

Point fromQtGlobal(const QPointF& point) {
  const auto primary = primaryScreen().value_or(PrimaryScreen{});
  return {point.x() - primary.left, primary.bottom - point.y()};
}

Rect fromQtGlobal(const QRectF& rect) {
  // The lower edge in Qt becomes the origin after the flip: top 100 and height 200 under a primary
  // bottom of 1080 give y 1080 - 300 = 780.
  const Point bottomLeft = fromQtGlobal(rect.bottomLeft());
  return {bottomLeft, {rect.width(), rect.height()}};
}

std::optional<QRect> toQtGlobal(const Rect& rect) {
  const auto primary = primaryScreen();
  if (!primary || !isFinite(rect) || !(rect.width() > 0) || !(rect.height() > 0)) return std::nullopt;
  // The edges are rounded, not the size, so frames that share an edge still meet in whole pixels:
  // x from 0.4 to 10.6 becomes 0 to 11, width 11. The top comes from maxY because y is flipped.
  const auto left = toInt(rect.minX() + primary->left);
  const auto right = toInt(rect.maxX() + primary->left);
  const auto top = toInt(primary->bottom - rect.maxY());
  const auto bottom = toInt(primary->bottom - rect.minY());
  if (!left || !right || !top || !bottom) return std::nullopt;
  // A frame thinner than a pixel still gets one.
  return QRect(*left, *top, std::max(1, *right - *left), std::max(1, *bottom - *top));
}

std::optional<Point> fromDevicePixels(const QPointF& point) {
  if (!primaryScreen()) return std::nullopt;
  const auto screen = screenAtDevicePoint(point);
  if (!screen) return std::nullopt;
  return fromQtGlobal(toLogical(*screen, point));
}

std::optional<Rect> fromDevicePixels(const QRectF& rect) {
  if (!primaryScreen()) return std::nullopt;
  const auto screen = screenAtDevicePoint(rect.center());
  if (!screen) return std::nullopt;
  return fromQtGlobal(QRectF(toLogical(*screen, rect.topLeft()), rect.size() / screen->ratio));
}

std::optional<double> primaryScreenTop() {
  const auto primary = primaryScreen();
  if (!primary) return std::nullopt;
  return primary->height;
}

}  // namespace pellowynd
