#include "app/AppLifecycleController.h"

#include <QCoreApplication>
#include <QThread>
#include <cassert>

namespace pellowynd {
namespace {

[[maybe_unused]] bool onMainThread() {
  return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

AppLifecycleController::AppLifecycleController() {
  assert(onMainThread());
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
