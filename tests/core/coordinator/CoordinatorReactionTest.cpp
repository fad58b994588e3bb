// The reaction road through the coordinator: request, decode, presentation, sound, dismissal.
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "CoordinatorHarness.h"

namespace pellowynd::testing {
namespace {

using Kind = ActivitySample::EventType;

// One finished turn with the same ids on each call. Tests that deliver it more than once move the
// clock on in between, to get past the cooldown.
CodexTaskActivityResult completed() {
  return std::vector<CodexTaskActivityEvent>{CodexTaskActivityEvent::responseCompleted("thread", "turn")};
}

// Converts to a floating-point count so that fractions of a second survive. The result is negative
// when the date lies before the reference.
double seconds(AppState::Date date, AppState::Date since) {
  return std::chrono::duration<double>(date - since).count();
}

// Follows one reaction through its whole life, from the event to the time-out, and then a second
// one that is served from the cache.
TEST(CoordinatorReactions, TaskCompletedWhileCodexIsFrontmostShowsAtTheAnchorPlaysAndTimesOut) {
  CoordinatorHarness h;
  // With two device pixels to a point, the panel's largest side of 320 points becomes the 640
  // pixels expected of the decode.
  h.devicePixelRatio = 2;
  TovrelAsset cheer = zaviAsset("cheer", {"celebration"});
  // Without a sound file the reaction would give the order of show and play nothing to compare.
  cheer.audioURL = "/library/cheer.wav";
  h.startedWithCodex({cheer});

  h.taskActivity->deliver(completed());
  ASSERT_EQ(h.reactionDecoder->pendingDecodes(), 1u);
  EXPECT_EQ(h.reactionDecoder->oldest().file, cheer.fileURL);
  // Decoded at no more than the panel's largest size in device pixels.
  EXPECT_EQ(h.reactionDecoder->oldest().largestPixelSize, (Size{640, 640}));
  EXPECT_FALSE(h.panel->visible) << "nothing shows before the decode";

  const auto shownAt = h.clock->now();
  h.completeDecodes(makeTestSequence(800, 400, 10, 0.1));

  // 800 × 400 scaled to 320 × 160, bottom right of the window, 20 points in from each edge.
  ASSERT_TRUE(h.panel->visible);
  // The window reaches from 100 to 1100 across, so x is 1100 - 20 - 320 = 760. y is 120, close to
  // the window's lower edge, because y grows upwards.
  EXPECT_EQ(h.panel->lastFrame, (Rect{{1100 - 20 - 320, 100 + 20}, {320, 160}}));
  EXPECT_EQ(h.calls("panel.show"), std::vector<std::string>{"panel.show(cheer)"});
  EXPECT_TRUE(h.state->isOverlayVisible());
  // The asset is only in "celebration", so this is the category of the reaction and not one read
  // from the asset.
  EXPECT_EQ(h.state->currentReactionCategory(), "happy");
  ASSERT_TRUE(h.state->reactionDeadline());
  EXPECT_DOUBLE_EQ(seconds(*h.state->reactionDeadline(), shownAt), 8.0);
  EXPECT_EQ(h.state->statusText(), "Tovrel visible on Codex");
  // The sound follows the panel's show.
  const auto& calls = h.log->calls();
  const auto show = std::find(calls.begin(), calls.end(), "panel.show(cheer)");
  const auto play = std::find(calls.begin(), calls.end(), "soundPlayer.play(cheer)");
  ASSERT_NE(play, calls.end());
  // A missing show fails here too: its iterator would be the end of the log, which is not before
  // the play.
  EXPECT_LT(show, play);

  // The tick before the time-out keeps it; the one at the time-out takes it down.
  h.clock->advance(7.9);
  h.interactionEvents->tick();
  EXPECT_TRUE(h.panel->visible);
  // 7.9 + 0.1 s is the time-out itself, so the limit counts as expired and not as the last moment
  // on screen.
  h.clock->advance(0.1);
  h.interactionEvents->tick();
  EXPECT_FALSE(h.panel->visible);
  EXPECT_FALSE(h.state->isOverlayVisible());
  EXPECT_EQ(h.state->currentReactionCategory(), std::nullopt);
  EXPECT_EQ(h.state->reactionDeadline(), std::nullopt);
  EXPECT_FALSE(h.coordinator->current());
  EXPECT_EQ(h.state->statusText(), "Waiting for Codex or Claude");

  // The next completion shows from the cache: no decode, but still in a later turn.
  h.clock->advance(10);
  h.taskActivity->deliver(completed());
  EXPECT_EQ(h.reactionDecoder->pendingDecodes(), 0u);
  EXPECT_FALSE(h.panel->visible);
  h.queue->runPending();
  EXPECT_TRUE(h.panel->visible);
}

// A reaction whose panel does not come on screen is not visible and plays nothing.
// A reaction is decoded no larger than the panel can show; once the panel may show more (a
// larger maximum, a denser screen), the smaller decode in the cache no longer serves.
TEST(CoordinatorReactions, ACachedReactionDecodedSmallerThanThePanelNowAllowsIsDecodedAgain) {
  // Steps the panel's size and the screen density up and down and looks at each reaction for
  // whether it had to decode again, and at which size.
  CoordinatorHarness h;
  h.startedWithCodex({zaviAsset("cheer", {"celebration"})});
  // One reaction, shown and timed out; whether it needed a decode, and for which size.
  const auto react = [&h]() -> std::optional<Size> {
    // Each round uses the same event, so it first waits out the 8 s cooldown left by the round
    // before.
    h.clock->advance(10);
    h.taskActivity->deliver(completed());
    std::optional<Size> decodedFor;
    // The size is read before the decode is completed, while the request is still there to look
    // at. Nothing pending means the image came from the cache, and nullopt is returned.
    if (h.reactionDecoder->pendingDecodes() > 0) decodedFor = h.reactionDecoder->oldest().largestPixelSize;
    h.completeDecodes(makeTestSequence(800, 400, 1, 0.1));
    EXPECT_TRUE(h.panel->visible);
    // Past the 8 s time-out, so the tick clears the screen and the next round does not compete
    // with a reaction that is still showing.
    h.clock->advance(10);
    h.interactionEvents->tick();
    EXPECT_FALSE(h.panel->visible);
    return decodedFor;
  };
  // Goes through commit() as a change by the user would, so the coordinator learns of the new
  // size. Width and height get the same limit.
  const auto maximum = [&h](double side) {
    auto s = h.state->settings();
    s.maximumWidth = side;
    s.maximumHeight = side;
    h.coordinator->commit(s);
  };
  EXPECT_EQ(react(), (Size{320, 320}));
  EXPECT_EQ(react(), std::nullopt) << "cached";
  maximum(640);
  EXPECT_EQ(react(), (Size{640, 640})) << "larger panel";
  // The 800 × 400 image has to fit 640 × 640, so the width decides and the height becomes 320.
  EXPECT_EQ(h.panel->lastFrame->size, (Size{640, 320}));
  maximum(480);
  EXPECT_EQ(react(), std::nullopt) << "the larger decode serves a smaller panel";
  h.devicePixelRatio = 2;
  // The limit is still 480 points, now at two pixels each, which makes 960. That is more than the
  // 640 held in the cache, so the file is decoded again.
  EXPECT_EQ(react(), (Size{960, 960})) << "denser screen";
}

// In each case the decode succeeds and only the placing fails, so this covers the step between a
// finished image and a visible panel. Sound and stacking must wait until the panel is really up.
TEST(CoordinatorReactions, APanelThatCannotBePlacedStaysSilentAndInvisible) {
  struct Case {
    const char* name;
    std::function<void(CoordinatorHarness&)> arrange;
    AnimatedImageSequence sequence;
    std::optional<std::string> status;
  };
  const Case cases[] = {
      {"zero-sized image", [](CoordinatorHarness&) {}, makeTestSequence(0, 0), "Waiting for Codex or Claude"},
      {"panel refuses the frame", [](CoordinatorHarness& h) { h.panel->refuseShow = true; },
       makeTestSequence(), "Waiting for Codex or Claude"},
      {"no screen", [](CoordinatorHarness& h) { h.screens.clear(); }, makeTestSequence(),
       "No display contains the Codex window"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinatorHarness h;
    // The character is switched on so that there is a second panel on screen which a shown
    // reaction would be ordered above. Without it the check for no orderAbove would say little.
    h.store->stored.character.enabled = true;
    h.characterCatalog->records = CharacterCatalogRecords{{characterRecord("ava")}};
    h.startedWithCodex({zaviAsset("cheer")});
    // Arranged after the start, so that the launch itself runs under normal conditions and just
    // the reaction meets the problem.
    c.arrange(h);
    h.taskActivity->deliver(completed());
    h.completeDecodes(c.sequence);
    EXPECT_FALSE(h.panel->visible);
    EXPECT_FALSE(h.state->isOverlayVisible());
    EXPECT_TRUE(h.calls("soundPlayer.play").empty());
    EXPECT_TRUE(h.calls("panel.orderAbove").empty());
    EXPECT_EQ(h.state->statusText(), c.status);
  }
}

// Goes through the reasons for which a request is turned away. A refused request must have no side
// effect: no decode, no new generation and no call to the panel, not even a hide.
TEST(CoordinatorReactions, RefusedRequestsStartNoJobAndLeaveTheScreenAlone) {
  struct Case {
    const char* name;
    std::function<void(CoordinatorHarness&)> arrange;
    TovrelReactionEvent event;
  };
  const auto showOne = [](CoordinatorHarness& h, TovrelReactionEvent event) {
    h.coordinator->requestReaction(event);
    h.completeDecodes();
  };
  const Case cases[] = {
      {"same event within its 8 s cooldown",
       [&](CoordinatorHarness& h) {
         // The first reaction is hidden again so that its priority no longer stands in the way. At
         // 7.9 s the cooldown is then the one reason left to refuse the request.
         showOne(h, TovrelReactionEvent::promptSubmitted);
         h.coordinator->hideReaction(true);
         h.clock->advance(7.9);
       },
       TovrelReactionEvent::promptSubmitted},
      {"lower priority than the reaction on screen",
       [&](CoordinatorHarness& h) { showOne(h, TovrelReactionEvent::responseCompleted); },
       TovrelReactionEvent::chatCreated},
      {"Codex not frontmost", [](CoordinatorHarness& h) { h.observer->frontmost = false; },
       TovrelReactionEvent::responseCompleted},
      {"no supported app running",
       [](CoordinatorHarness& h) {
         h.observer->running = false;
         h.observer->frontmost = false;
       },
       TovrelReactionEvent::responseCompleted},
      {"user paused", [](CoordinatorHarness& h) { h.coordinator->pause(); },
       TovrelReactionEvent::responseCompleted},
      {"persistent mode",
       [](CoordinatorHarness& h) {
         auto s = h.state->settings();
         s.mode = TovrelMode::persistent;
         h.coordinator->commit(s);
         h.settleDecodes();  // the persistent asset's own decode
       },
       TovrelReactionEvent::responseCompleted},
      {"paused mode",
       [](CoordinatorHarness& h) {
         auto s = h.state->settings();
         s.mode = TovrelMode::paused;
         h.coordinator->commit(s);
       },
       TovrelReactionEvent::responseCompleted},
      {"stopped", [](CoordinatorHarness& h) { h.coordinator->stop(); },
       TovrelReactionEvent::responseCompleted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinatorHarness h;
    h.startedWithCodex({zaviAsset("cheer", {"celebration", "happy", "motivation"})});
    c.arrange(h);
    // Read after the arrangement, because showing, hiding or stopping in there may change the
    // generation itself. From here on it must stay the same.
    const auto generation = h.coordinator->reactionGeneration();
    h.log->clear();
    h.coordinator->requestReaction(c.event);
    h.queue->runPending();
    EXPECT_EQ(h.reactionDecoder->pendingDecodes(), 0u);
    EXPECT_EQ(h.coordinator->reactionGeneration(), generation);
    // A reaction that the arrangement left on screen must stay there untouched, so a hide would be
    // as wrong as a show.
    EXPECT_TRUE(h.calls("panel.").empty()) << h.calls("panel.").front();
  }
}

// The engine accepts the event before it turns out that the library has nothing to show. If its
// priority stayed reserved, later events of lower priority would be refused although the screen is
// empty.
TEST(CoordinatorReactions, AnAcceptedEventWithoutAnAssetLeavesTheScreenAndFreesThePriority) {
  CoordinatorHarness h;
  h.startedWithCodex({});
  const auto generation = h.coordinator->reactionGeneration();
  h.coordinator->requestReaction(TovrelReactionEvent::responseCompleted);
  EXPECT_EQ(h.reactionDecoder->pendingDecodes(), 0u);
  EXPECT_EQ(h.engine->activePriority(), std::nullopt);
  EXPECT_EQ(h.coordinator->reactionGeneration(), generation);
  EXPECT_TRUE(h.calls("panel.").empty());
}

// Each case starts from the same visible reaction and takes one action. Either everything that
// describes the reaction is cleared together or all of it stays.
TEST(CoordinatorReactions, EveryDismissalTakesTheReactionDown) {
  struct Case {
    const char* name;
    std::function<void(CoordinatorHarness&)> act;
    bool dismissed;
  };
  // The press lies outside the window and so also outside the panel: it stands for activity
  // elsewhere, not for a click on the reaction. It is stamped from the clock that the interaction
  // controller reads.
  const auto press = [](CoordinatorHarness& h) {
    h.interactionEvents->activity({Kind::mouseDown, h.clock->uptime(), Point{5, 5}});
  };
  const Case cases[] = {
      {"time-out",
       [](CoordinatorHarness& h) {
         h.clock->advance(8);
         h.interactionEvents->tick();
       },
       true},
      {"press within the protected time", press, false},
      {"press after the protected time",
       [&](CoordinatorHarness& h) {
         // 4 s is past the protected time but well short of the 8 s time-out, so if the reaction
         // goes, the press took it down.
         h.clock->advance(4);
         press(h);
       },
       true},
      {"press after the protected time with activity dismissal off",
       [&](CoordinatorHarness& h) {
         // The reaction on screen began under the old setting, so a new one is started after the
         // commit. It uses another event, because a second responseCompleted would still be in its
         // cooldown.
         h.coordinator->hideReaction(true);
         auto s = h.state->settings();
         s.activityDismissalEnabled = false;
         h.coordinator->commit(s);
         h.coordinator->requestReaction(TovrelReactionEvent::promptSubmitted);
         h.completeDecodes();
         h.clock->advance(4);
         press(h);
       },
       false},
      {"focus loss",
       [](CoordinatorHarness& h) {
         h.observer->frontmost = false;
         h.observer->changed();
         h.queue->runPending();
       },
       true},
      {"double click", [](CoordinatorHarness& h) { h.panel->onDismiss(); }, true},
      {"pause", [](CoordinatorHarness& h) { h.coordinator->pause(); }, true},
      {"next reaction", [](CoordinatorHarness& h) { h.panel->onNext(); }, true},
      {"quit", [](CoordinatorHarness& h) { h.observer->show(std::nullopt); }, true},
      {"stop", [](CoordinatorHarness& h) { h.coordinator->stop(); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinatorHarness h;
    h.startedWithCodex({zaviAsset("cheer"), zaviAsset("wave")});
    h.taskActivity->deliver(completed());
    h.completeDecodes();
    ASSERT_TRUE(h.panel->visible);
    h.log->clear();
    c.act(h);
    // Read straight after the action. Next Reaction has taken the old one down by then, while its
    // replacement still waits for a decode or a later turn of the queue, so it counts as
    // dismissed.
    EXPECT_EQ(h.panel->visible, !c.dismissed);
    EXPECT_EQ(h.state->isOverlayVisible(), !c.dismissed);
    EXPECT_EQ(h.state->currentReactionCategory().has_value(), !c.dismissed);
    EXPECT_EQ(h.coordinator->current().has_value(), !c.dismissed);
    // Next Reaction has already asked for the manual one.
    if (c.dismissed && std::string(c.name) != "next reaction") {
      EXPECT_EQ(h.engine->activePriority(), std::nullopt);
    }
    // The status line is left open for these two: a stopped coordinator no longer has to keep it,
    // and Next Reaction is already on its way to another one.
    if (c.dismissed && std::string(c.name) != "stop" && std::string(c.name) != "next reaction") {
      EXPECT_EQ(h.state->statusText(), "Waiting for Codex or Claude");
    }
  }
}

// A double click sets the temporary hide, which an ordinary update must respect. Asking for the
// next reaction lifts it, so the user is not left with a panel that stays away.
TEST(CoordinatorReactions, DoubleClickKeepsThePanelHiddenUntilTheNextReaction) {
  CoordinatorHarness h;
  h.startedWithCodex({zaviAsset("cheer"), zaviAsset("wave")});
  h.coordinator->requestReaction(TovrelReactionEvent::manual);
  h.completeDecodes();
  h.panel->onDismiss();
  EXPECT_TRUE(h.state->isTemporarilyHidden());
  h.coordinator->updatePresentation(false);
  EXPECT_FALSE(h.panel->visible);
  h.panel->onNext();
  EXPECT_FALSE(h.state->isTemporarilyHidden());
  h.completeDecodes();
  EXPECT_TRUE(h.panel->visible);
}

// The categories decide the asset: the prompt event can pick "wave" and the completed response
// "cheer". The second request replaces the first while both files are still being decoded.
TEST(CoordinatorReactions, AStaleDecodeIsDroppedAndNotCached) {
  CoordinatorHarness h;
  h.startedWithCodex({zaviAsset("cheer", {"celebration"}), zaviAsset("wave", {"motivation"})});
  h.coordinator->requestReaction(TovrelReactionEvent::promptSubmitted);    // wave
  h.coordinator->requestReaction(TovrelReactionEvent::responseCompleted);  // cheer, higher priority
  // The replaced job is not cancelled in the decoder, so its result still arrives and has to be
  // recognised as out of date by the coordinator.
  ASSERT_EQ(h.reactionDecoder->pendingDecodes(), 2u);
  h.completeDecodes();
  EXPECT_EQ(h.calls("panel.show"), std::vector<std::string>{"panel.show(cheer)"});
  EXPECT_TRUE(h.coordinator->reactionSequences().contains("/library/cheer.gif"));
  EXPECT_FALSE(h.coordinator->reactionSequences().contains("/library/wave.gif"));

  // Hidden while decoding: the late result shows nothing.
  h.clock->advance(60);
  // Clears "cheer" from the screen. Its higher priority would otherwise refuse the prompt event
  // that follows.
  h.coordinator->hideReaction(true);
  h.coordinator->requestReaction(TovrelReactionEvent::promptSubmitted);
  h.coordinator->hideReaction(true);
  h.log->clear();
  h.completeDecodes();
  EXPECT_TRUE(h.calls("panel.show").empty());
  EXPECT_FALSE(h.coordinator->reactionSequences().contains("/library/wave.gif"));
}

// The conditions checked at the request have to be checked again when the image arrives, since a
// decode can take long enough for the user to switch away, pause or change the library.
TEST(CoordinatorReactions, AJobWhoseConditionsChangedWhileDecodingShowsNothing) {
  struct Case {
    const char* name;
    std::function<void(CoordinatorHarness&)> change;
  };
  const Case cases[] = {
      {"focus moved away", [](CoordinatorHarness& h) { h.observer->frontmost = false; }},
      {"paused", [](CoordinatorHarness& h) { h.state->setIsPaused(true); }},
      {"asset left the catalog",
       [](CoordinatorHarness& h) {
         h.zaviSync->cached = std::vector<TovrelAsset>{zaviAsset("other")};
         h.coordinator->reloadCatalog();
       }},
      {"stopped", [](CoordinatorHarness& h) { h.coordinator->stop(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinatorHarness h;
    h.startedWithCodex({zaviAsset("cheer")});
    h.coordinator->requestReaction(TovrelReactionEvent::responseCompleted);
    // The first two changes are set without telling the coordinator, so it must look at the state
    // itself when the result is delivered and cannot rely on having been notified.
    c.change(h);
    h.completeDecodes();
    EXPECT_TRUE(h.calls("panel.show").empty());
    EXPECT_TRUE(h.calls("soundPlayer.play").empty());
    // The result is dropped altogether: it is not kept for a later reaction either.
    EXPECT_FALSE(h.coordinator->reactionSequences().contains("/library/cheer.gif"));
  }
}

// Each failure makes the coordinator try the next asset not yet tried, so the request ends by
// itself after 3 decodes. Ids are compared in a normalised form, which keeps one asset from being
// tried twice under different spellings.
TEST(CoordinatorReactions, AManualRequestTriesEachFailingAssetOnceAndShowsNoError) {
  CoordinatorHarness h;
  h.startedWithCodex({zaviAsset(" A "), zaviAsset("B"), zaviAsset("c")});
  h.panel->onNext();
  int decodes = 0;
  // One decode is finished at a time, since the next one is started only when the failure of this
  // one has been delivered.
  while (h.reactionDecoder->pendingDecodes() > 0) {
    ++decodes;
    h.reactionDecoder->complete(fail(AnimatedImageError::invalidSource));
    h.queue->runPending();
  }
  EXPECT_EQ(decodes, 3);
  // Surrounding spaces are removed and letters made lower case: " A " is kept as "a" and "B" as
  // "b".
  EXPECT_EQ(h.coordinator->failedManualReactionIDs(), (std::set<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(h.panel->visible);
  EXPECT_EQ(h.coordinator->errorStatus(), std::nullopt);
  EXPECT_EQ(h.engine->activePriority(), std::nullopt);

  // The next "Next Reaction" tries them all again.
  h.panel->onNext();
  EXPECT_EQ(h.reactionDecoder->pendingDecodes(), 1u);
  // The failures are remembered for a single request only. If they were kept, a file that has
  // since become readable would stay excluded.
  EXPECT_TRUE(h.coordinator->failedManualReactionIDs().empty());
}

// Unlike a manual request, an event reports its failed image in the status line. The priority is
// released here as well, so the failure does not block the events after it.
TEST(CoordinatorReactions, AnEventWhoseImageFailsShowsTheDecodeError) {
  CoordinatorHarness h;
  h.startedWithCodex({zaviAsset("cheer")});
  h.coordinator->requestReaction(TovrelReactionEvent::responseCompleted);
  h.reactionDecoder->complete(fail(AnimatedImageError::invalidFrame));
  h.queue->runPending();
  EXPECT_EQ(h.state->statusText(),
            "Unable to decode reaction: The operation couldn't be completed. (AnimatedImageError error 1.)");
  EXPECT_EQ(h.engine->activePriority(), std::nullopt);
  EXPECT_EQ(h.reactionDecoder->pendingDecodes(), 0u);
}

// The old reaction stays on screen while the new image is decoded and is then exchanged directly,
// so the user sees no gap between the two.
TEST(CoordinatorReactions, AHigherPriorityReactionReplacesTheOneOnScreenWithoutAHide) {
  CoordinatorHarness h;
  TovrelAsset cheer = zaviAsset("cheer", {"celebration"});
  cheer.audioURL = "/library/cheer.wav";
  h.startedWithCodex({zaviAsset("wave", {"motivation"}), cheer});
  h.coordinator->requestReaction(TovrelReactionEvent::promptSubmitted);
  h.completeDecodes();
  h.log->clear();
  h.coordinator->requestReaction(TovrelReactionEvent::responseCompleted);
  h.completeDecodes();
  // The list holds all panel calls since the log was emptied, so a hide in between would show up
  // here.
  EXPECT_EQ(h.calls("panel."),
            (std::vector<std::string>{"panel.show(cheer)", "panel.animateAlpha(1)", "panel.orderAbove(77)"}));
  EXPECT_EQ(h.calls("soundPlayer."), std::vector<std::string>{"soundPlayer.play(cheer)"});
  EXPECT_EQ(h.coordinator->current()->asset.id, "cheer");
}

// Uses different values for each mode so that a target left over from the reaction would be
// noticed: 0.3 on hover in reaction mode, then 0.5 on hover and 0.9 without it in persistent mode.
TEST(CoordinatorReactions, HoverFadesToTheTargetOfTheModeInForce) {
  CoordinatorHarness h;
  h.store->stored.hoverOpacity = 0.3;
  h.store->stored.opacity = 0.8;
  h.startedWithCodex({zaviAsset("cheer")});
  h.coordinator->requestReaction(TovrelReactionEvent::manual);
  h.completeDecodes();
  h.panel->onHoverChanged(true);
  EXPECT_DOUBLE_EQ(h.panel->alpha, 0.3);

  // In persistent mode no reaction sets the interaction's target; the settings in force decide.
  auto s = h.state->settings();
  s.mode = TovrelMode::persistent;
  s.hoverOpacity = 0.5;
  s.opacity = 0.9;
  h.coordinator->commit(s);
  ASSERT_TRUE(h.panel->visible);
  h.panel->onHoverChanged(true);
  EXPECT_DOUBLE_EQ(h.panel->alpha, 0.5);
  h.panel->onHoverChanged(false);
  EXPECT_DOUBLE_EQ(h.panel->alpha, 0.9);
}

// The position is stored as a share of the room the panel has inside the window, that is the
// window's size less the panel's: 1000 - 100 = 900 across and 700 - 100 = 600 up.
TEST(CoordinatorReactions, DragPublishesTheNormalisedPositionAndSavesOnlyAtTheEnd) {
  CoordinatorHarness h;
  h.startedWithCodex({zaviAsset("cheer")});
  h.coordinator->requestReaction(TovrelReactionEvent::manual);
  h.completeDecodes(makeTestSequence(100, 100));
  // Anchored at bottom right: origin (980, 120), room 900 × 600 in the window.
  const auto saves = h.store->saved.size();
  // From (590, 500) to (500, 500) is 90 to the left, so the origin goes from 980 to 890 and the
  // share is 790 / 900. The height stays at 120, which is 20 / 600 above the window's edge.
  h.panel->onDrag({1, {500, 500}, Point{590, 500}, PointerSample::Phase::moved});
  ASSERT_TRUE(h.state->settings().customPosition);
  EXPECT_DOUBLE_EQ(h.state->settings().customPosition->x(), (890.0 - 100) / 900);
  EXPECT_DOUBLE_EQ(h.state->settings().customPosition->y(), 20.0 / 600);
  // Intermediate moves change the settings in memory but write nothing. Otherwise each pointer
  // sample of a drag would save the document.
  EXPECT_EQ(h.store->saved.size(), saves);

  // A sample without a previous location stores the present position; far moves clamp to 0...1.
  h.panel->onDrag({2, {0, 0}, std::nullopt, PointerSample::Phase::moved});
  EXPECT_DOUBLE_EQ(h.state->settings().customPosition->x(), (890.0 - 100) / 900);
  h.panel->onDrag({3, {5000, 5000}, Point{0, 0}, PointerSample::Phase::ended});
  EXPECT_EQ(*h.state->settings().customPosition, NormalizedPosition(1, 1));
  ASSERT_EQ(h.store->saved.size(), saves + 1);
  EXPECT_EQ(h.store->saved.back().customPosition, NormalizedPosition(1, 1));
  // The share (1, 1) puts the origin at 100 + 900 and 100 + 600, so the panel touches the upper
  // right corner of the window and does not leave it.
  EXPECT_EQ(h.panel->lastFrame->origin, (Point{1000, 700}));

  // With dragging off nothing changes.
  auto s = h.state->settings();
  s.dragEnabled = false;
  // Emptied as well, so that a position written in spite of the setting would be seen below.
  s.customPosition.reset();
  h.coordinator->commit(s);
  h.panel->onDrag({4, {0, 0}, Point{100, 100}, PointerSample::Phase::ended});
  EXPECT_EQ(h.state->settings().customPosition, std::nullopt);
}

// The failure is set just before the end of the drag, so the save of the position is the one that
// meets it. The status text differs from the one for a failed commit.
TEST(CoordinatorReactions, ADragThatCannotBeSavedSaysSo) {
  CoordinatorHarness h;
  h.startedWithCodex({zaviAsset("cheer")});
  h.coordinator->requestReaction(TovrelReactionEvent::manual);
  h.completeDecodes();
  h.store->saveFailure =
      SettingsSaveError{SettingsSaveError::Step::write, std::make_error_code(std::errc::io_error)};
  h.panel->onDrag({1, {10, 10}, Point{0, 0}, PointerSample::Phase::ended});
  EXPECT_TRUE(h.state->statusText().starts_with("Unable to save position: ")) << h.state->statusText();
  // The new position stays in force for this run although it could not be written, so the panel
  // does not jump back.
  EXPECT_TRUE(h.state->settings().customPosition);
}

// A click moves both the time-out and the time during which a loss of focus is forgiven, and
// publishes the credit. Without a reaction on screen it does none of this visibly.
TEST(CoordinatorReactions, ClickExtendsTheStayAndShowsTheAttribution) {
  CoordinatorHarness h;
  TovrelAsset credited = zaviAsset("credited");
  credited.attribution = "Drawn by Someone";
  h.startedWithCodex({credited});
  h.panel->onClick({});
  EXPECT_EQ(h.state->attributionText(), std::nullopt) << "nothing on screen, nothing to credit";

  h.coordinator->requestReaction(TovrelReactionEvent::manual);
  h.completeDecodes();
  const double timeout = h.interaction->timeoutAt();
  h.panel->onClick({});
  // The 2 s are added to the existing time-out and not counted from the click. The clock has stood
  // still since the show, so the deadline below is 8 + 2 = 10 s away.
  EXPECT_DOUBLE_EQ(h.interaction->timeoutAt(), timeout + 2);
  EXPECT_DOUBLE_EQ(h.interaction->focusLossGraceUntil(), h.clock->uptime() + 2);
  EXPECT_EQ(h.state->attributionText(), "Drawn by Someone");
  EXPECT_DOUBLE_EQ(seconds(*h.state->reactionDeadline(), h.clock->now()), 10.0);

  auto plain = zaviAsset("plain");
  // The library is replaced by this one asset so that the next choice can only be "plain", which
  // has no attribution of its own.
  h.zaviSync->cached = std::vector<TovrelAsset>{plain};
  h.coordinator->reloadCatalog();
  // The clock has not moved since the first manual request, so manual requests are not held back
  // by the cooldown that events have.
  h.panel->onNext();
  h.completeDecodes();
  h.panel->onClick({});
  // Without an attribution the text is made from the asset's id, so a click still names what is on
  // screen.
  EXPECT_EQ(h.state->attributionText(), "ZAVI asset plain");
}

}  // namespace
}  // namespace pellowynd::testing
