#include "interface/NextReactionAction.h"

#include "platform/x11/X11SupportedAppWindows.h"

namespace pellowynd {
namespace {

const char* const noWindowCaption = "Open Codex or Claude to play a reaction beside it.";
const char* const waitingCaption = "Bringing %1 to the front…";
const char* const notFrontCaption = "%1 did not come to the front; no reaction was requested.";

QString appName(TovrelDesktopApplication application) {
  return application == TovrelDesktopApplication::codex ? QStringLiteral("Codex") : QStringLiteral("Claude");
}

}  // namespace

namespace {

// In a Wayland session the supported apps' windows may be native ones the X server never lists;
// there the windows are not looked for and the button asks for the reaction directly.
bool onWaylandSession() {
  return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

NextReactionAction::NextReactionAction(QObject* parent)
    : QObject(parent), windows_(onWaylandSession() ? nullptr : X11SupportedAppWindows::create()) {
  recheck_.setInterval(recheckMilliseconds);
  connect(&recheck_, &QTimer::timeout, this, &NextReactionAction::refresh);
  poll_.setInterval(100);
  connect(&poll_, &QTimer::timeout, this, &NextReactionAction::checkFrontmost);
  giveUp_.setSingleShot(true);
  giveUp_.setInterval(frontmostWaitMilliseconds);
  connect(&giveUp_, &QTimer::timeout, this, [this] {
    if (!awaited_) return;
    const QString name = appName(awaited_->application);
    awaited_.reset();
    poll_.stop();
    refresh();
    setAvailability(available_, QString::fromUtf8(notFrontCaption).arg(name));
  });
  recheck_.start();
}

NextReactionAction::~NextReactionAction() = default;

void NextReactionAction::setBridge(QObject* bridge) {
  auto* typed = qobject_cast<AppStateBridge*>(bridge);
  if (typed == bridge_) return;
  bridge_ = typed;
  subscription_.reset();
  if (bridge_) subscription_ = bridge_->state().subscribe([this](AppStateField field) { stateChanged(field); });
  emit bridgeChanged();
  refresh();
}

void NextReactionAction::setWindows(std::unique_ptr<SupportedAppWindows> windows) {
  windows_ = std::move(windows);
  refresh();
}

bool NextReactionAction::inReactionMode() const {
  return bridge_ && bridge_->state().settings().mode == TovrelMode::zavi;
}

void NextReactionAction::setAvailability(bool available, QString caption) {
  if (available == available_ && caption == caption_) return;
  available_ = available;
  caption_ = std::move(caption);
  emit availabilityChanged();
}

void NextReactionAction::refresh() {
  if (awaited_) return;  // the caption says what is awaited
  // Outside reaction mode the rotation needs no app in front.
  if (!windows_ || !inReactionMode()) {
    setAvailability(true, {});
    return;
  }
  // A supported app that the application state has in front is there to react beside, even
  // where its window is not one the X server lists (a native Wayland window).
  const bool open = windows_->topmost().has_value() || (bridge_ && bridge_->state().activeDesktopApplication());
  setAvailability(open, open ? QString() : QString::fromUtf8(noWindowCaption));
}

void NextReactionAction::trigger() {
  if (!bridge_ || awaited_) return;
  if (!windows_ || !inReactionMode()) {
    bridge_->nextReaction();
    return;
  }
  const auto window = windows_->topmost();
  if (!window && bridge_->state().activeDesktopApplication()) {
    bridge_->nextReaction();
    return;
  }
  if (!window || !windows_->activate(*window)) {
    refresh();
    return;
  }
  awaited_ = window;
  giveUp_.start();
  poll_.start();
  setAvailability(false, QString::fromUtf8(waitingCaption).arg(appName(window->application)));
  checkFrontmost();
}

// The reaction is asked for once the desktop has the app's window active and the application
// state has seen that app come to the front: the reaction plays beside the frontmost app.
void NextReactionAction::checkFrontmost() {
  if (!awaited_ || !bridge_) return;
  if (windows_ && windows_->isActive(*awaited_) &&
      bridge_->state().activeDesktopApplication() == awaited_->application)
    finishWaiting();
}

void NextReactionAction::stateChanged(AppStateField field) {
  if (field != AppStateField::settings && field != AppStateField::activeDesktopApplication) return;
  if (awaited_) {
    checkFrontmost();
    return;
  }
  refresh();
}

void NextReactionAction::finishWaiting() {
  awaited_.reset();
  giveUp_.stop();
  poll_.stop();
  refresh();
  if (bridge_) bridge_->nextReaction();
}

}  // namespace pellowynd
