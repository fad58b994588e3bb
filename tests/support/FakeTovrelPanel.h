/*
 * Models a panel's visibility, asset and opacity in plain fields that change at once. A successful
 * show() sets the asset, update() depends on it and hide() removes it, so a hidden panel needs a
 * new show() before an update can succeed.
 */
#pragma once

#include <optional>
#include <sstream>

#include "core/panels/TovrelPanelControlling.h"
#include "support/CallLog.h"

namespace pellowynd::testing {

// A reaction panel without a window: it is visible after a show or update with a usable frame
// (unless `refuseShow`), remembers what it shows, and records every call.
class FakeTovrelPanel final : public TovrelPanelControlling, public RecordingFake {
 public:
  explicit FakeTovrelPanel(std::shared_ptr<CallLog> log = nullptr) : RecordingFake("panel", std::move(log)) {}

  bool refuseShow = false;

  void installPanelView() override { record("installPanelView"); }
  bool show(const TovrelAsset& asset, const AnimatedImageSequence&, const TovrelPanelSettings& settings,
            const Rect& frame) override {
    record("show(" + asset.id + ")");
    visible = !refuseShow && isUsableFrame(frame);
    // A show that fails also drops the asset shown before, so a following update() returns false
    // too.
    shownAsset = visible ? std::optional(asset) : std::nullopt;
    lastSettings = settings;
    lastFrame = frame;
    // Only show() takes the opacity from the settings; update() leaves alpha alone, so a value set
    // by animateAlpha() survives it.
    alpha = settings.opacity;
    return visible;
  }
  bool update(const TovrelPanelSettings& settings, const Rect& frame) override {
    record("update");
    // An unusable frame hides the panel but keeps the asset, so the next update() with a usable
    // frame shows it again.
    visible = shownAsset.has_value() && isUsableFrame(frame);
    lastSettings = settings;
    lastFrame = frame;
    return visible;
  }
  void hide() override {
    record("hide");
    visible = false;
    shownAsset.reset();
    alpha = 1.0;
  }
  void animateAlpha(double target) override {
    std::ostringstream text;
    text << "animateAlpha(" << target << ")";
    record(text.str());
    alpha = clampedAlpha(target);
  }
  void orderAbove(PanelWindowNumber window) override { record("orderAbove(" + std::to_string(window) + ")"); }

  bool visible = false;
  std::optional<TovrelAsset> shownAsset;
  std::optional<TovrelPanelSettings> lastSettings;
  std::optional<Rect> lastFrame;
  double alpha = 1.0;
};

}  // namespace pellowynd::testing
