#include "platform/qt/TovrelPanelWindow.h"

#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "core/panels/AnimationFrameRule.h"
#include "platform/qt/QtScreenCoordinates.h"

namespace pellowynd {

namespace {

constexpr double kMinimumFrameInterval = 0.02;  // seconds

// The decoded pixels seen as a QImage without copying; the bitmap outlives the paint.
QImage imageOf(const Bitmap& bitmap) {
  const auto needed = static_cast<std::size_t>(std::max(bitmap.width, 0)) *
                      static_cast<std::size_t>(std::max(bitmap.height, 0));
  if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.pixels.size() < needed) return {};
  return QImage(reinterpret_cast<const uchar*>(bitmap.pixels.data()), bitmap.width, bitmap.height,
                static_cast<qsizetype>(bitmap.width) * 4, QImage::Format_ARGB32_Premultiplied);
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
    const auto shown = sequence_
                           ? frameIndexAt(sequence_->frameDurations, sequence_->frames.size(), elapsed())
                           : std::nullopt;
    if (shown != paintedFrame_) update();
    scheduleFrameChange();
  });
}

TovrelPanelWindow::~TovrelPanelWindow() = default;

void TovrelPanelWindow::setSequence(std::optional<AnimatedImageSequence> sequence) {
  sequence_ = std::move(sequence);
  startUptime_ = clock_.uptime();
  paintedFrame_.reset();
  if (isVisible()) {
    update();
    scheduleFrameChange();
  }
}

void TovrelPanelWindow::setArtworkScaling(ArtworkScaling scaling) {
  scaling_ = scaling;
  if (isVisible()) update();
}

void TovrelPanelWindow::setMirrored(bool mirrored) {
  mirrored_ = mirrored;
  if (isVisible()) update();
}

void TovrelPanelWindow::setIgnoresMouseEvents(bool ignores) {
  // On the QWindow: changing the widget's flags would hide the window.
  winId();
  if (QWindow* window = windowHandle()) window->setFlag(Qt::WindowTransparentForInput, ignores);
}

bool TovrelPanelWindow::ignoresMouseEvents() const {
  const QWindow* window = windowHandle();
  return window && window->flags().testFlag(Qt::WindowTransparentForInput);
}

double TovrelPanelWindow::elapsed() const {
  return clock_.uptime() - startUptime_;
}

void TovrelPanelWindow::scheduleFrameChange() {
  frameTimer_.stop();
  if (!isVisible() || !sequence_) return;
  const double wait =
      std::max(kMinimumFrameInterval,
               secondsUntilFrameChange(sequence_->frameDurations, sequence_->frames.size(), elapsed()));
  if (!std::isfinite(wait) || wait > 3600) return;  // a still picture: nothing to schedule
  frameTimer_.start(static_cast<int>(std::ceil(wait * 1000)));
}

void TovrelPanelWindow::paintEvent(QPaintEvent*) {
  ++paintCount_;
  paintedFrame_.reset();
  if (!sequence_) return;
  const auto index = frameIndexAt(sequence_->frameDurations, sequence_->frames.size(), elapsed());
  if (!index || !sequence_->frames[*index]) return;
  const QImage image = imageOf(*sequence_->frames[*index]);
  if (image.isNull()) return;
  paintedFrame_ = index;
  QPainter painter(this);
  // The bars beside a letterboxed picture are clear, whatever the last paint left there.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(rect(), Qt::transparent);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  const Rect placed = artworkRect({static_cast<double>(image.width()), static_cast<double>(image.height())},
                                  {static_cast<double>(width()), static_cast<double>(height())}, scaling_);
  if (placed.isEmpty()) return;
  const QRectF target(placed.minX(), placed.minY(), placed.width(), placed.height());
  if (target.size() != QSizeF(image.size())) painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (mirrored_) {
    // About the window's vertical centre line; a filling picture is cropped by the window.
    painter.translate(width(), 0);
    painter.scale(-1, 1);
  }
  painter.drawImage(target, image);
}

void TovrelPanelWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  scheduleFrameChange();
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
