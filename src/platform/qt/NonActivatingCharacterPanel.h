#pragma once

#include <QPointer>
#include <QPropertyAnimation>
#include <memory>

#include "core/panels/CharacterPanelWindow.h"
#include "core/support/Clock.h"
#include "platform/qt/TovrelPanelWindow.h"

namespace pellowynd {

// The character panel's window: the reaction panel's window (frameless, always on top, outside
// the window manager, so on every desktop and never given focus, clear, input transparency on
// the native window) showing the character's artwork fitted or filling, mirrored when asked.
class NonActivatingCharacterPanel final : public CharacterPanelWindow {
 public:
  static constexpr int kAlphaAnimationMilliseconds = 120;

  explicit NonActivatingCharacterPanel(Clock& clock);
  ~NonActivatingCharacterPanel() override;

  void setContent(const AnimatedImageSequence& sequence, bool flipped, CharacterLayout layout) override;
  void setInteractionView(TovrelPanelGestures* view) override { window_->setGestures(view); }
  bool canPlace(const Rect& frame) const override;
  void setFrame(const Rect& frame) override;
  bool coversPoint(Point location) const override;
  void setAlpha(double alpha) override;
  void animateAlpha(double alpha) override;
  void setIgnoresMouseEvents(bool ignores) override { window_->setIgnoresMouseEvents(ignores); }
  void orderFront() override;
  void orderOut() override { window_->hide(); }
  bool isVisible() const override { return window_->isVisible(); }
  PanelWindowNumber windowNumber() override { return static_cast<PanelWindowNumber>(window_->winId()); }

  TovrelPanelWindow& window() { return *window_; }

 private:
  std::unique_ptr<TovrelPanelWindow> window_;
  QPointer<QPropertyAnimation> alphaAnimation_;
};

}  // namespace pellowynd
