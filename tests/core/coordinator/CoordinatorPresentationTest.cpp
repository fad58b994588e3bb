// Where and whether the reaction panel shows, the status line, the persistent-mode asset.
#include <functional>

#include <gtest/gtest.h>

#include "CoordinatorHarness.h"

namespace pellowynd::testing {
namespace {

// A started coordinator in persistent mode with Codex frontmost and assets a, b, c on screen.
void persistentWithCodex(CoordinatorHarness& h,
                         std::vector<TovrelAsset> assets = {zaviAsset("a"), zaviAsset("b"), zaviAsset("c")}) {
  // The harness sets the mode and leaves the other stored settings as they are, so a test that
  // needs its own opacity or interval writes it to h.store->stored before calling this.
  h.startedPersistentWithCodex(std::move(assets));
}

// Each case gets its own harness with the panel already on screen, makes one change and then asks
// for an unforced update. The panel, the published visibility and the status line must then agree.
TEST(CoordinatorPresentation, ThePanelShowsOnlyWhileEveryConditionHolds) {
  struct Case {
    const char* name;
    std::function<void(CoordinatorHarness&)> change;
    bool shown;
    // Null stands for a save error, whose text is checked by its beginning only because the rest
    // comes from the system error.
    const char* status;
  };
  const Case cases[] = {
      {"persistent asset beside Codex", [](CoordinatorHarness&) {}, true, "Tovrel visible on Codex"},
      {"beside Claude", [](CoordinatorHarness& h) { h.observer->show(TovrelDesktopApplication::claude); },
       true, "Tovrel visible on Claude"},
      {"user paused", [](CoordinatorHarness& h) { h.state->setIsPaused(true); }, false,
       "Waiting for Codex or Claude"},
      {"temporarily hidden", [](CoordinatorHarness& h) { h.state->setIsTemporarilyHidden(true); }, false,
       "Waiting for Codex or Claude"},
      {"another app frontmost", [](CoordinatorHarness& h) { h.observer->frontmost = false; }, false,
       "Waiting for Codex or Claude"},
      {"no tracked window", [](CoordinatorHarness& h) { h.tracker->frame.reset(); }, false,
       "Waiting for Codex or Claude"},
      {"permission denied while shown",
       [](CoordinatorHarness& h) { h.tracker->status = AccessibilityAuthorizationStatus::denied; }, true,
       "Accessibility permission required"},
      {"permission denied while hidden",
       [](CoordinatorHarness& h) {
         h.tracker->status = AccessibilityAuthorizationStatus::denied;
         h.tracker->frame.reset();
       },
       false, "Accessibility permission required"},
      {"an error takes precedence over everything",
       [](CoordinatorHarness& h) {
         // Permission is denied as well, so the case would show the permission text if the error
         // did not come first. The panel stays up, since neither condition hides it.
         h.tracker->status = AccessibilityAuthorizationStatus::denied;
         h.store->saveFailure = SettingsSaveError{SettingsSaveError::Step::write,
                                                  std::make_error_code(std::errc::read_only_file_system)};
         h.coordinator->commit(h.state->settings());
       },
       true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinatorHarness h;
    persistentWithCodex(h);
    c.change(h);
    h.coordinator->updatePresentation(false);
    EXPECT_EQ(h.panel->visible, c.shown);
    EXPECT_EQ(h.state->isOverlayVisible(), c.shown);
    // The permission is published from the tracker in each case, also where the status line shows
    // something else.
    EXPECT_EQ(h.state->accessibilityStatus(), h.tracker->status);
    if (c.status) {
      EXPECT_EQ(h.state->statusText(), c.status);
    } else {
      EXPECT_TRUE(h.state->statusText().starts_with("Unable to save settings: ")) << h.state->statusText();
    }
  }
}

// The helper has already shown the asset and emptied the log, so the update is forced to make the
// coordinator go through the whole show sequence again. The opacity is stored before the start.
TEST(CoordinatorPresentation, PersistentAssetShowsAtTheSettingsOpacityAboveTheCharacter) {
  CoordinatorHarness h;
  h.store->stored.opacity = 0.6;
  persistentWithCodex(h);
  h.coordinator->updatePresentation(true);
  EXPECT_EQ(h.calls("panel."),
            (std::vector<std::string>{"panel.show(a)", "panel.animateAlpha(0.6)", "panel.orderAbove(77)"}));
  EXPECT_EQ(h.panel->lastSettings->persistentMode, true);
}

// A moved window only updates the panel in place. The count of shows goes from 0 to 1 with the
// forced update and to 2 when the panel returns after being hidden.
TEST(CoordinatorPresentation, OnlyAForcedOrFirstShowRebuildsTheContent) {
  CoordinatorHarness h;
  persistentWithCodex(h);
  h.tracker->frame = Rect{{300, 300}, {800, 600}};
  h.tracker->changed();
  EXPECT_EQ(h.calls("panel.show").size(), 0u);
  EXPECT_EQ(h.calls("panel.update").size(), 1u);
  h.coordinator->updatePresentation(true);
  EXPECT_EQ(h.calls("panel.show").size(), 1u);
  h.state->setIsTemporarilyHidden(true);
  h.coordinator->updatePresentation(false);
  h.state->setIsTemporarilyHidden(false);
  h.coordinator->updatePresentation(false);
  EXPECT_EQ(h.calls("panel.show").size(), 2u) << "shown again after a hide: rebuilt";
}

// Hides the interaction directly, behind the coordinator's back, so that updatePresentation()
// alone has to notice it. Dropping the asset is left to the dismissal path.
TEST(CoordinatorPresentation, ReactionModeNeedsAVisibleInteraction) {
  CoordinatorHarness h;
  h.startedWithCodex({zaviAsset("cheer")});
  h.coordinator->requestReaction(TovrelReactionEvent::manual);
  h.completeDecodes();
  ASSERT_TRUE(h.panel->visible);
  h.interaction->hide(DismissalReason::timeout);
  h.coordinator->updatePresentation(false);
  EXPECT_FALSE(h.panel->visible);
  EXPECT_TRUE(h.coordinator->current()) << "the presentation update itself keeps the asset";
}

// The stored interval of 0.2 s is raised to 1 s before it reaches the timer. The ticks then walk
// through the library in order and wrap round at its end.
TEST(CoordinatorPresentation, RotationMovesOnEverySecondAtMostAndRebuilds) {
  CoordinatorHarness h;
  h.store->stored.changeIntervalSeconds = 0.2;
  persistentWithCodex(h);
  EXPECT_EQ(h.timer->interval, 1.0);
  ASSERT_EQ(h.coordinator->current()->asset.id, "a");
  // Set by hand to show that moving on clears the credit, which belonged to the asset shown
  // before.
  h.state->setAttributionText("credit");
  std::vector<std::string> shown;
  for (int i = 0; i < 4; ++i) {
    // Decoded ahead while the last one showed: the tick shows the next one at once.
    h.timer->fire();
    shown.push_back(h.coordinator->current()->asset.id);
    // Finishes the decode that the tick started for the asset after this one, so that the next
    // tick finds its image ready.
    h.settleDecodes();
  }
  // It starts at a, so four ticks give b, c, then a again after the wrap, then b.
  EXPECT_EQ(shown, (std::vector<std::string>{"b", "c", "a", "b"}));
  EXPECT_EQ(h.calls("panel.show").size(), 4u);
  EXPECT_EQ(h.state->attributionText(), std::nullopt);
  // Next Reaction outside reaction mode moves the rotation on.
  h.panel->onNext();
  EXPECT_EQ(h.coordinator->current()->asset.id, "c");
  // a and b were decoded before the log started; the cache keeps all three.
  EXPECT_EQ(h.calls("reactionDecoder.decode"), std::vector<std::string>{"reactionDecoder.decode(c.gif)"});
}

// Guards against restarting the timer on each app change. With a round trip every 30 s, each
// restart would put the due time another 60 s ahead, so it would never be reached and the asset
// would not change at all.
TEST(CoordinatorPresentation, RotationKeepsItsPhaseAcrossAppChanges) {
  // Every 60 s, with a focus round trip every 30 s, for ten minutes. The fake timer is due one
  // interval after its last schedule(), as the real one is.
  CoordinatorHarness h;
  h.store->stored.changeIntervalSeconds = 60;
  persistentWithCodex(h);
  // Simulated seconds kept by the test itself; the harness clock is not moved. The first tick is
  // due one full interval after the start.
  double now = 0, due = 60;
  std::size_t schedules = h.calls("timer.schedule").size();
  std::string shown = h.coordinator->current()->asset.id;
  int changes = 0;
  for (int step = 0; step < 20; ++step) {
    now += 30;
    // With 20 steps of 30 s the time runs to 600 s, and a due time is met at 60, 120 and so on up
    // to 600, which makes the 10 changes expected below.
    if (now >= due) {
      h.timer->fire();
      h.settleDecodes();
      due += 60;
    }
    if (h.coordinator->current()->asset.id != shown) {
      ++changes;
      shown = h.coordinator->current()->asset.id;
    }
    h.observer->frontmost = false;
    h.observer->changed();
    h.observer->show(TovrelDesktopApplication::claude);
    h.observer->show(TovrelDesktopApplication::codex);
    // A grown count means the coordinator scheduled the timer again, so the simulated due time
    // starts afresh from now, as a real timer's would.
    if (const auto count = h.calls("timer.schedule").size(); count != schedules) {
      schedules = count;
      due = now + 60;
    }
  }
  EXPECT_EQ(changes, 10);
  EXPECT_TRUE(h.panel->visible);

  // A new interval does restart it.
  TovrelSettings s = h.state->settings();
  s.changeIntervalSeconds = 20;
  h.coordinator->commit(s);
  EXPECT_EQ(h.timer->interval, 20.0);
}

// Three separate harnesses: a choice that falls back from the synced to the local library, a
// library with nothing in it, and one whose only file cannot be decoded. The last two have
// different status texts.
TEST(CoordinatorPresentation, PersistentChoiceFallsBackByLibraryAndReportsWhatFailed) {
  {
    SCOPED_TRACE("previous asset gone: first synced, then local");
    CoordinatorHarness h;
    // The local asset is listed first and the synced one is still chosen, so the source decides
    // before the list order does.
    persistentWithCodex(h, {zaviAsset("local1", {}, AssetSource::local), zaviAsset("synced", {})});
    EXPECT_EQ(h.coordinator->current()->asset.id, "synced");
    // Set only after "synced" has been shown, so that the later decode of the same file fails and
    // the choice has to move on to the local asset.
    h.reactionDecoder->failures[zaviAsset("synced").fileURL] = AnimatedImageError::invalidSource;
    h.coordinator->commit(h.state->settings());  // empties the decode results
    h.coordinator->advanceRotation();
    h.settleDecodes();
    EXPECT_EQ(h.coordinator->current()->asset.id, "local1");
  }
  {
    SCOPED_TRACE("empty library");
    CoordinatorHarness h;
    persistentWithCodex(h, {});
    EXPECT_FALSE(h.coordinator->current());
    EXPECT_EQ(h.state->statusText(), "No tovrel assets available");
  }
  {
    SCOPED_TRACE("nothing decodes, and a failed file is not decoded again");
    CoordinatorHarness h;
    h.reactionDecoder->failures[zaviAsset("a").fileURL] = AnimatedImageError::invalidSource;
    persistentWithCodex(h, {zaviAsset("a")});
    EXPECT_FALSE(h.coordinator->current());
    EXPECT_EQ(h.state->statusText(), "No valid tovrel images could be decoded");
    h.timer->fire();
    h.timer->fire();
    // The helper emptied the log after the first failed decode, so an entry here could only come
    // from the two ticks trying the file again.
    EXPECT_TRUE(h.calls("reactionDecoder.decode").empty());
  }
}

}  // namespace
}  // namespace pellowynd::testing
