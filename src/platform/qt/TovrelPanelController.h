#pragma once

#include <QPointer>
#include <QPropertyAnimation>
#include <memory>
#include <optional>

#include "core/support/Clock.h"
#include "core/support/MainQueue.h"
#include "core/panels/TovrelPanelControlling.h"
#include "platform/qt/TovrelPanelWindow.h"

namespace pellowynd {

// Owns the reaction panel window: puts a reaction into it, places and fades it, and passes
// the panel's pointer input on through the callbacks. Main thread only.
class TovrelPanelController final : public TovrelPanelControlling {
 public:
  static constexpr int kAlphaAnimationMilliseconds = 120;

  TovrelPanelController(MainQueue& queue, Clock& clock);
  ~TovrelPanelController() override;

  void installPanelView() override;
  bool show(const TovrelAsset& asset, const AnimatedImageSequence& sequence,
            const TovrelPanelSettings& settings, const Rect& frame) override;
  bool update(const TovrelPanelSettings& settings, const Rect& frame) override;
  void hide() override;
  void animateAlpha(double alpha) override;
  void orderAbove(PanelWindowNumber window) override;

  // Moves the panel by the sample's step, then reports the sample through onDrag.
  void handleDrag(const PointerSample& sample);

  TovrelPanelWindow& panel() { return *panel_; }
  PanelWindowNumber windowNumber();
  const std::optional<TovrelAsset>& asset() const { return asset_; }
  // The panel's frame in the core's space, as last placed or dragged.
  const Rect& frame() const { return frame_; }

 private:
  void apply(const TovrelPanelSettings& settings, const Rect& frame);
  bool isPlaceable(const Rect& frame) const;

  MainQueue& queue_;
  Clock& clock_;
  std::unique_ptr<TovrelPanelWindow> panel_;
  QPointer<QPropertyAnimation> alphaAnimation_;
  std::optional<TovrelAsset> asset_;
  std::optional<AnimatedImageSequence> sequence_;
  std::shared_ptr<TovrelPanelGestures> view_;
  Rect frame_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pellowynd
