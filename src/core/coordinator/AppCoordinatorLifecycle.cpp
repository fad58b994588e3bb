// Making the coordinator, its weak forwarders and job slots, start and stop.
#include "core/coordinator/AppCoordinator.h"

namespace pellowynd {

// Callbacks depend on weak_from_this(), which is empty unless a shared_ptr owns the object, and
// still empty inside the constructor. That is why construction goes through here and the callbacks
// are wired in start().
std::shared_ptr<AppCoordinator> AppCoordinator::create(Dependencies dependencies) {
  return std::shared_ptr<AppCoordinator>(new AppCoordinator(std::move(dependencies)));
}

// reactionSequences_ reads d_, so d_ must stay declared ahead of it in the class: members are
// initialised in declaration order.
AppCoordinator::AppCoordinator(Dependencies dependencies)
    : d_(std::move(dependencies)), reactionSequences_(d_.reactionCacheBytes) {}

AppCoordinator::~AppCoordinator() {
  // A waiting save has to be written here, because the timer's callback holds only a weak pointer,
  // which no longer locks during destruction.
  flushCoalescedSave();
}

const TovrelSettings& AppCoordinator::settings() const {
  return d_.state->settings();
}

std::function<void()> AppCoordinator::callIfCoordinatorAlive(void (AppCoordinator::*method)()) {
  return [weak = weak_from_this(), method] {
    if (auto self = weak.lock()) ((*self).*method)();
  };
}

std::function<void()> AppCoordinator::callIfCoordinatorAliveWithFalse(void (AppCoordinator::*method)(bool)) {
  return [weak = weak_from_this(), method] {
    if (auto self = weak.lock()) ((*self).*method)(false);
  };
}

// Stopping is only a request, so a finished job may still have a result queued. Raising the
// generation makes that result stale: one posted under generation 4 is dropped once the slot is at
// 5.
void AppCoordinator::cancelSlot(JobSlot& slot) {
  ++slot.generation;
  if (slot.job) slot.job->request_stop();
  slot.job.reset();
}

void AppCoordinator::start() {
  if (started_) return;
  started_ = true;
  d_.state->setSettings(d_.store->load());

  d_.state->setZaviSyncPhase(std::string("Loading cache"));
  reloadCatalog();
  d_.state->setZaviLastSuccess(d_.zaviSync ? d_.zaviSync->lastSuccessfulSync() : std::nullopt);
  d_.state->setZaviSyncPhase(std::nullopt);

  current_.reset();
  cancelRotationSearch();
  if (settings().mode == TovrelMode::persistent) showNextAsset(std::nullopt);

  d_.panel->onNext = callIfCoordinatorAlive(&AppCoordinator::nextReaction);
  d_.panel->onDismiss = callIfCoordinatorAlive(&AppCoordinator::dismissTemporarily);
  d_.panel->onHoverChanged = callIfCoordinatorAlive(&AppCoordinator::handlePanelHover);
  d_.panel->onDrag = callIfCoordinatorAlive<const PointerSample&>(&AppCoordinator::handlePanelDrag);
  d_.panel->onClick = [weak = weak_from_this()](const PointerSample&) {
    if (auto self = weak.lock()) self->handlePanelClick();
  };
  d_.panel->installPanelView();

  if (d_.characterPanel) {
    d_.characterPanel->onHoverChanged = callIfCoordinatorAlive(&AppCoordinator::handleCharacterHover);
    d_.characterPanel->onDrag =
        callIfCoordinatorAlive<const PointerSample&>(&AppCoordinator::handleCharacterDrag);
    d_.characterPanel->installInteractionView();
  }
  if (settings().character.enabled) loadCharacterRecords();

  // The direct call below handles an app that was already running: wasRunning_ is still false, so
  // it counts as just launched. started_ must be true by then, or the call returns at once.
  d_.observer->start(callIfCoordinatorAlive(&AppCoordinator::applicationStateChanged));
  applicationStateChanged();
  // Comes before updatePresentation(), which rebuilds the status line, so that a refused
  // registration shows up there.
  syncLaunchAtLogin();
  updatePresentation(false);
  if (runsAutomaticSync()) startZAVISync(false);
  startRefreshScheduler();
}

void AppCoordinator::stop() {
  // The last committed value reaches the disk even when a slider moved just before quitting.
  flushCoalescedSave();
  if (!started_) return;
  started_ = false;
  if (d_.refreshScheduler) d_.refreshScheduler->cancel();
  hideReaction(true);
  cancelSync();
  cancelSlot(catalogSlot_);
  reactionAwaitingCatalog_.reset();
  cancelCharacterTask();
  cancelRotation();
  cancelRotationSearch();
  if (d_.characterTimer) d_.characterTimer->cancel();
  if (d_.goals) d_.goals->stop();
  stopTaskActivity();
  if (d_.interactionEvents) d_.interactionEvents->stop();
  d_.observer->stop();
  d_.tracker->stop();
  // Forgetting the process and the three previous states lets a later start() attach the tracker
  // again and treat a running app as newly launched.
  trackedPID_.reset();
  d_.panel->hide();
  if (d_.characterPanel) d_.characterPanel->hide();
  isCharacterVisible_ = false;
  d_.state->setIsOverlayVisible(false);
  wasRunning_ = false;
  wasFrontmost_ = false;
  wasActiveApplication_.reset();
}

}  // namespace pellowynd
