#pragma once

#include <xcb/xcb.h>

#include <QTimer>
#include <QWidget>
#include <map>
#include <optional>
#include <vector>

#include "core/images/AnimatedImageSequence.h"
#include "core/panels/ArtworkPlacement.h"
#include "core/panels/TovrelPanelGestures.h"
#include "core/support/Clock.h"

class QPainter;

namespace pellowynd {

// The floating reaction window: frameless, always on top, outside the window manager's
// control (so it is on every desktop, never decorated, never given focus, and can let clicks
// through), with a clear background and no shadow. It plays one AnimatedImageSequence,
// letterboxed, repainting only while visible and only when the shown frame changes (at most
// every 0.02 s), and hands raw mouse input to a TovrelPanelGestures. The character panel is the
// same window showing its artwork fitted or filling, and mirrored when asked.
//
// Without a compositor an X window's clear pixels show black and its opacity does nothing, so
// then the window is shaped (X Shape, bounding region) to the shown frame's pixels that are at
// least half opaque, and an opacity of 0 empties the shape: a fade shows the panel from its
// first step and hides it at its last. The input region stays Qt's (empty while the panel
// ignores the mouse); the server clips it to the shape, so clicks on clear pixels reach the
// window below. When a compositor starts, the shape is removed again.
class TovrelPanelWindow final : public QWidget {
  Q_OBJECT
  // The opacity the fades animate: the window's opacity, and the shape without a compositor.
  Q_PROPERTY(double panelOpacity READ panelOpacity WRITE setPanelOpacity)

 public:
  explicit TovrelPanelWindow(Clock& clock);
  ~TovrelPanelWindow() override;

  // New content starts at its first frame now; none shows nothing.
  void setSequence(std::optional<AnimatedImageSequence> sequence);
  // How the picture meets the window (letterboxed by default) and whether it is drawn mirrored
  // left to right. Takes effect with the next paint.
  void setArtworkScaling(ArtworkScaling scaling);
  void setMirrored(bool mirrored);
  // The interaction layer that receives the mouse input; not owned, may be null.
  void setGestures(TovrelPanelGestures* gestures) { gestures_ = gestures; }

  // Input transparency of the native window: an ignoring panel lets every click through to the
  // window below.
  void setIgnoresMouseEvents(bool ignores);
  bool ignoresMouseEvents() const;

  double panelOpacity() const { return windowOpacity(); }
  void setPanelOpacity(double opacity);

  // Whether the window is shaped now (no compositor), and how many rectangles make the shape.
  bool isShaped() const { return shaped_; }
  std::size_t shapeRectangleCount() const { return shape_.size(); }

  // What the last paint showed, and how many paints there were (for tests and benchmarks).
  std::optional<std::size_t> paintedFrameIndex() const { return paintedFrame_; }
  int paintCount() const { return paintCount_; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  // The playback position, which waits at a frame not decoded yet.
  double elapsed() const;
  void scheduleFrameChange();
  void press(QMouseEvent* event);
  // The frame due now, none without content.
  std::optional<std::size_t> currentFrameIndex() const;
  // Draws the frame over a cleared window; the frame's index, none when nothing shows.
  std::optional<std::size_t> drawFrame(QPainter& painter, std::optional<std::size_t> index) const;
  // The bounding shape without a compositor (none with one); see the class comment.
  void updateShape();
  // The window's size in device pixels, the shape's unit.
  QSize deviceSize() const;
  std::vector<xcb_rectangle_t> opaqueRectangles(std::size_t index) const;
  // Keeps compositors from drawing a shadow around the panel.
  void setWindowTypeWithoutShadow();
  void settleCompositorShadow();

  Clock& clock_;
  std::optional<AnimatedImageSequence> sequence_;
  mutable double startUptime_ = 0;  // moves on while a frame still decoding is waited for
  QTimer frameTimer_;
  TovrelPanelGestures* gestures_ = nullptr;
  ArtworkScaling scaling_ = ArtworkScaling::fit;
  bool mirrored_ = false;
  std::optional<std::size_t> paintedFrame_;
  int paintCount_ = 0;
  bool shaped_ = false;
  std::vector<xcb_rectangle_t> shape_;
  QSize shapeDeviceSize_;  // the device size the shape was made for
  bool compositorSettled_ = false;  // mapped once under a compositor
  std::map<std::size_t, std::vector<xcb_rectangle_t>> shapeCache_;  // per frame, at shapeCacheSize_
  QSize shapeCacheSize_;
};

}  // namespace pellowynd
