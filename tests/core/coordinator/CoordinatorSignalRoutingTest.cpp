// Following the supported app, which signal sources run, what their results ask for, pause.
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "CoordinatorHarness.h"

namespace pellowynd::testing {
namespace {

using App = TovrelDesktopApplication;

// Each row stores its settings, starts a new harness and then announces one app state, so a row
// depends on nothing left by the row before. The two Codex rows that differ only in frontmost show
// the rule for reaction mode: task observation and input need the app in front, goal polling goes
// on in the background.
TEST(CoordinatorSignals, WhichSourcesRunForModeAndFrontmostApp) {
  struct Case {
    const char* name;
    TovrelMode mode;
    std::optional<App> app;
    bool frontmost;
    bool goalsEnabled;
    // Expected states, in the order the assertions below read them. The goals flag serves twice:
    // it is compared with the polling state and with the availability shown in the app state.
    bool rotation, input, task, goals;
    const char* taskText;
    const char* goalText;
  };
  const Case cases[] = {
      {"persistent", TovrelMode::persistent, App::codex, true, true, true, false, false, false,
       "Task reactions inactive", "Goal reactions inactive"},
      {"reaction mode, Codex", TovrelMode::zavi, App::codex, true, true, false, true, true, true,
       "Task reactions available", "Goal reactions available"},
      {"reaction mode, Codex, goals off", TovrelMode::zavi, App::codex, true, false, false, true, true, false,
       "Task reactions available", "Goal reactions disabled"},
      {"reaction mode, Codex in the background", TovrelMode::zavi, App::codex, false, true, false, false,
       false, true, "Task reactions inactive", "Goal reactions available"},
      {"reaction mode, Claude", TovrelMode::zavi, App::claude, true, true, false, true, false, false,
       "Claude task reactions unavailable (no supported local lifecycle signal)",
       "Claude goal reactions unavailable (no supported local goal signal)"},
      // Running, but no supported app active: the goal text does not blame Claude.
      {"reaction mode, no app active", TovrelMode::zavi, std::nullopt, false, true, false, false, false,
       false, "Task reactions inactive", "Goal reactions inactive"},
      {"paused mode", TovrelMode::paused, App::codex, true, true, false, false, false, false,
       "Task reactions inactive", "Goal reactions inactive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinatorHarness h;
    // The settings go into the store before start(), so they are already there when the
    // coordinator starts.
    h.store->stored.mode = c.mode;
    h.store->stored.goalReactionsEnabled = c.goalsEnabled;
    h.start();
    h.tracker->frame = CoordinatorHarness::kWindow;
    h.observer->running = true;
    h.observer->frontmost = c.frontmost;
    h.observer->pid = 7;
    h.observer->application = c.app;
    // Setting the observer's fields announces nothing by itself. This call does, so it has to come
    // after the last field is set, or the coordinator would act on a half-filled state.
    h.observer->changed();
    EXPECT_EQ(h.timer->isScheduled(), c.rotation);
    EXPECT_EQ(h.interactionEvents->isStarted(), c.input);
    EXPECT_EQ(h.taskActivity->isRunning(), c.task);
    // The source and the coordinator are asked separately, because the coordinator's answer must
    // agree with what the source really does.
    EXPECT_EQ(h.coordinator->isTaskActivityRunning(), c.task);
    EXPECT_EQ(h.goals->isPolling(), c.goals);
    EXPECT_EQ(h.state->goalStatusAvailable(), c.goals);
    EXPECT_EQ(h.state->taskReactionStatusText(), c.taskText);
    EXPECT_EQ(h.state->goalStatusText(), c.goalText);
  }
}

// Calls startSignalObservers() directly in three states that forbid starting. Whatever ran before
// must still be stopped, once, and no source may be started after that.
TEST(CoordinatorSignals, NothingStartsWhilePausedStoppedOrWithoutARunningApp) {
  struct Case {
    const char* name;
    // Runs after the observer has been set to a running, frontmost Codex, so a case only has to
    // spoil the one condition it is about.
    std::function<void(CoordinatorHarness&)> arrange;
  };
  const Case cases[] = {
      {"not started", [](CoordinatorHarness& h) { h.make(); }},
      {"user paused",
       [](CoordinatorHarness& h) {
         h.start();
         h.state->setIsPaused(true);
       }},
      {"no app running",
       [](CoordinatorHarness& h) {
         h.start();
         // The flag changes without a changed() call, so startSignalObservers() has to read the
         // present state itself and cannot rely on an earlier notification.
         h.observer->running = false;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinatorHarness h;
    h.observer->running = true;
    h.observer->frontmost = true;
    h.observer->application = App::codex;
    c.arrange(h);
    // Two of the cases call start(), which may log calls of its own. Clearing here leaves only
    // what the direct call below does.
    h.log->clear();
    h.coordinator->startSignalObservers();
    // Only the stop phase ran.
    EXPECT_EQ(h.calls("timer.cancel").size(), 1u);
    EXPECT_EQ(h.calls("interactionEvents.stop").size(), 1u);
    // The baseline call is listed with the starts: it is not enough that polling stays off, the
    // goal baseline must not be reset either.
    for (const char* start : {"timer.schedule", "goals.resetBaseline", "goals.start", "taskActivity.start",
                              "interactionEvents.start"}) {
      EXPECT_TRUE(h.calls(start).empty()) << start;
    }
    EXPECT_FALSE(h.interactionEvents->isStarted());
    EXPECT_FALSE(h.taskActivity->isRunning());
  }
}

TEST(CoordinatorSignals, LaunchActivationAndProcessChanges) {
  CoordinatorHarness h;
  // With a single asset in the cache the selection cannot vary, so the launch and the activation
  // reaction both have something to show.
  h.zaviSync->cached = std::vector<TovrelAsset>{zaviAsset("hello", {"welcoming"})};
  h.start();
  h.tracker->frame = CoordinatorHarness::kWindow;

  // A first launch of Claude asks for the launch reaction, not the activation one.
  h.observer->show(App::claude, 11);
  EXPECT_EQ(h.engine->activePriority(), ReactionPriority::lifecycle);
  EXPECT_EQ(h.tracker->trackedPID, 11);
  EXPECT_EQ(h.state->activeDesktopApplication(), App::claude);
  // Finishing the decode and hiding the reaction leaves nothing pending, so the count of one after
  // the switch belongs to the Codex request alone.
  h.completeDecodes();
  h.coordinator->hideReaction(true);

  // Switching to Codex while an app stays frontmost asks for the activation reaction.
  h.observer->show(App::codex, 12);
  // A request may still wait in the queue or may already have reached the decoder. Adding the two
  // counts it once in either place: 1 + 0 or 0 + 1.
  EXPECT_EQ(h.reactionDecoder->pendingDecodes() + h.queue->pendingJobs(), 1u);
  // The whole list is compared, so order matters: tracking of process 11 ends before tracking of
  // 12 begins, and no extra start or stop slips in.
  EXPECT_EQ(h.calls("tracker."),
            (std::vector<std::string>{"tracker.start(11)", "tracker.stop", "tracker.start(12)"}));
  h.completeDecodes();
  EXPECT_TRUE(h.panel->visible);

  // The app quits: the reaction goes, the tracker stops.
  h.observer->show(std::nullopt);
  EXPECT_FALSE(h.panel->visible);
  EXPECT_EQ(h.tracker->trackedPID, std::nullopt);
  EXPECT_EQ(h.coordinator->trackedPID(), std::nullopt);
  EXPECT_EQ(h.state->activeDesktopApplication(), std::nullopt);
}

// Follows one harness through good results, failed polls, a failed baseline and loss of focus. The
// steps build on each other, so pending decodes are completed before the next count is taken.
TEST(CoordinatorSignals, TaskResultsAreTakenOnlyWhileTheyMayReact) {
  CoordinatorHarness h;
  h.startedWithCodex({zaviAsset("a"), zaviAsset("b")});
  using Event = CodexTaskActivityEvent;
  h.taskActivity->deliver(std::vector<Event>{Event::chatCreated("t"), Event::promptSubmitted("t", "1")});
  // Both asked; the second, of higher priority, replaced the first job.
  EXPECT_EQ(h.reactionDecoder->pendingDecodes(), 2u);
  // Two decodes are pending but only one reaction is active: the replaced job's decode stays with
  // the decoder, while the engine already holds the priority of the later request.
  EXPECT_EQ(h.engine->activePriority(), ReactionPriority::goalProgress);
  h.completeDecodes();

  // A failed poll (the database locked, removed or replaced) is reported, but the observer keeps
  // its place and polling: the turn that completes meanwhile still reacts, and a few seconds
  // without failures make the status available again.
  const CodexTaskActivityResult failed(
      fail(CodexTaskActivityFailure(std::make_error_code(std::errc::io_error))));
  h.taskActivity->deliver(failed);
  EXPECT_EQ(h.state->taskReactionStatusText(), "Task reactions unavailable");
  EXPECT_TRUE(h.taskActivity->isRunning());
  // Each failure starts the wait again. With an interval R, the failures come at 0 and R - 0.5. At
  // R + 0.5 the first wait would be over, but only 1 has passed since the second, so the status
  // stays unavailable until a full R has gone by without a failure.
  h.queue->advance(AppCoordinator::kObservationRetryInterval - 0.5);
  h.taskActivity->deliver(failed);
  h.queue->advance(1);
  EXPECT_EQ(h.state->taskReactionStatusText(), "Task reactions unavailable") << "it still fails";
  h.queue->advance(AppCoordinator::kObservationRetryInterval);
  EXPECT_EQ(h.state->taskReactionStatusText(), "Task reactions available");
  h.taskActivity->deliver(failed);
  h.taskActivity->deliver(std::vector<Event>{Event::responseCompleted("t", "1")});
  EXPECT_EQ(h.reactionDecoder->pendingDecodes(), 1u) << "the turn completed after the fault reacts";
  // The queue has not been advanced since the last failure, so here it is the good result itself
  // that makes the status available, without the wait.
  EXPECT_EQ(h.state->taskReactionStatusText(), "Task reactions available");
  h.completeDecodes();

  // A baseline that fails at once (the database locked as Codex comes to the front) is reported
  // the same way, and tried again every few seconds until it works; each retry resumes from the
  // failed start, so that what Codex writes meanwhile is still read.
  h.taskActivity->baselineFailure =
      CodexTaskActivityFailure(CodexTaskActivityObserverError::invalidMetadata());
  h.coordinator->startSignalObservers();
  EXPECT_FALSE(h.coordinator->isTaskActivityRunning());
  EXPECT_EQ(h.state->taskReactionStatusText(), "Task reactions unavailable");
  // Copies the call list on each use, so the number is the one at the moment of asking and both
  // iterators belong to the same vector.
  const auto count = [&h](const char* call) {
    const auto calls = h.taskActivity->calls();
    return std::count(calls.begin(), calls.end(), call);
  };
  // Adds both ways of starting, for the last step, where neither a fresh start nor a resume may
  // happen.
  const auto starts = [&] { return count("start") + count("resume"); };
  const auto before = count("resume");
  const auto freshStarts = count("start");
  // Retries fall due at one, two and three intervals. The extra 0.1 carries the queue safely past
  // the third without reaching the fourth, hence exactly 3 resumes.
  h.queue->advance(AppCoordinator::kObservationRetryInterval * 3 + 0.1);
  EXPECT_EQ(count("resume") - before, 3);
  EXPECT_EQ(count("start"), freshStarts);
  h.taskActivity->baselineFailure.reset();
  // The total is now four intervals and 0.1, so the fourth retry has run, and it is the first to
  // find the baseline working.
  h.queue->advance(AppCoordinator::kObservationRetryInterval);
  EXPECT_TRUE(h.coordinator->isTaskActivityRunning());
  EXPECT_EQ(h.state->taskReactionStatusText(), "Task reactions available");

  // Codex no longer frontmost: nothing is retried; its return restarts observation as before.
  h.taskActivity->baselineFailure =
      CodexTaskActivityFailure(CodexTaskActivityObserverError::invalidMetadata());
  h.coordinator->startSignalObservers();
  // The failed start above has left a retry due, and no changed() call follows. The retry has to
  // notice by itself that Codex is no longer in front.
  h.observer->frontmost = false;
  const auto idle = starts();
  h.queue->advance(AppCoordinator::kObservationRetryInterval * 2);
  EXPECT_EQ(starts(), idle);
}

// Hands results straight to the coordinator's handler, as when a result was already on its way
// while the state changed. Neither a failure nor a completed turn may have an effect.
TEST(CoordinatorSignals, AResultArrivingWhilePausedOrInTheBackgroundIsIgnored) {
  for (const bool paused : {true, false}) {
    SCOPED_TRACE(paused ? "paused" : "background");
    CoordinatorHarness h;
    h.startedWithCodex({zaviAsset("a")});
    // Neither branch goes through pause() or changed(), so the handler must check the current
    // state on its own.
    if (paused) {
      h.state->setIsPaused(true);
    } else {
      h.observer->frontmost = false;
    }
    h.coordinator->handleTaskActivityResult(
        CodexTaskActivityResult(fail(CodexTaskActivityFailure(std::make_error_code(std::errc::io_error)))));
    h.coordinator->handleTaskActivityResult(
        std::vector<CodexTaskActivityEvent>{CodexTaskActivityEvent::responseCompleted("t", "1")});
    EXPECT_EQ(h.reactionDecoder->pendingDecodes(), 0u);
    // The failure was delivered first. Had it been taken, the text would read unavailable, so this
    // shows that errors are ignored as well as events.
    EXPECT_EQ(h.state->taskReactionStatusText(), "Task reactions available");
  }
}

TEST(CoordinatorSignals, GoalResultsReactByNewStatusAndReportTheDatabase) {
  CoordinatorHarness h;
  // The two assets carry different tags, so the file that gets decoded later tells which kind of
  // reaction was asked for.
  h.startedWithCodex({zaviAsset("a", {"celebration"}), zaviAsset("b", {"motivation"})});
  ASSERT_TRUE(h.goals->isPolling());

  h.goals->deliver(GoalPollResult(fail(GoalStatusObserverError::sqlite(14, "unable to open database file"))));
  EXPECT_FALSE(h.state->goalStatusAvailable());
  EXPECT_TRUE(h.state->goalStatusText().starts_with("Goal database unavailable: "))
      << h.state->goalStatusText();
  // A database removed or replaced is read again a few seconds later, from what was known
  // before the failure.
  EXPECT_FALSE(h.goals->isPolling());
  h.queue->advance(AppCoordinator::kObservationRetryInterval + 0.1);
  EXPECT_TRUE(h.goals->isPolling());
  // Guards the index below: size() is unsigned, so with fewer than two calls the subtraction would
  // wrap round to a huge index.
  ASSERT_GE(h.goals->calls().size(), 2u);
  EXPECT_EQ(h.goals->calls()[h.goals->calls().size() - 2], "resumeBaseline");
  EXPECT_EQ(h.state->goalStatusText(), "Goal reactions available");

  // Only the update time moved: no reaction.
  const GoalSnapshot running{"thread", "goal", GoalStatus::active, 1, 2};
  // A transition pairs the new snapshot with the status before it. Here both are active, so there
  // is nothing to react to, though the result still counts as a good poll.
  h.goals->deliver(std::vector<GoalTransition>{{running, GoalStatus::active}});
  EXPECT_TRUE(h.state->goalStatusAvailable());
  EXPECT_EQ(h.state->goalStatusText(), "Goal reactions available");
  EXPECT_EQ(h.reactionDecoder->pendingDecodes(), 0u);

  // Copied from the running snapshot so that the status is the only difference: same thread, same
  // goal, now active to complete.
  GoalSnapshot done = running;
  done.status = GoalStatus::complete;
  h.goals->deliver(std::vector<GoalTransition>{{done, GoalStatus::active}});
  ASSERT_EQ(h.reactionDecoder->pendingDecodes(), 1u);
  // Asset a has the celebration tag and b the motivation tag, so this file shows that completion
  // picked the celebration.
  EXPECT_EQ(h.reactionDecoder->oldest().file, zaviAsset("a").fileURL);
  EXPECT_EQ(h.engine->activePriority(), ReactionPriority::goalResult);
}

TEST(CoordinatorSignals, AGoalBaselineFailureStopsGoalPolling) {
  CoordinatorHarness h;
  // Set before the harness starts Codex, because the first baseline is taken during that call.
  h.goals->baselineResult = fail(GoalStatusObserverError::missingFileIdentity());
  h.startedWithCodex({});
  EXPECT_FALSE(h.goals->isPolling());
  EXPECT_FALSE(h.state->goalStatusAvailable());
  EXPECT_EQ(h.state->goalStatusText(),
            "Goal database unavailable: " + description(GoalStatusObserverError::missingFileIdentity()));
  // The database appears: goal observation starts by itself while Codex stays frontmost.
  h.queue->advance(AppCoordinator::kObservationRetryInterval + 0.1);
  // The first retry has run by now and failed too, since the baseline result is still the error. A
  // failed retry must leave another one due.
  EXPECT_FALSE(h.goals->isPolling());
  h.goals->baselineResult = Unit{};
  h.queue->advance(AppCoordinator::kObservationRetryInterval);
  EXPECT_TRUE(h.goals->isPolling());
  // Two retries have come due, at one interval and at two, the first failing and the second
  // succeeding. That is why at least two resumes are expected.
  const auto calls = h.goals->calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "resetBaseline"), 0) << "a retry resumes";
  EXPECT_GE(std::count(calls.begin(), calls.end(), "resumeBaseline"), 2);
  EXPECT_TRUE(h.state->goalStatusAvailable());
}

TEST(CoordinatorSignals, InputIdleAndTicks) {
  CoordinatorHarness h;
  // One asset is tagged for the idle reaction and one for the return, so the asset id alone tells
  // which of them is showing.
  h.startedWithCodex({zaviAsset("bored", {"bored"}), zaviAsset("hi", {"acknowledgement"})});
  EXPECT_EQ(h.interactionEvents->threshold, 300);
  h.interactionEvents->idle();
  h.completeDecodes();
  // An ASSERT, because the next line dereferences current() and there is no point in going on if
  // nothing was shown.
  ASSERT_TRUE(h.panel->visible);
  EXPECT_EQ(h.coordinator->current()->asset.id, "bored");
  // The first input after the idle report ends the idle reaction, even in its protected time,
  // and asks for the resumed-activity reaction.
  h.interactionEvents->activity(
      {ActivitySample::EventType::activityResumed, h.clock->uptime(), std::nullopt});
  // The panel is already hidden while the next decode is still pending: ending the idle reaction
  // does not wait for its successor to be ready.
  EXPECT_FALSE(h.panel->visible);
  EXPECT_EQ(h.reactionDecoder->pendingDecodes(), 1u);
  h.completeDecodes();
  EXPECT_EQ(h.coordinator->current()->asset.id, "hi");
}

TEST(CoordinatorSignals, PauseStopsEverySourceAndKeepsOnlyThePersistentAsset) {
  for (const TovrelMode mode : {TovrelMode::zavi, TovrelMode::persistent}) {
    SCOPED_TRACE(storedText(mode));
    CoordinatorHarness h;
    h.store->stored.mode = mode;
    h.startedWithCodex({zaviAsset("a")});
    // The two modes get an asset on screen in different ways: a requested reaction in one, a
    // rotation step in the other. Pause needs something visible to hide.
    if (mode == TovrelMode::zavi) {
      h.coordinator->requestReaction(TovrelReactionEvent::manual);
      h.completeDecodes();
    } else {
      h.coordinator->advanceRotation();
      h.settleDecodes();
    }
    // Gives pause() a running sync to stop. Without it the two sync checks below would prove
    // nothing.
    h.coordinator->startZAVISync(true);
    ASSERT_TRUE(h.panel->visible);
    // Cleared right before pause(), so the missing timer.cancel is judged on pause() alone and not
    // on the calls made while starting.
    h.log->clear();
    h.coordinator->pause();
    EXPECT_TRUE(h.state->isPaused());
    EXPECT_FALSE(h.panel->visible);
    // A reaction is dropped for good, while the persistent asset stays current although its panel
    // is hidden. This is what lets the resume below show it again.
    EXPECT_EQ(h.coordinator->current().has_value(), mode == TovrelMode::persistent);
    EXPECT_FALSE(h.state->isSyncingZAVI());
    EXPECT_TRUE(h.zaviSync->stopRequested());
    EXPECT_FALSE(h.goals->isPolling());
    EXPECT_FALSE(h.taskActivity->isRunning());
    EXPECT_FALSE(h.interactionEvents->isStarted());
    EXPECT_EQ(h.interaction->state(), InteractionState::hidden(DismissalReason::paused));
    EXPECT_TRUE(h.calls("timer.cancel").empty()) << "the asset rotation keeps running until resumed";

    // The management window's resume.
    h.state->setIsPaused(false);
    h.coordinator->startSignalObservers();
    h.coordinator->updatePresentation(false);
    EXPECT_EQ(h.panel->visible, mode == TovrelMode::persistent);
  }
}

TEST(CoordinatorSignals, FocusLossKeepsThePersistentAssetForTheReturn) {
  CoordinatorHarness h;
  // Two assets, so that an unwanted rotation on the way out or back would show up as b.
  h.startedPersistentWithCodex({zaviAsset("a"), zaviAsset("b")});
  ASSERT_TRUE(h.panel->visible);
  h.observer->frontmost = false;
  h.observer->changed();
  EXPECT_FALSE(h.panel->visible);
  EXPECT_EQ(h.coordinator->current()->asset.id, "a");
  h.observer->frontmost = true;
  h.observer->changed();
  EXPECT_TRUE(h.panel->visible);
  EXPECT_EQ(h.panel->shownAsset->id, "a");
}

TEST(CoordinatorSignals, ThePersistentAssetShowsAtOnceWhenTheAppComesBackOrTheUserResumes) {
  CoordinatorHarness h;
  h.startedPersistentWithCodex({zaviAsset("a"), zaviAsset("b")});
  ASSERT_TRUE(h.panel->visible);
  ASSERT_TRUE(h.timer->isScheduled());

  // Codex quits and starts again: the asset is back without a rotation tick.
  h.observer->show(std::nullopt);
  EXPECT_FALSE(h.panel->visible);
  EXPECT_FALSE(h.timer->isScheduled());
  h.observer->show(TovrelDesktopApplication::codex, 5151);
  EXPECT_TRUE(h.panel->visible) << "nothing shown until the next tick";
  // Still the first asset: quitting and returning must not count as a rotation step.
  EXPECT_EQ(h.panel->shownAsset->id, "a");
  EXPECT_TRUE(h.timer->isScheduled());

  // A double click hides it; pausing and "Resume" bring an asset back at once.
  h.panel->onDismiss();
  EXPECT_FALSE(h.panel->visible);
  h.coordinator->pause();
  h.state->setIsPaused(false);
  // Resuming after a dismissal means clearing two flags, paused and temporarily hidden, before the
  // sources and the panel are updated.
  h.state->setIsTemporarilyHidden(false);
  h.coordinator->startSignalObservers();
  h.coordinator->updatePresentation(false);
  EXPECT_TRUE(h.panel->visible) << "nothing shown until the next tick";
  // Only the presence of an asset is checked, not which one, since after a dismissal the test
  // leaves the choice open.
  EXPECT_TRUE(h.coordinator->current().has_value());
}

}  // namespace
}  // namespace pellowynd::testing
