/*
 * Keeps a picture of the session's windows and turns each incoming report into the differences
 * from it. reportFocus() and reportWindows() pass windows through store(), which compares a report
 * with the stored copy, overwrites that copy and notes the changes in a Batch; notify() then hands
 * the batch to the listeners. The state is complete before notify() runs, so a listener can query
 * it straight away. windows_ and order_ hold the same ids and must change together. Loss of focus
 * takes a detour through a timer.
 */
#include "platform/wayland/CompositorWindows.h"

#include <QTimer>
#include <algorithm>
#include <tuple>

#include "platform/linux/ProcessIdentity.h"
#include "signals/ApplicationWindows.h"

namespace pellowynd {
namespace {

// executablePath is left out on purpose: the stored copy carries the one identify() filled in, not
// the one the report came with.
bool sameIdentity(const WindowIdentity& a, const WindowIdentity& b) {
  return std::tie(a.wmClassInstance, a.wmClass, a.appId, a.gtkApplicationId, a.sandboxedAppId, a.desktopFile) ==
         std::tie(b.wmClassInstance, b.wmClass, b.appId, b.gtkApplicationId, b.sandboxedAppId, b.desktopFile);
}

}  // namespace

CompositorWindows::CompositorWindows(std::function<std::optional<std::string>(std::int32_t)> executableOf)
    : executableOf_(std::move(executableOf)), noFocusTimer_(std::make_unique<QTimer>()) {
  noFocusTimer_->setSingleShot(true);
  noFocusTimer_->setInterval(kNoWindowDebounce);
  QObject::connect(noFocusTimer_.get(), &QTimer::timeout, [this] { applyNoFocus(); });
}

// Defined here because the unique_ptr needs the complete QTimer, which the header only declares.
CompositorWindows::~CompositorWindows() = default;

std::optional<std::string> CompositorWindows::defaultExecutableOf(std::int32_t pid) {
  return ProcessIdentity::executablePath(pid);
}

CompositorWindows::Window CompositorWindows::identify(const WindowReport& report) const {
  Window window{report, std::nullopt};
  // Filled in before the next step, since supportedAppIdentity() is given the whole identity, path
  // included.
  window.report.identity.executablePath = executableOf_(report.pid);
  window.bundleIdentifier = supportedAppIdentity(window.report.identity);
  return window;
}

void CompositorWindows::store(const WindowReport& report, Batch& batch) {
  const auto found = windows_.find(report.id);
  if (found == windows_.end()) {
    windows_.emplace(report.id, identify(report));
    order_.push_back(report.id);
    batch.clientsChanged = true;
    return;
  }
  auto& known = found->second.report;
  // Both comparisons need the old values, so they come before the stored report is overwritten
  // below.
  if (known.frame != report.frame) batch.moved.insert(report.id);
  if (known.minimized != report.minimized) batch.stateChanged.insert(report.id);
  // The identity can change (a GTK application names itself after its window appeared).
  if (!sameIdentity(known.identity, report.identity) || known.pid != report.pid) {
    found->second = identify(report);
    batch.clientsChanged = true;
  } else {
    // Carries the path over the overwrite, so a window that merely moved does not have its
    // process's executable read again. The bundle identifier stays as it was too.
    const auto executable = known.identity.executablePath;
    known = report;
    known.identity.executablePath = executable;
  }
}

void CompositorWindows::reportFocus(const WindowReport& window) {
  // Cancels a pending absence. With "no window" at 0 ms and window 7 at 40 ms, focused_ was not
  // emptied in between; if it was 7 before, activeChanged stays false.
  noFocusTimer_->stop();
  reporting_ = true;
  Batch batch;
  store(window, batch);
  if (focused_ != window.id) {
    focused_ = window.id;
    batch.activeChanged = true;
  }
  if (window.pid > 0) lastFocused_[window.pid] = window.id;
  notify(batch);
}

void CompositorWindows::reportNoFocus() {
  reporting_ = true;
  // A running timer is not restarted: reports at 0 ms and 100 ms still take effect at 150 ms, not
  // at 250.
  if (focused_ && !noFocusTimer_->isActive()) noFocusTimer_->start();
}

void CompositorWindows::applyNoFocus() {
  if (!focused_) return;
  // lastFocused_ is kept, so focusedWindowOf() can still name the window a process had focused.
  focused_.reset();
  Batch batch;
  batch.activeChanged = true;
  notify(batch);
}

void CompositorWindows::reportWindows(const std::vector<WindowReport>& windows) {
  reporting_ = true;
  Batch batch;
  std::set<std::uint64_t> present;
  for (const auto& window : windows) {
    present.insert(window.id);
    store(window, batch);
  }
  // A window the list no longer holds is gone, unless it still has the focus (its report came
  // first); it goes with the next list or focus change.
  for (auto it = windows_.begin(); it != windows_.end();) {
    if (present.contains(it->first) || it->first == focused_) {
      ++it;
      continue;
    }
    const auto pid = it->second.report.pid;
    // The entry goes only if it names this window; the process may have focused another one since.
    if (const auto last = lastFocused_.find(pid); last != lastFocused_.end() && last->second == it->first)
      lastFocused_.erase(last);
    std::erase(order_, it->first);
    it = windows_.erase(it);
    batch.clientsChanged = true;
  }
  notify(batch);
}

void CompositorWindows::reset() {
  noFocusTimer_->stop();
  // Read before the clearing below. If there were neither windows nor a focus, listeners have
  // nothing to drop and hear nothing.
  const bool had = !windows_.empty() || focused_;
  windows_.clear();
  order_.clear();
  lastFocused_.clear();
  focused_.reset();
  reporting_ = false;
  layout_.reset();
  if (had) notify({true, true, {}, {}});
}

void CompositorWindows::reportLayout(Size logical) {
  // The first report after the start or a reset differs from the empty layout_, so it marks every
  // known window as moved.
  if (layout_ == logical) return;
  layout_ = logical;
  // Where X11 clients scale themselves the factor may have changed with it: every frame is read
  // again.
  Batch batch;
  for (const auto& [id, window] : windows_) batch.moved.insert(id);
  notify(batch);
}

std::vector<ApplicationSnapshot> CompositorWindows::runningApplications() const {
  std::vector<ApplicationSnapshot> result;
  for (const auto id : order_) {
    const auto& window = windows_.at(id);
    if (window.report.pid > 0)
      addApplicationWindow(result, window.report.pid, window.bundleIdentifier, focused_ == id);
  }
  return result;
}

std::optional<std::int32_t> CompositorWindows::activePid() const {
  if (!focused_) return std::nullopt;
  const auto* focused = window(*focused_);
  if (!focused || focused->report.pid <= 0) return std::nullopt;
  return focused->report.pid;
}

// Example: process 40 has windows 3 and 5, in that order, and is not active. If 3 had the focus
// last, the answer is 3; if neither ever had it, 5.
std::optional<std::uint64_t> CompositorWindows::focusedWindowOf(std::int32_t pid) const {
  if (activePid() == pid) return focused_;
  const auto last = lastFocused_.find(pid);
  if (last != lastFocused_.end()) return last->second;
  // Never focused while we listened: its newest window.
  for (auto it = order_.rbegin(); it != order_.rend(); ++it)
    if (windows_.at(*it).report.pid == pid) return *it;
  return std::nullopt;
}

const CompositorWindows::Window* CompositorWindows::window(std::uint64_t id) const {
  const auto found = windows_.find(id);
  return found == windows_.end() ? nullptr : &found->second;
}

std::shared_ptr<void> CompositorWindows::addListener(Listener listener) {
  // The caller holds the sole lasting reference; letting go of it ends the listening.
  auto owned = std::make_shared<Listener>(std::move(listener));
  listeners_.push_back(owned);
  return owned;
}

void CompositorWindows::notify(const Batch& batch) {
  if (!batch.clientsChanged && !batch.activeChanged && batch.moved.empty() && batch.stateChanged.empty()) return;
  std::erase_if(listeners_, [](const auto& l) { return l.expired(); });
  // A listener may add or drop listeners while it runs, so the loop goes over a copy. One added
  // meanwhile waits for the next batch; one dropped meanwhile fails lock() and is skipped.
  const auto current = listeners_;
  for (const auto& weak : current) {
    if (const auto listener = weak.lock()) (*listener)(batch);
  }
}

}  // namespace pellowynd
