// How an event becomes a reaction in the panel and how the reaction is taken down again; the
// user's actions on the reaction panel.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/coordinator/AppCoordinator.h"
#include "core/coordinator/FailureText.h"
#include "core/coordinator/ReactionPanelFrame.h"
#include "core/placement/PlacementGeometry.h"

namespace pellowynd {
namespace {

// The clock counts in its own ticks, so fractional seconds are cast to them explicitly; anything
// smaller than a tick is cut off.
Clock::Date datePlus(Clock::Date date, double seconds) {
  return date + std::chrono::duration_cast<Clock::Date::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

// Scales the configured maximum to device pixels and rounds up: 200 x 150 at a ratio of 1.25 gives
// 250 x 187.5, hence 250 x 188. A ratio that is zero, negative or not finite counts as 1. The
// bound check is written as a negated comparison so that NaN fails it too.
std::optional<Size> AppCoordinator::largestReactionPixelSize() const {
  const double ratio = d_.devicePixelRatio ? d_.devicePixelRatio() : 1.0;
  const TovrelSettings& s = settings();
  const double w = s.maximumWidth * (ratio > 0 && std::isfinite(ratio) ? ratio : 1.0);
  const double h = s.maximumHeight * (ratio > 0 && std::isfinite(ratio) ? ratio : 1.0);
  // Without a usable bound the decoder takes the image's own size.
  if (!(w >= 1) || !(h >= 1) || !std::isfinite(w) || !std::isfinite(h)) return std::nullopt;
  return Size{std::ceil(w), std::ceil(h)};
}

// Picks an asset for the event and gets its frames from the cache or the decoder;
// presentReaction() finishes the work in a later turn. The conditions checked here can change
// meanwhile, so that method checks them again.
void AppCoordinator::requestReaction(TovrelReactionEvent event) {
  if (!started_) return;
  if (!d_.observer->isRunning() || !d_.observer->isFrontmost()) return;
  if (settings().mode != TovrelMode::zavi) return;
  if (d_.state->isPaused()) return;
  // One event at most waits for the catalog job. A later event replaces it at equal or higher
  // priority, so the most recent of the most important ones survives.
  if (!syncedFilter_ && catalogSlot_.job) {
    const auto priority = [](TovrelReactionEvent e) { return ReactionEngine::policies().at(e).priority; };
    if (!reactionAwaitingCatalog_ || priority(event) >= priority(*reactionAwaitingCatalog_))
      reactionAwaitingCatalog_ = event;
    return;
  }
  const std::optional<ReactionRequest> request = d_.reactions->request(event, d_.reactions->now());
  if (!request) return;
  static const std::set<std::string> none;
  // Manual requests pass the IDs that failed since the user last asked, so a retry can move on to
  // another asset. Other events pass an empty set.
  const auto asset = d_.reactions->selectAsset(
      *request, catalog_, event == TovrelReactionEvent::manual ? failedManualReactionIDs_ : none);
  if (!asset) {
    d_.reactions->setActivePriority(std::nullopt);
    return;
  }
  // The newest request wins: the number goes up before the old job is stopped, and each result
  // carries the number it was started with. If request 7 finishes after 8 began, its result no
  // longer matches and is ignored.
  const std::int64_t generation = ++reactionSlot_.generation;
  if (reactionSlot_.job) reactionSlot_.job->request_stop();
  reactionSlot_.job.emplace();
  const std::stop_token token = reactionSlot_.job->get_token();

  // Even a cached sequence is shown in a later turn of the main queue, after the same checks.
  const std::optional<Size> largest = largestReactionPixelSize();
  if (auto cached = reactionSequences_.find(asset->fileURL, largest)) {
    d_.mainQueue->post([weak = weak_from_this(), asset = *asset, request = *request, event, generation, token,
                        sequence = std::move(*cached)]() mutable {
      if (auto self = weak.lock())
        self->presentReaction(asset, request, event, generation, token, std::move(sequence), true,
                              std::nullopt);
    });
    return;
  }
  // The decoder's callback only posts to the main queue and leaves the weak pointer unlocked until
  // then, so the coordinator is touched, and possibly released, there rather than wherever
  // decoding ends.
  d_.reactionDecoder->decode(
      asset->fileURL, largest,
      [weak = weak_from_this(), queue = d_.mainQueue, asset = *asset, request = *request, event, generation,
       token, largest](Result<AnimatedImageSequence, AnimatedImageError> result) {
        queue->post(
            [weak, asset, request, event, generation, token, largest, result = std::move(result)]() mutable {
              auto self = weak.lock();
              if (!self) return;
              if (result.ok()) {
                self->presentReaction(asset, request, event, generation, token, std::move(result).value(),
                                      false, largest);
              } else {
                self->handleReactionDecodeFailure(asset, event, generation, token, result.error());
              }
            });
      });
}

void AppCoordinator::presentReaction(const TovrelAsset& asset, const ReactionRequest& request,
                                     TovrelReactionEvent event, std::int64_t generation,
                                     std::stop_token token, AnimatedImageSequence sequence, bool fromCache,
                                     std::optional<Size> decodedFor) {
  // A superseded result must leave before the slot is cleared, otherwise it would free the slot of
  // the newer job.
  if (token.stop_requested() || reactionSlot_.generation != generation) return;
  // From here the job is the current one: whatever it decides, its slot is free afterwards.
  reactionSlot_.job.reset();
  if (!started_ || !d_.observer->isRunning() || !d_.observer->isFrontmost()) return;
  const TovrelSettings& s = settings();
  if (s.mode != TovrelMode::zavi || d_.state->isPaused()) return;
  // The catalog may have been reloaded during decoding, and an asset it no longer holds must not
  // appear.
  if (!catalog_.contains(asset)) return;

  // Stored before the interaction can refuse the presentation, so the decoding work is kept for
  // the next request. A sequence that came from the cache is not inserted again.
  if (!fromCache) reactionSequences_.insert(asset.fileURL, sequence, decodedFor);
  // The length of one pass through the frames: durations of 0.1, 0.1 and 0.3 give a minimum of 0.5
  // seconds.
  const double minimumDuration =
      std::accumulate(sequence.frameDurations.begin(), sequence.frameDurations.end(), 0.0);
  // A refusal returns before anything on screen or in current_ has changed, so whatever is showing
  // carries on.
  if (!d_.interaction->beginPresentation(s, static_cast<int>(request.priority),
                                         event == TovrelReactionEvent::idle, minimumDuration)) {
    return;
  }
  d_.state->setAttributionText(std::nullopt);
  // The sequence is moved away here; the cache insert and the duration sum must come earlier, and
  // later code reads current_->sequence.
  current_ = CurrentAsset{asset, std::move(sequence)};
  d_.state->setCurrentReactionCategory(
      request.categories.empty() ? std::nullopt : std::optional(request.categories.front()));
  const auto remaining = d_.interaction->remainingTime();
  d_.state->setReactionDeadline(remaining ? std::optional(datePlus(d_.clock->now(), *remaining))
                                          : std::nullopt);
  // updatePresentation() keeps the panel hidden while this flag is set, so an earlier dismissal
  // has to be lifted first.
  d_.state->setIsTemporarilyHidden(false);
  characterSuppressedByReaction_ =
      s.character.reactionBehavior == CharacterReactionBehavior::hideDuringReaction;
  updateCharacterPanel();
  updatePresentation(true);
  // Silent unless the panel really came on screen.
  if (d_.state->isOverlayVisible()) d_.soundPlayer->play(asset, settings());
  watchDecodingReaction(asset, event, current_->sequence);
}

// A sequence can be shown while its later frames are still decoding; this catches a failure among
// them. The callback handed to the feed holds the feed weakly, since a strong pointer stored there
// would let the feed keep itself alive.
void AppCoordinator::watchDecodingReaction(const TovrelAsset& asset, TovrelReactionEvent event,
                                           const AnimatedImageSequence& sequence) {
  if (!sequence.isDecoding()) return;
  std::weak_ptr<FrameFeed> watched = sequence.feed;
  sequence.feed->whenSettled([weak = weak_from_this(), queue = d_.mainQueue, asset, event,
                              watched](std::optional<AnimatedImageError> error) {
    if (!error) return;
    queue->post([weak, asset, event, watched, error = *error] {
      if (auto self = weak.lock()) self->handleLateDecodeFailure(asset, event, watched, error);
    });
  });
}

void AppCoordinator::handleLateDecodeFailure(const TovrelAsset& asset, TovrelReactionEvent event,
                                             const std::weak_ptr<FrameFeed>& feed, AnimatedImageError error) {
  reactionSequences_.dropFailed(asset.fileURL);
  // Only the reaction on screen reacts; one that has gone already needs nothing.
  const auto failed = feed.lock();
  // Compares the feed and not the asset: the same file may be on screen again from a newer decode,
  // which this failure does not concern.
  if (!failed || !current_ || current_->sequence.feed != failed) return;
  // As a decode that fails before its first frame, once the half-shown reaction is down.
  hideReaction(true);
  // hideReaction() has just raised the generation through cancelSlot(), so the current number is
  // passed; the one from the original request would be rejected as stale. A default stop_token
  // never reports a stop.
  handleReactionDecodeFailure(asset, event, reactionSlot_.generation, std::stop_token(), error);
}

void AppCoordinator::handleReactionDecodeFailure(const TovrelAsset& asset, TovrelReactionEvent event,
                                                 std::int64_t generation, std::stop_token token,
                                                 const AnimatedImageError& error) {
  if (token.stop_requested() || reactionSlot_.generation != generation) return;
  reactionSlot_.job.reset();
  if (!started_ || settings().mode != TovrelMode::zavi) return;
  d_.reactions->setActivePriority(std::nullopt);
  // A manual request goes on to another asset instead of reporting an error. Each failure adds its
  // ID to the excluded set first, and the chain ends when selectAsset() returns nothing.
  if (event == TovrelReactionEvent::manual) {
    failedManualReactionIDs_.insert(ReactionEngine::normalizedID(asset.id));
    requestReaction(TovrelReactionEvent::manual);
    return;
  }
  d_.state->setAttributionText(std::nullopt);
  errorStatus_ = "Unable to decode reaction: " + failureText(error);
  updateStatusText();
}

// The slot is cancelled first so that a decode under way cannot bring the reaction back. With
// clearCurrent false, current_ survives and updatePresentation() can show the same asset again, as
// the persistent mode needs after an app switch or a pause.
void AppCoordinator::hideReaction(bool clearCurrent) {
  cancelSlot(reactionSlot_);
  d_.soundPlayer->stop();
  d_.interaction->hide(DismissalReason::manual);
  d_.reactions->setActivePriority(std::nullopt);
  d_.state->setCurrentReactionCategory(std::nullopt);
  d_.state->setReactionDeadline(std::nullopt);
  d_.state->setAttributionText(std::nullopt);
  if (clearCurrent) current_.reset();
  d_.panel->hide();
  d_.state->setIsOverlayVisible(false);
  characterSuppressedByReaction_ = false;
  updateCharacterPanel();
}

// Takes the panel down after the interaction has ended by itself. Unlike hideReaction() it leaves
// the reaction slot alone: handleActivitySample() may have requested a reaction just before
// calling this, and cancelling would lose it.
void AppCoordinator::dismissIfHidden() {
  if (d_.interaction->state().isVisible()) return;
  const bool wasVisible = d_.state->isOverlayVisible();
  d_.panel->hide();
  d_.state->setIsOverlayVisible(false);
  d_.state->setCurrentReactionCategory(std::nullopt);
  d_.state->setReactionDeadline(std::nullopt);
  d_.state->setAttributionText(std::nullopt);
  current_.reset();
  d_.reactions->setActivePriority(std::nullopt);
  characterSuppressedByReaction_ = false;
  updateCharacterPanel();
  // A reaction that timed out or was dismissed by input no longer reads as visible.
  if (wasVisible) updateStatusText();
}

// An explicit request gives files that failed earlier another chance, so the excluded set is
// emptied before the manual event is raised. Outside reaction mode it steps the rotation instead.
void AppCoordinator::nextReaction() {
  d_.state->setIsTemporarilyHidden(false);
  if (settings().mode == TovrelMode::zavi) {
    failedManualReactionIDs_.clear();
    hideReaction(true);
    requestReaction(TovrelReactionEvent::manual);
  } else {
    advanceRotation();
  }
}

// The flag is set after the panel is down and keeps updatePresentation() from showing it again;
// the final call then refreshes the character panel and the status line.
void AppCoordinator::dismissTemporarily() {
  hideReaction(true);
  d_.state->setIsTemporarilyHidden(true);
  updatePresentation(false);
}

void AppCoordinator::handlePanelHover(bool hovering) {
  d_.interaction->updateHover(hovering);
  const TovrelSettings& s = settings();
  // Outside reaction mode no reaction sets the interaction's target, so it would be the last
  // reaction's; the persistent asset fades by the settings in force.
  const double target = s.mode == TovrelMode::zavi
                            ? d_.interaction->targetAlpha()
                            : (hovering && s.hoverFadeEnabled ? s.hoverOpacity : s.opacity);
  d_.panel->animateAlpha(target);
}

// Every sample moves the panel by the cursor's step since the previous one, starting from the
// frame the current settings give. With the frame at x 100 and the cursor going from 340 to 352,
// the new origin is 112. A first sample has no previous location and adds no offset.
void AppCoordinator::handlePanelDrag(const PointerSample& sample) {
  const TovrelSettings& s = settings();
  if (!s.dragEnabled) return;
  const std::optional<Rect> window = d_.tracker->focusedWindowFrame();
  if (!window || !current_) return;
  const std::optional<Rect> screen = bestScreenFrame(*window);
  if (!screen) return;
  const Rect base = reactionPanelFrame(s, *window, *screen, current_->sequence.size);
  Point origin = base.origin;
  if (sample.previousCursorLocation) {
    origin.x += sample.cursorLocation.x - sample.previousCursorLocation->x;
    origin.y += sample.cursorLocation.y - sample.previousCursorLocation->y;
  }
  TovrelSettings moved = s;
  moved.customPosition = normalizedPosition(origin, base.size, *window);
  // Each step is published so that the next sample builds on it, but only the end of the drag
  // writes to disk. A failed write leaves the panel where it was dropped and reports the error.
  d_.state->setSettings(moved);
  if (sample.phase == PointerSample::Phase::ended) {
    const auto saved = writeSettings(moved);
    if (!saved.ok()) errorStatus_ = "Unable to save position: " + saved.error().description();
  }
  updatePresentation(false);
}

void AppCoordinator::handlePanelClick() {
  if (!current_) return;
  // Extending comes before remainingTime() is read, so the published deadline includes the extra
  // time. An asset without attribution is named by its ID, such as "ZAVI asset 42".
  d_.interaction->extendForClick();
  const TovrelAsset& asset = current_->asset;
  d_.state->setAttributionText(asset.attribution ? *asset.attribution : "ZAVI asset " + asset.id);
  const auto remaining = d_.interaction->remainingTime();
  d_.state->setReactionDeadline(remaining ? std::optional(datePlus(d_.clock->now(), *remaining))
                                          : std::nullopt);
  updateStatusText();
}

}  // namespace pellowynd
