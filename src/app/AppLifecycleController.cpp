/*
 * Two flags make sure that the start and stop callbacks each run at most once, and stop only after
 * start, whether the end comes from the event loop or from exit().
 */
#include "app/AppLifecycleController.h"

#include <QCoreApplication>
#include <QThread>
#include <cassert>
#include <cstdlib>

namespace pellowynd {
namespace {

[[maybe_unused]] bool onMainThread() {
  return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

AppLifecycleController* stoppedAtExit = nullptr;

void stopAtExit() {
  if (stoppedAtExit) stoppedAtExit->applicationWillTerminate();
}

}  // namespace

AppLifecycleController::AppLifecycleController() {
  assert(onMainThread());
}

AppLifecycleController::~AppLifecycleController() {
  if (stoppedAtExit == this) stoppedAtExit = nullptr;
}

void AppLifecycleController::stopAlsoAtExit() {
  // The static makes the registration happen once per process, however many controllers ask; later
  // calls only change the pointer the handler reads.
  static const bool registered = std::atexit(stopAtExit) == 0;
  static_cast<void>(registered);
  stoppedAtExit = this;
}

void AppLifecycleController::applicationDidFinishLaunching() {
  assert(onMainThread());
  if (launched_ || terminated_) return;
  launched_ = true;
  if (start) start();
}

void AppLifecycleController::applicationWillTerminate() {
  assert(onMainThread());
  if (terminated_) return;
  terminated_ = true;
  if (launched_ && stop) stop();
}

}  // namespace pellowynd
