#include "platform/qt/TovrelPanelWindow.h"

#include <xcb/shape.h>

#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/panels/AnimationFrameRule.h"
#include "platform/qt/QtScreenCoordinates.h"
#include "platform/qt/X11CompositorWatch.h"

namespace pellowynd {

namespace {

constexpr double kMinimumFrameInterval = 0.02;  // seconds
// A pixel belongs to the shape when at least half opaque: a 1-bit mask cannot blend, and this
// keeps anti-aliased edges as thick as they look.
constexpr int kShapeAlphaThreshold = 128;

// The decoded pixels seen as a QImage without copying; the bitmap outlives the paint.
QImage imageOf(const Bitmap& bitmap) {
  const auto needed = static_cast<std::size_t>(std::max(bitmap.width, 0)) *
                      static_cast<std::size_t>(std::max(bitmap.height, 0));
  if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.pixels.size() < needed) return {};
  return QImage(reinterpret_cast<const uchar*>(bitmap.pixels.data()), bitmap.width, bitmap.height,
                static_cast<qsizetype>(bitmap.width) * 4, QImage::Format_ARGB32_Premultiplied);
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

bool sameRectangles(const std::vector<xcb_rectangle_t>& a, const std::vector<xcb_rectangle_t>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& p, const auto& q) {
    return p.x == q.x && p.y == q.y && p.width == q.width && p.height == q.height;
  });
}

TovrelPanelGestures::ClickSettings desktopClickSettings() {
  const QStyleHints* hints = QGuiApplication::styleHints();
  return {.doubleClickInterval = hints->mouseDoubleClickInterval() / 1000.0,
          .doubleClickDistance = static_cast<double>(hints->mouseDoubleClickDistance())};
}

}  // namespace

TovrelPanelWindow::TovrelPanelWindow(Clock& clock)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::NoDropShadowWindowHint),
      clock_(clock) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(false);
  frameTimer_.setSingleShot(true);
  frameTimer_.setTimerType(Qt::PreciseTimer);
  connect(&frameTimer_, &QTimer::timeout, this, [this] {
    if (sequence_) sequence_->catchUp();
    const auto shown = sequence_
                           ? frameIndexAt(sequence_->frameDurations, sequence_->frames.size(), elapsed())
                           : std::nullopt;
    if (shown != paintedFrame_) {
      update();
      updateShape();
    }
    scheduleFrameChange();
  });
  X11CompositorWatch& watch = X11CompositorWatch::instance();
  connect(&watch, &X11CompositorWatch::compositingChanged, this, [this] {
    compositorSettled_ = false;  // a new compositor meets the window afresh
    updateShape();
  });
  if (watch.connection()) {
    winId();
    setWindowTypeWithoutShadow();
  }
}

TovrelPanelWindow::~TovrelPanelWindow() = default;

void TovrelPanelWindow::setSequence(std::optional<AnimatedImageSequence> sequence) {
  sequence_ = std::move(sequence);
  if (sequence_) sequence_->catchUp();
  shapeCache_.clear();
  startUptime_ = clock_.uptime();
  paintedFrame_.reset();
  if (isVisible()) {
    update();
    updateShape();
    scheduleFrameChange();
  }
}

void TovrelPanelWindow::setArtworkScaling(ArtworkScaling scaling) {
  if (scaling != scaling_) shapeCache_.clear();
  scaling_ = scaling;
  if (isVisible()) {
    update();
    updateShape();
  }
}

void TovrelPanelWindow::setMirrored(bool mirrored) {
  if (mirrored != mirrored_) shapeCache_.clear();
  mirrored_ = mirrored;
  if (isVisible()) {
    update();
    updateShape();
  }
}

void TovrelPanelWindow::setIgnoresMouseEvents(bool ignores) {
  // On the QWindow: changing the widget's flags would hide the window.
  winId();
  QWindow* window = windowHandle();
  if (!window || window->flags().testFlag(Qt::WindowTransparentForInput) == ignores) return;
  window->setFlag(Qt::WindowTransparentForInput, ignores);
  // Qt writes the window type again from the flags.
  setWindowTypeWithoutShadow();
}

void TovrelPanelWindow::setPanelOpacity(double opacity) {
  const bool wasShown = windowOpacity() > 0;
  setWindowOpacity(opacity);
  // Only 0 or not matters to the shape.
  if ((windowOpacity() > 0) != wasShown) updateShape();
}

void TovrelPanelWindow::setWindowTypeWithoutShadow() {
  // The desktop's own type first: the one picom never shadows by its built-in rules (they
  // shadow every other type, the drag-and-drop image too, once shadows are on); then the
  // drag-and-drop image, which compositors' sample configurations leave without one. No window
  // manager places the window by its type, as it bypasses them.
  xcb_connection_t* c = X11CompositorWatch::instance().connection();
  if (!c || !testAttribute(Qt::WA_WState_Created)) return;
  const xcb_atom_t type = internAtom(c, "_NET_WM_WINDOW_TYPE");
  const xcb_atom_t types[] = {internAtom(c, "_NET_WM_WINDOW_TYPE_DESKTOP"),
                              internAtom(c, "_NET_WM_WINDOW_TYPE_DND")};
  if (type == XCB_ATOM_NONE || types[0] == XCB_ATOM_NONE || types[1] == XCB_ATOM_NONE) return;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(winId()), type, XCB_ATOM_ATOM, 32,
                      2, types);
  xcb_flush(c);
}

