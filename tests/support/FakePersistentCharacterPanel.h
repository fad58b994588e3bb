/*
 * Keeps a character panel's state in plain fields that change at once. show() and update() judge
 * the frame, store the settings and frame even when they return false, and report the new
 * visibility. An update can succeed only if the last show() did, since that is what sets
 * hasArtwork.
 */
#pragma once

#include <optional>
#include <sstream>

#include "core/panels/PersistentCharacterPanelControlling.h"
#include "support/CallLog.h"

namespace pellowynd::testing {

// A character panel without a window: visible after a show or update with a usable frame.
class FakePersistentCharacterPanel final : public PersistentCharacterPanelControlling, public RecordingFake {
 public:
  explicit FakePersistentCharacterPanel(std::shared_ptr<CallLog> log = nullptr, PanelWindowNumber number = 77)
      : RecordingFake("characterPanel", std::move(log)), number_(number) {}

  void installInteractionView() override { record("installInteractionView"); }
  bool show(const AnimatedImageSequence&, const PersistentCharacterSettings& settings,
            const Rect& frame) override {
    record("show");
    visible = isUsableFrame(frame);
    // A show with an unusable frame also discards the artwork of an earlier one.
    hasArtwork = visible;
    lastSettings = settings;
    lastFrame = frame;
    return visible;
  }
  bool update(const PersistentCharacterSettings& settings, const Rect& frame) override {
    record("update");
    visible = hasArtwork && isUsableFrame(frame);
    lastSettings = settings;
    lastFrame = frame;
    return visible;
  }
  void hide() override {
    record("hide");
    // hasArtwork stays set, so an update() with a usable frame makes the panel visible again
    // without a new show().
    visible = false;
    alpha = 1.0;
  }
  void animateAlpha(double target) override {
    std::ostringstream text;
    text << "animateAlpha(" << target << ")";
    record(text.str());
    // The log holds the target as requested, the field what clampedAlpha() makes of it.
    alpha = clampedAlpha(target);
  }
  PanelWindowNumber windowNumber() override { return number_; }

  bool visible = false;
  bool hasArtwork = false;
  std::optional<PersistentCharacterSettings> lastSettings;
  std::optional<Rect> lastFrame;
  double alpha = 1.0;

 private:
  PanelWindowNumber number_;
};

}  // namespace pellowynd::testing
