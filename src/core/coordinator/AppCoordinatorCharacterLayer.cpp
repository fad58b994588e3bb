// The character beside the window: records, choice, artwork from the cache or a download,
// favourite rotation, the panel, hover and drag.
#include <algorithm>
#include <set>

#include "core/coordinator/AppCoordinator.h"
#include "core/coordinator/FailureText.h"
#include "core/placement/PlacementGeometry.h"

namespace pellowynd {

// Empty while no character is shown; the selector receives it so that its choice can take the
// shown character into account.
std::optional<std::string> AppCoordinator::currentCharacterID() const {
  return currentCharacter_ ? std::optional(currentCharacter_->record.id) : std::nullopt;
}

// Loads the records, publishes them and shows one of them. When the load fails, the earlier
// records and the shown character stay as they were and only the error is set.
void AppCoordinator::loadCharacterRecords() {
  const TovrelSettings& s = settings();
  if (!s.character.enabled || !d_.characterCatalog) return;
  auto records = d_.characterCatalog->loadRecords();
  if (!records.ok()) {
    d_.state->setCharacterError(failureText(records.error()));
    return;
  }
  // Only the records are moved out of the result, so its customCatalogFailure can still be read
  // below.
  characterRecords_ = std::move(records.value().records);
  // The library lists what the layer loaded, imported characters included.
  d_.state->setCharacterRecords(characterRecords_);
  const bool customCatalogRejected = records.value().customCatalogFailure.has_value();
  const auto chosen =
      d_.characterSelector.selectedRecord(s.character, characterRecords_, currentCharacterID());
  if (chosen) {
    // With false the choice is shown without being written to the settings; loading does not
    // replace the stored selection.
    showCharacter(*chosen, false);
  } else {
    currentCharacter_.reset();
    d_.state->setCharacterError(std::string("No character artwork available"));
  }
  // The built-in characters still show; the user learns why the imported ones are missing.
  if (customCatalogRejected && !d_.state->characterError()) {
    // Comes after showCharacter, which clears the error once a character is shown; set earlier,
    // this message would be lost. An error already present is kept.
    d_.state->setCharacterError(std::string(kCustomCatalogRejectedMessage));
  }
}

// Shows the record at once when its artwork file exists and decodes. In both other cases it hands
// over to fetchCharacterArtwork, and the character shown so far stays until the download ends.
void AppCoordinator::showCharacter(const CharacterRecord& record, bool persistSelection) {
  const TovrelSettings& s = settings();
  if (!s.character.enabled || !d_.characterCatalog) return;
  const auto file = d_.characterCatalog->artworkURL(record, s.character.layout);
  if (!file.ok()) {
    fetchCharacterArtwork(record, persistSelection);
    return;
  }
  auto found = decodedCharacters_.find(file.value());
  if (found == decodedCharacters_.end()) {
    // Failed decodes are cached too, so a broken file is not decoded again on each call.
    found = decodedCharacters_.emplace(file.value(), d_.characterDecoder->decode(file.value())).first;
  }
  if (!found->second.ok()) {
    fetchCharacterArtwork(record, persistSelection);
    return;
  }
  showCharacterSequence(record, found->second.value(), persistSelection);
}

void AppCoordinator::showCharacterSequence(const CharacterRecord& record,
                                           const AnimatedImageSequence& sequence, bool persistSelection) {
  currentCharacter_ = CurrentCharacter{record, sequence};
  d_.state->setCharacterError(std::nullopt);
  // Makes updateCharacterPanel call show, which takes the new sequence; update passes only
  // settings and frame, so the old picture would stay.
  isCharacterVisible_ = false;
  if (persistSelection) persistCharacterSelection(record.id);
  updateCharacterPanel();
}

// Runs one download at a time. A request made while another is pending is dropped, not queued, and
// a record whose artwork has failed is not requested.
void AppCoordinator::fetchCharacterArtwork(const CharacterRecord& record, bool persistSelection) {
  if (!settings().character.enabled || !d_.characterCatalog) return;
  if (pendingCharacterID_ || failedCharacterIDs_.contains(record.id)) return;
  // Outdates earlier completions: if this raises the generation from 4 to 5, a result that carries
  // 4 is ignored.
  const std::int64_t generation = ++characterSlot_.generation;
  if (characterSlot_.job) characterSlot_.job->request_stop();
  characterSlot_.job.emplace();
  const std::stop_token token = characterSlot_.job->get_token();
  // Must be set before the download starts. If the completion ran inside that call, setting it
  // afterwards would undo the reset and block later downloads.
  pendingCharacterID_ = record.id;
  // The service completes on the main thread.
  d_.characterCatalog->downloadArtwork(
      record, settings().character.layout, token,
      [weak = weak_from_this(), record, generation, token,
       persistSelection](const Result<std::filesystem::path, VornCatalogFailure>& result) {
        if (auto self = weak.lock())
          self->finishCharacterArtwork(record, generation, token, persistSelection, result);
      });
}

// Ends a download that failed. Marking the id as failed keeps both fetchCharacterArtwork and the
// favourite rotation from choosing it again.
void AppCoordinator::freeCharacterSlot(const CharacterRecord& record, const std::string& errorText) {
  pendingCharacterID_.reset();
  characterSlot_.job.reset();
  failedCharacterIDs_.insert(record.id);
  d_.state->setCharacterError(errorText);
}

void AppCoordinator::finishCharacterArtwork(const CharacterRecord& record, std::int64_t generation,
                                            std::stop_token token, bool persistSelection,
                                            const Result<std::filesystem::path, VornCatalogFailure>& result) {
  // A stopped or outdated result leaves the slot and the pending id alone, since they may already
  // belong to a newer download.
  if (token.stop_requested() || characterSlot_.generation != generation) return;
  if (!result.ok()) {
    freeCharacterSlot(record, failureText(result.error()));
    return;
  }
  if (!started_ || !settings().character.enabled) {
    // Dropped while still current: the slot is freed so that it never stays pending.
    pendingCharacterID_.reset();
    characterSlot_.job.reset();
    return;
  }
  auto decoded = d_.characterDecoder->decode(result.value());
  if (!decoded.ok()) {
    freeCharacterSlot(record, failureText(decoded.error()));
    return;
  }
  // Overwrites because showCharacter may have cached a failed decode under this same path; emplace
  // would keep that failure.
  decodedCharacters_.insert_or_assign(result.value(), decoded);
  pendingCharacterID_.reset();
  characterSlot_.job.reset();
  showCharacterSequence(record, decoded.value(), persistSelection);
}

// Saves first and updates the state only on success, so a failed save leaves the old selection in
// the settings, although the new character is already on screen.
void AppCoordinator::persistCharacterSelection(const std::string& id) {
  TovrelSettings copy = settings();
  copy.character.selectedID = id;
  const auto saved = d_.store->save(settingsDocument(copy));
  if (saved.ok()) {
    d_.state->setSettings(copy);
  } else {
    d_.state->setCharacterError(saved.error().description());
  }
}

std::vector<std::string> AppCoordinator::dropFailedCharacterIDs(const std::vector<std::string>& ids) const {
  std::vector<std::string> kept;
  std::copy_if(ids.begin(), ids.end(), std::back_inserter(kept),
               [this](const std::string& id) { return !failedCharacterIDs_.contains(id); });
  return kept;
}

// Starts by cancelling, so it can be called after each change of settings or records and leaves no
// timer with an old interval.
void AppCoordinator::scheduleCharacterRotation() {
  if (!d_.characterTimer) return;
  d_.characterTimer->cancel();
  const auto& c = settings().character;
  // A set counts distinct favourites that have a record. Favourites a, a and b, with no record for
  // b, give one, and no rotation is scheduled.
  std::set<std::string> known;
  for (const auto& id : c.favoriteIDs) {
    if (std::any_of(characterRecords_.begin(), characterRecords_.end(),
                    [&](const CharacterRecord& r) { return r.id == id; })) {
      known.insert(id);
    }
  }
  if (!started_ || !c.enabled || !c.rotatesFavorites || known.size() < 2) return;
  d_.characterTimer->schedule(c.rotationInterval,
                              callIfCoordinatorAliveWithFalse(&AppCoordinator::rotateCharacter));
}

// Skips its turn while a download is pending. Failed ids are removed from a local copy only, so
// the user's favourites stay unchanged.
void AppCoordinator::rotateCharacter(bool persistSelection) {
  if (!settings().character.enabled || pendingCharacterID_) return;
  PersistentCharacterSettings c = settings().character;
  c.favoriteIDs = dropFailedCharacterIDs(c.favoriteIDs);
  const auto next = d_.characterSelector.nextFavorite(c, characterRecords_, currentCharacterID());
  if (next) showCharacter(*next, persistSelection);
}

// Decides from the current state whether the panel is hidden, moved or shown, so callers change
// the state first and then call this.
void AppCoordinator::updateCharacterPanel() {
  if (!d_.characterPanel) return;
  const TovrelSettings& s = settings();
  // Resets the flag along with the panel, so the next appearance goes through show again.
  const auto hide = [this] {
    d_.characterPanel->hide();
    isCharacterVisible_ = false;
  };
  if (!s.character.enabled || s.mode == TovrelMode::paused || !d_.observer->isRunning() ||
      !d_.observer->isFrontmost()) {
    return hide();
  }
  const std::optional<Rect> window = d_.tracker->focusedWindowFrame();
  if (!window || d_.state->isPaused() || characterSuppressedByReaction_ || !currentCharacter_) return hide();
  const std::optional<Rect> screen = bestScreenFrame(*window);
  if (!screen) return hide();
  const Rect frame = characterPanelFrame(s.character, *window, currentCharacter_->sequence.size, *screen);
  if (isCharacterVisible_) {
    // The panel hides itself for an unusable frame; then it is not visible either.
    if (!d_.characterPanel->update(s.character, frame)) isCharacterVisible_ = false;
    return;
  }
  isCharacterVisible_ = d_.characterPanel->show(currentCharacter_->sequence, s.character, frame);
}

void AppCoordinator::cancelCharacterTask() {
  cancelSlot(characterSlot_);
  // The completion of a stopped download returns before clearing this, so without the reset no
  // further artwork could be fetched.
  pendingCharacterID_.reset();
}

void AppCoordinator::handleCharacterHover(bool hovering) {
  if (!d_.characterPanel) return;
  const auto& c = settings().character;
  d_.characterPanel->animateAlpha(hovering && c.hoverFadeEnabled ? c.hoverOpacity : c.opacity);
}

// Works sample by sample: the frame is rebuilt from the stored position, shifted by the cursor's
// movement and stored again as a normalized position. With the frame at x 200 and the cursor going
// from 510 to 517, the new origin is 207. A sample without a previous location changes nothing.
void AppCoordinator::handleCharacterDrag(const PointerSample& sample) {
  const TovrelSettings& s = settings();
  if (s.character.layout != CharacterLayout::sticker) return;
  const std::optional<Rect> window = d_.tracker->focusedWindowFrame();
  if (!window || !currentCharacter_ || !sample.previousCursorLocation) return;
  // Without a matching screen the window's own frame serves as the bounds, so the drag still goes
  // on.
  const Rect screen = bestScreenFrame(*window).value_or(*window);
  const Rect frame = characterPanelFrame(s.character, *window, currentCharacter_->sequence.size, screen);
  const Point origin{frame.origin.x + sample.cursorLocation.x - sample.previousCursorLocation->x,
                     frame.origin.y + sample.cursorLocation.y - sample.previousCursorLocation->y};
  TovrelSettings moved = s;
  moved.character.normalizedPosition = normalizedCharacterPosition(origin, frame.size, *window);
  // The state follows each sample so that the next one builds on it; the store is written only
  // when the drag ends.
  d_.state->setSettings(moved);
  if (sample.phase == PointerSample::Phase::ended) {
    const auto saved = d_.store->save(settingsDocument(moved));
    if (!saved.ok()) d_.state->setCharacterError(saved.error().description());
  }
  updateCharacterPanel();
}

}  // namespace pellowynd