void TovrelPanelWindow::settleCompositorShadow() {
  // xcompmgr decides on a window's shadow at its first ConfigureNotify, which Qt causes before
  // the first map, when xcompmgr has not yet looked at the window's visual: it takes the
  // translucent window for an opaque one and keeps a shadow under it (clear pixels then show
  // dark, and the opacity looks wrong) until the window's size changes. A size change after the
  // map, on the same connection and so after the MapNotify, makes it decide again, rightly.
  if (compositorSettled_) return;
  X11CompositorWatch& watch = X11CompositorWatch::instance();
  xcb_connection_t* c = watch.connection();
  // Hidden again before this ran: a size change now would come before the next map.
  if (!c || !watch.isCompositing() || !isVisible() || !testAttribute(Qt::WA_WState_Created)) return;
  compositorSettled_ = true;
  const auto window = static_cast<xcb_window_t>(winId());
  const QSize size = deviceSize();
  if (size.isEmpty()) return;
  const std::uint32_t taller[] = {static_cast<std::uint32_t>(size.width()),
                                  static_cast<std::uint32_t>(size.height() + 1)};
  const std::uint32_t same[] = {static_cast<std::uint32_t>(size.width()),
                                static_cast<std::uint32_t>(size.height())};
  const std::uint16_t mask = XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
  xcb_configure_window(c, window, mask, taller);
  xcb_configure_window(c, window, mask, same);
  xcb_flush(c);
}

void TovrelPanelWindow::updateShape() {
  X11CompositorWatch& watch = X11CompositorWatch::instance();
  xcb_connection_t* c = watch.connection();
  if (!c || !testAttribute(Qt::WA_WState_Created)) return;
  const auto window = static_cast<xcb_window_t>(winId());
  if (watch.isCompositing()) {
    if (!shaped_) return;
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window, 0, 0, XCB_NONE);
    xcb_flush(c);
    shaped_ = false;
    shape_.clear();
    return;
  }
  if (!isVisible()) return;  // shaped again when shown
  std::vector<xcb_rectangle_t> rectangles;
  const auto index = currentFrameIndex();
  if (windowOpacity() > 0 && index) {
    // A looping reaction shows the same frames again: each frame's shape is made once.
    const QSize size = deviceSize();
    if (size != shapeCacheSize_) {
      shapeCache_.clear();
      shapeCacheSize_ = size;
    }
    if (const auto cached = shapeCache_.find(*index); cached != shapeCache_.end()) {
      rectangles = cached->second;
    } else {
      rectangles = opaqueRectangles(*index);
      shapeCache_.emplace(*index, rectangles);
    }
  }
  shapeDeviceSize_ = deviceSize();
  if (shaped_ && sameRectangles(rectangles, shape_)) return;
  xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED, window, 0, 0,
                       static_cast<std::uint32_t>(rectangles.size()), rectangles.data());
  xcb_flush(c);
  shaped_ = true;
  shape_ = std::move(rectangles);
}

QSize TovrelPanelWindow::deviceSize() const {
  const double ratio = devicePixelRatioF();
  return {static_cast<int>(std::lround(width() * ratio)), static_cast<int>(std::lround(height() * ratio))};
}

std::vector<xcb_rectangle_t> TovrelPanelWindow::opaqueRectangles(std::size_t index) const {
  // Drawn as the paint draws it, in the window's device pixels, which is the shape's unit.
  const double ratio = devicePixelRatioF();
  const int deviceWidth = static_cast<int>(std::lround(width() * ratio));
  const int deviceHeight = static_cast<int>(std::lround(height() * ratio));
  if (deviceWidth <= 0 || deviceHeight <= 0 || deviceWidth > 0x7fff || deviceHeight > 0x7fff) return {};
  QImage image(deviceWidth, deviceHeight, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    drawFrame(painter, index);
  }
  // Runs of opaque pixels per row; a row whose runs equal the row above's extends those
  // rectangles downwards instead (y-x banded, as the request is told).
  std::vector<xcb_rectangle_t> rectangles;
  std::size_t previousRowStart = 0;
  std::vector<std::pair<int, int>> runs, previousRuns;
  for (int y = 0; y < deviceHeight; ++y) {
    runs.clear();
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < deviceWidth;) {
      if (qAlpha(row[x]) < kShapeAlphaThreshold) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < deviceWidth && qAlpha(row[x]) >= kShapeAlphaThreshold) ++x;
      runs.emplace_back(start, x - start);
    }
    if (!runs.empty() && runs == previousRuns) {
      for (std::size_t i = previousRowStart; i < rectangles.size(); ++i) ++rectangles[i].height;
      continue;
    }
    previousRowStart = rectangles.size();
    for (const auto& [start, length] : runs) {
      rectangles.push_back({static_cast<std::int16_t>(start), static_cast<std::int16_t>(y),
                            static_cast<std::uint16_t>(length), 1});
    }
    std::swap(runs, previousRuns);
  }
  return rectangles;
}

