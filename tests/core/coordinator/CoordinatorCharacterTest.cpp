// The character layer: choice, cached or downloaded artwork, rotation, the panel, hover, drag.
#include <functional>

#include <gtest/gtest.h>

#include "CoordinatorHarness.h"

namespace pellowynd::testing {
namespace {

// The character layer on with these records; artwork listed in `missing` must be downloaded.
void characters(CoordinatorHarness& h, std::vector<std::string> ids, std::vector<std::string> missing = {}) {
  // Settings and records are placed in the harness for the coordinator to load, so tests call this
  // before start.
  h.store->stored.character.enabled = true;
  CharacterCatalogRecords records;
  for (const auto& id : ids) records.records.push_back(characterRecord(id));
  h.characterCatalog->records = records;
  for (const auto& id : missing) {
    // A decode failure plays the part of an empty cache: artwork that does not decode from its
    // path has to be downloaded. The failure stays in force after the download ends, so a test
    // that wants the downloaded file to be usable calls removeFailure first.
    h.characterDecoder->failures["/artwork/" + id + ".sticker"] = AnimatedImageError::invalidSource;
  }
}

void removeFailure(CoordinatorHarness& h, const std::string& id) {
  h.characterDecoder->failures.erase("/artwork/" + id + ".sticker");
}

TEST(CoordinatorCharacters, CachedArtworkShowsWithoutNetworkWhenCodexIsFrontmost) {
  CoordinatorHarness h;
  characters(h, {"ava"});
  h.start();
  // The choice of character is made at start, before a supported app is in front; only showing the
  // panel waits for one.
  EXPECT_EQ(h.coordinator->currentCharacterID(), "ava");
  EXPECT_FALSE(h.characterPanel->visible) << "no supported app yet";
  h.codexFrontmost();
  EXPECT_TRUE(h.characterPanel->visible);
  EXPECT_EQ(h.characterCatalog->pendingDownloads(), 0u);
  EXPECT_EQ(h.state->characterRecords().size(), 1u);
  EXPECT_EQ(h.state->characterError(), std::nullopt);
}

TEST(CoordinatorCharacters, AnEmptyCacheDownloadsAndShowsWhenTheDownloadEnds) {
  CoordinatorHarness h;
  characters(h, {"ava", "bo"}, {"ava"});
  h.start();
  h.codexFrontmost();
  ASSERT_EQ(h.characterCatalog->pendingDownloads(), 1u);
  EXPECT_FALSE(h.characterPanel->visible);
  // A second character asked for meanwhile is not fetched.
  h.characterDecoder->failures["/artwork/bo.sticker"] = AnimatedImageError::invalidSource;
  // Because bo does not decode either, showing it would need a download of its own. Otherwise it
  // would come straight from the cache and the single download slot, held by ava, would not be put
  // to the test.
  h.coordinator->showCharacter(characterRecord("bo"), false);
  EXPECT_EQ(h.characterCatalog->pendingDownloads(), 1u);

  // The artwork is decoded again when the download completes, so the failure has to be gone before
  // that call.
  removeFailure(h, "ava");
  h.characterCatalog->completeDownload();
  EXPECT_EQ(h.coordinator->pendingCharacterID(), std::nullopt);
  EXPECT_EQ(h.coordinator->currentCharacterID(), "ava");
  EXPECT_TRUE(h.characterPanel->visible);
}

TEST(CoordinatorCharacters, AFailedDownloadOrDecodeFreesTheSlotAndIsNotTriedAgain) {
  struct Case {
    const char* name;
    std::function<void(CoordinatorHarness&)> complete;
    std::string error;
  };
  // The first case's lambda holds this by reference, so it must outlive the table of cases.
  const auto networkFailure = VornCatalogFailure::of(VornCatalogError::integrityMismatch);
  const Case cases[] = {
      {"download fails",
       [&](CoordinatorHarness& h) { h.characterCatalog->completeDownload(fail(networkFailure)); },
       networkFailure.description()},
      {"downloaded file does not decode",
       [](CoordinatorHarness& h) { h.characterCatalog->completeDownload(); },
       "The operation couldn't be completed. (AnimatedImageError error 0.)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinatorHarness h;
    characters(h, {"ava"}, {"ava"});
    h.start();
    c.complete(h);
    EXPECT_EQ(h.coordinator->pendingCharacterID(), std::nullopt);
    EXPECT_EQ(h.coordinator->failedCharacterIDs(), std::set<std::string>{"ava"});
    EXPECT_EQ(h.state->characterError(), c.error);
    // An id in failedCharacterIDs is refused at once, so a file that cannot be decoded does not
    // lead to one download after another.
    h.coordinator->showCharacter(characterRecord("ava"), false);
    EXPECT_EQ(h.characterCatalog->pendingDownloads(), 0u);
    // A commit that changes the selection forgets the failure.
    auto s = h.state->settings();
    // Until now ava was the automatic choice and selectedID was unset, so naming the same
    // character still counts as a changed selection. The decoder still fails for it, which is why
    // the retry shows up as a new download.
    s.character.selectedID = "ava";
    h.coordinator->commit(s);
    EXPECT_EQ(h.characterCatalog->pendingDownloads(), 1u);
  }
}

TEST(CoordinatorCharacters, StaleArtworkResultsChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(CoordinatorHarness&)> between;
  };
  const Case cases[] = {
      {"layer turned off",
       [](CoordinatorHarness& h) {
         auto s = h.state->settings();
         s.character.enabled = false;
         h.coordinator->commit(s);
       }},
      {"another character selected",
       [](CoordinatorHarness& h) {
         auto s = h.state->settings();
         s.character.selectedID = "bo";
         h.coordinator->commit(s);
       }},
      {"stopped", [](CoordinatorHarness& h) { h.coordinator->stop(); }},
      // Still current, but the layer went off without a commit: the job drops the result and
      // frees its slot rather than staying pending.
      {"layer off in the published settings",
       [](CoordinatorHarness& h) {
         auto s = h.state->settings();
         s.character.enabled = false;
         h.state->setSettings(s);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinatorHarness h;
    characters(h, {"ava", "bo"}, {"ava", "bo"});
    h.start();
    h.codexFrontmost();
    c.between(h);
    // Read after the change but before the result arrives, because the change itself may empty the
    // slot or hand it to another character. Only when ava still holds the slot is the late result
    // the one that has to free it.
    const auto pending = h.coordinator->pendingCharacterID();
    // With ava decodable, the late result would be shown if nothing checked whether it is still
    // wanted. If it kept failing, ava staying off the screen would prove nothing.
    removeFailure(h, "ava");
    h.characterCatalog->completeDownload();
    EXPECT_NE(h.coordinator->currentCharacterID(), "ava");
    EXPECT_EQ(h.state->characterError(), std::nullopt);
    EXPECT_FALSE(h.coordinator->failedCharacterIDs().contains("ava"));
    if (pending == "ava") {
      EXPECT_EQ(h.coordinator->pendingCharacterID(), std::nullopt);
    }
  }
}

// An artwork job started before start() (a selection committed early) never stays pending.
TEST(CoordinatorCharacters, AnArtworkJobBeforeStartFreesItsSlot) {
  CoordinatorHarness h;
  characters(h, {"ava"}, {"ava"});
  // Without start nothing loads the stored settings, so they are published by hand; otherwise the
  // layer's stored state would not reach the commit below.
  h.state->setSettings(h.store->stored);
  auto s = h.state->settings();
  s.character.selectedID = "ava";
  // make creates the coordinator without starting it, and the commit alone is enough to begin the
  // artwork job.
  h.make().commit(s);
  ASSERT_EQ(h.coordinator->pendingCharacterID(), "ava");
  removeFailure(h, "ava");
  h.characterCatalog->completeDownload();
  EXPECT_EQ(h.coordinator->pendingCharacterID(), std::nullopt);
}

TEST(CoordinatorCharacters, FavouriteRotation) {
  CoordinatorHarness h;
  characters(h, {"ava", "bo", "cy"});
  h.store->stored.character.favoriteIDs = {"ava"};
  h.store->stored.character.rotatesFavorites = true;
  h.store->stored.character.rotationInterval = 45;
  h.start();
  // The only favourite is already on screen, so a turn would have nowhere to go and no timer is
  // needed.
  EXPECT_FALSE(h.characterTimer->isScheduled()) << "one known favourite does not rotate";

  auto s = h.state->settings();
  // The id unknown has no record and takes no part in the rotation. With ava on screen, the first
  // turn goes to bo.
  s.character.favoriteIDs = {"ava", "bo", "cy", "unknown"};
  h.coordinator->commit(s);
  ASSERT_TRUE(h.characterTimer->isScheduled());
  EXPECT_EQ(h.characterTimer->interval, 45);
  // Counted after the commit, so that only a save made by the timer's turn could change the
  // number.
  const auto saves = h.store->saved.size();
  h.characterTimer->fire();
  EXPECT_EQ(h.coordinator->currentCharacterID(), "bo");
  EXPECT_EQ(h.store->saved.size(), saves) << "the timer's rotation is not saved";

  // A favourite whose artwork failed is skipped.
  h.coordinator->commit(h.state->settings());
  // Two steps put cy among the failed ids: its artwork does not decode, so showCharacter starts a
  // download, and that download then fails as well.
  h.characterDecoder->failures["/artwork/cy.sticker"] = AnimatedImageError::invalidSource;
  h.coordinator->showCharacter(characterRecord("cy"), false);
  h.characterCatalog->completeDownload(fail(VornCatalogFailure::of(VornCatalogError::disallowedURL)));
  // From bo the next favourite is cy, which is passed over as failed; unknown has no record, so
  // the turn wraps round to ava.
  h.characterTimer->fire();
  EXPECT_EQ(h.coordinator->currentCharacterID(), "ava");

  // The button rotates and saves the selection; rotation waits while a download is pending.
  h.coordinator->rotateCharacter(true);
  EXPECT_EQ(h.coordinator->currentCharacterID(), "bo");
  EXPECT_EQ(h.store->saved.back().character.selectedID, "bo");
  h.characterDecoder->failures["/artwork/dee.sticker"] = AnimatedImageError::invalidSource;
  // dee is neither in the catalog nor a favourite. showCharacter takes the record itself, so dee
  // can occupy the download slot without affecting the order of rotation.
  h.coordinator->showCharacter(characterRecord("dee"), false);
  ASSERT_EQ(h.coordinator->pendingCharacterID(), "dee");
  h.coordinator->rotateCharacter(false);
  EXPECT_EQ(h.characterCatalog->pendingDownloads(), 1u);
  EXPECT_EQ(h.coordinator->currentCharacterID(), "bo");

  // Every application change starts the interval again.
  h.log->clear();
  h.codexFrontmost();
  // The old timer is cancelled before the new one is scheduled, so a full 45 passes after the
  // change, whatever part of the earlier interval had already gone by.
  EXPECT_EQ(h.calls("characterTimer."),
            (std::vector<std::string>{"characterTimer.cancel", "characterTimer.schedule(45)"}));
}

TEST(CoordinatorCharacters, WhenTheCharacterHides) {
  // The behaviour is committed before the reaction is requested, so it is in force when the
  // reaction appears. completeDecodes then lets the reaction's artwork finish, since until then
  // there is no reaction on screen to hide for.
  const auto reactionHidingTheCharacter = [](CoordinatorHarness& h) {
    auto s = h.state->settings();
    s.character.reactionBehavior = CharacterReactionBehavior::hideDuringReaction;
    h.coordinator->commit(s);
    h.coordinator->requestReaction(TovrelReactionEvent::manual);
    h.completeDecodes();
  };
  struct Case {
    const char* name;
    std::function<void(CoordinatorHarness&)> change;
    bool visible;
  };
  const Case cases[] = {
      {"beside Codex", [](CoordinatorHarness&) {}, true},
      {"focus lost",
       [](CoordinatorHarness& h) {
         // Setting the flag changes what the observer reports; calling changed is what makes the
         // coordinator look at it.
         h.observer->frontmost = false;
         h.observer->changed();
       },
       false},
      {"paused mode",
       [](CoordinatorHarness& h) {
         auto s = h.state->settings();
         s.mode = TovrelMode::paused;
         h.coordinator->commit(s);
       },
       false},
      {"user paused", [](CoordinatorHarness& h) { h.coordinator->pause(); }, false},
      {"reaction panel only temporarily hidden", [](CoordinatorHarness& h) { h.panel->onDismiss(); }, true},
      {"reaction showing, remain visible",
       [](CoordinatorHarness& h) {
         h.coordinator->requestReaction(TovrelReactionEvent::manual);
         h.completeDecodes();
       },
       true},
      {"reaction showing, hide during reaction", reactionHidingTheCharacter, false},
      {"hide during reaction, after the reaction ended",
       [&](CoordinatorHarness& h) {
         reactionHidingTheCharacter(h);
         // The clock moves first, and the tick then lets the coordinator compare the reaction's
         // end with the new time. In the opposite order the tick would still see the old time and
         // the reaction would stay up.
         h.clock->advance(30);
         h.interactionEvents->tick();
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinatorHarness h;
    characters(h, {"ava"});
    h.startedWithCodex({zaviAsset("a")});
    // The character has to be visible before the change, or the cases that expect it hidden would
    // pass without the change doing anything.
    ASSERT_TRUE(h.characterPanel->visible);
    c.change(h);
    EXPECT_EQ(h.characterPanel->visible, c.visible);
    EXPECT_EQ(h.coordinator->isCharacterVisible(), c.visible);
    // The reaction is stacked over the character only while the character shows.
    if (h.panel->visible && !c.visible) {
      EXPECT_TRUE(h.calls("panel.orderAbove").empty());
    }
  }
}

TEST(CoordinatorCharacters, AnUnusableFrameDoesNotCountAsShown) {
  CoordinatorHarness h;
  characters(h, {"ava"});
  // This sequence decodes without an error, but its frame is 0 by 0 and the panel cannot show it.
  // isCharacterVisible must follow what the panel achieved, not what was asked of it, or the next
  // pass would merely update a panel that never appeared.
  h.characterDecoder->sequence = makeTestSequence(0, 0);
  h.startedWithCodex({});
  EXPECT_FALSE(h.characterPanel->visible);
  EXPECT_FALSE(h.coordinator->isCharacterVisible());
  // With a usable image the next pass shows it (a fresh show, not an update of a hidden panel).
  h.characterDecoder->sequence = makeTestSequence();
  auto s = h.state->settings();
  // The layout is changed to give the commit something new to apply, which brings about the next
  // pass.
  s.character.layout = CharacterLayout::wallpaper;
  h.coordinator->commit(s);
  EXPECT_TRUE(h.characterPanel->visible);
}

TEST(CoordinatorCharacters, HoverAndDrag) {
  CoordinatorHarness h;
  characters(h, {"ava"});
  h.store->stored.character.opacity = 0.5;
  // The hover value lies below the normal opacity, so the rule that caps hover opacity at opacity
  // leaves both numbers as they are.
  h.store->stored.character.hoverOpacity = 0.1;
  h.startedWithCodex({});
  h.characterPanel->onHoverChanged(true);
  EXPECT_DOUBLE_EQ(h.characterPanel->alpha, 0.1);
  h.characterPanel->onHoverChanged(false);
  EXPECT_DOUBLE_EQ(h.characterPanel->alpha, 0.5);

  const auto saves = h.store->saved.size();
  const Point before = h.state->settings().character.normalizedPosition;
  h.characterPanel->onDrag({1, {100, 100}, Point{150, 150}, PointerSample::Phase::moved});
  const Point moved = h.state->settings().character.normalizedPosition;
  EXPECT_NE(moved, before);
  EXPECT_EQ(h.store->saved.size(), saves) << "published on every move";
  // Saving when the drag ends means one write for the whole drag, however many moves came before
  // it.
  h.characterPanel->onDrag({2, {100, 100}, Point{100, 100}, PointerSample::Phase::ended});
  // An assertion that stops the test is needed here: without a new save, back() would look at an
  // older one or at an empty list.
  ASSERT_EQ(h.store->saved.size(), saves + 1);
  EXPECT_EQ(h.store->saved.back().character.normalizedPosition,
            h.state->settings().character.normalizedPosition);

  // A wallpaper does not move.
  auto s = h.state->settings();
  s.character.layout = CharacterLayout::wallpaper;
  h.coordinator->commit(s);
  // Read after the commit, so that only the drag can account for a difference. The drag is sent as
  // ended, the phase that saves in the other layout.
  const Point wallpaper = h.state->settings().character.normalizedPosition;
  h.characterPanel->onDrag({3, {0, 0}, Point{300, 300}, PointerSample::Phase::ended});
  EXPECT_EQ(h.state->settings().character.normalizedPosition, wallpaper);
}

TEST(CoordinatorCharacters, RecordsAndTheirErrors) {
  {
    SCOPED_TRACE("the catalog cannot be read");
    CoordinatorHarness h;
    characters(h, {});
    h.characterCatalog->records = fail(VornCatalogFailure::of(VornCatalogError::invalidManifest));
    h.start();
    EXPECT_EQ(h.state->characterError(),
              VornCatalogFailure::of(VornCatalogError::invalidManifest).description());
  }
  {
    SCOPED_TRACE("no record to choose");
    CoordinatorHarness h;
    characters(h, {});
    h.start();
    // An empty list is a successful read, unlike the failure in the block above, so it has a
    // message of its own.
    EXPECT_EQ(h.state->characterError(), "No character artwork available");
  }
  {
    SCOPED_TRACE("custom catalog rejected: the built-ins show and the user is told");
    CoordinatorHarness h;
    characters(h, {"ava"});
    // The result carries usable records and a failure side by side. The failure is reported, but
    // it must not keep ava from being chosen.
    CharacterCatalogRecords records{{characterRecord("ava")},
                                    VornCatalogFailure::of(VornCatalogError::invalidManifest)};
    h.characterCatalog->records = records;
    h.start();
    EXPECT_EQ(h.coordinator->currentCharacterID(), "ava");
    EXPECT_EQ(h.state->characterError(), std::string(kCustomCatalogRejectedMessage));
  }
  {
    SCOPED_TRACE("a selection that cannot be saved");
    CoordinatorHarness h;
    characters(h, {"ava", "bo"});
    h.start();
    // Set after start, so that the failing save is the one made by showCharacter, whose second
    // argument asks for the selection to be stored.
    h.store->saveFailure =
        SettingsSaveError{SettingsSaveError::Step::write, std::make_error_code(std::errc::io_error)};
    h.coordinator->showCharacter(characterRecord("bo"), true);
    // A selection that could not be saved is not published either, so the settings in memory do
    // not run ahead of the stored ones; the reason goes to characterError.
    EXPECT_EQ(h.state->settings().character.selectedID, std::nullopt);
    EXPECT_EQ(h.state->characterError(), h.store->saveFailure->description());
  }
}

}  // namespace
}  // namespace pellowynd::testing