bool TovrelPanelWindow::ignoresMouseEvents() const {
  const QWindow* window = windowHandle();
  return window && window->flags().testFlag(Qt::WindowTransparentForInput);
}

double TovrelPanelWindow::elapsed() const {
  if (!sequence_) return clock_.uptime() - startUptime_;
  return playbackPosition(sequence_->frameDurations, sequence_->frames.size(), clock_.uptime(), startUptime_);
}

void TovrelPanelWindow::scheduleFrameChange() {
  frameTimer_.stop();
  if (!isVisible() || !sequence_) return;
  // While frames still arrive, looks for the next at the shortest frame interval.
  const double wait =
      sequence_->isDecoding()
          ? kMinimumFrameInterval
          : std::max(kMinimumFrameInterval,
                     secondsUntilFrameChange(sequence_->frameDurations, sequence_->frames.size(), elapsed()));
  if (!std::isfinite(wait) || wait > 3600) return;  // a still picture: nothing to schedule
  frameTimer_.start(static_cast<int>(std::ceil(wait * 1000)));
}

bool TovrelPanelWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // A window shown or moved onto a screen of another scale learns its new device-pixel ratio
  // only after the show or the move: the shape made then covers the wrong number of pixels.
  if (event->type() == QEvent::ScreenChangeInternal) updateShape();
  return handled;
}

void TovrelPanelWindow::paintEvent(QPaintEvent*) {
  ++paintCount_;
  QPainter painter(this);
  paintedFrame_ = drawFrame(painter, currentFrameIndex());
  // A scale change without a change of screen reaches the window as a repaint at the new ratio.
  if (shaped_ && deviceSize() != shapeDeviceSize_) updateShape();
}

std::optional<std::size_t> TovrelPanelWindow::currentFrameIndex() const {
  if (!sequence_) return std::nullopt;
  return frameIndexAt(sequence_->frameDurations, sequence_->frames.size(), elapsed());
}

std::optional<std::size_t> TovrelPanelWindow::drawFrame(QPainter& painter,
                                                        std::optional<std::size_t> index) const {
  if (!sequence_ || !index || *index >= sequence_->frames.size() || !sequence_->frames[*index])
    return std::nullopt;
  const QImage image = imageOf(*sequence_->frames[*index]);
  if (image.isNull()) return std::nullopt;
  // The bars beside a letterboxed picture are clear, whatever the last paint left there.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(rect(), Qt::transparent);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  const Rect placed = artworkRect({static_cast<double>(image.width()), static_cast<double>(image.height())},
                                  {static_cast<double>(width()), static_cast<double>(height())}, scaling_);
  if (placed.isEmpty()) return index;
  const QRectF target(placed.minX(), placed.minY(), placed.width(), placed.height());
  if (target.size() != QSizeF(image.size())) painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (mirrored_) {
    // About the window's vertical centre line; a filling picture is cropped by the window.
    painter.translate(width(), 0);
    painter.scale(-1, 1);
  }
  painter.drawImage(target, image);
  return index;
}

void TovrelPanelWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Before the window is mapped, so that it never shows a black square first.
  updateShape();
  scheduleFrameChange();
  // Once the window is mapped (the show has returned).
  if (!compositorSettled_) QTimer::singleShot(0, this, [this] { settleCompositorShadow(); });
}

void TovrelPanelWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateShape();
}

void TovrelPanelWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // On a screen of another scale the same size is another number of device pixels.
  updateShape();
}

void TovrelPanelWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  frameTimer_.stop();
}

void TovrelPanelWindow::press(QMouseEvent* event) {
  if (!gestures_ || event->button() != Qt::LeftButton) return;
  gestures_->setClickSettings(desktopClickSettings());
  gestures_->mouseDown({event->position().x(), event->position().y()}, fromQtGlobal(event->globalPosition()),
                       clock_.uptime());
}

void TovrelPanelWindow::mousePressEvent(QMouseEvent* event) {
  press(event);
}

// Qt turns the second press of a double click into this event; it is still a press.
void TovrelPanelWindow::mouseDoubleClickEvent(QMouseEvent* event) {
  press(event);
}

void TovrelPanelWindow::mouseMoveEvent(QMouseEvent* event) {
  if (!gestures_ || !(event->buttons() & Qt::LeftButton)) return;
  gestures_->mouseDragged({event->position().x(), event->position().y()},
                          fromQtGlobal(event->globalPosition()), clock_.uptime());
}

void TovrelPanelWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (!gestures_ || event->button() != Qt::LeftButton) return;
  gestures_->mouseUp({event->position().x(), event->position().y()}, fromQtGlobal(event->globalPosition()),
                     clock_.uptime());
}

void TovrelPanelWindow::enterEvent(QEnterEvent*) {
  if (gestures_) gestures_->pointerEntered();
}

void TovrelPanelWindow::leaveEvent(QEvent*) {
  if (gestures_) gestures_->pointerExited();
}

}  // namespace pellowynd
