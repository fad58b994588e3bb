/*
 * Keeps one xcb connection, mirrors the window manager's client list and active window, and hands
 * out tokens for watched windows and raw input. connect() reads the whole state and ties the
 * socket to pump(), which drains events, rereads changed root properties and sends listeners one
 * merged Batch. Raw input skips the batch: handleEvent calls those handlers directly. Queries that
 * wait for a reply end with afterReply, so that events read along with it still get pumped.
 * disconnect empties the mirror but keeps listeners and handlers, which carry over when
 * ensureConnected succeeds again.
 */
#include "platform/x11/X11Session.h"

#include <xcb/xinput.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/services/TovrelDesktopApplication.h"
#include "platform/linux/ProcessIdentity.h"
#include "platform/qt/OwnPanelWindows.h"
#include "platform/qt/QtScreenCoordinates.h"
#include "signals/SupportedAppIdentity.h"

namespace pellowynd {
namespace {

// Property changes report the client list, active window and manager support; structure events
// report a new root size.
constexpr std::uint32_t kRootMask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
constexpr std::uint32_t kClientMask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
constexpr std::uint32_t kFrameMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
constexpr std::uint32_t kIconicState = 3;

// xcb returns replies as malloc'd memory, so they are released with std::free rather than delete.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> own(T* reply) {
  return Reply<T>(reply, &std::free);
}

// Reads a 32-bit property as a list; 16 bytes give four values. A missing property or another
// format gives an empty list, which callers treat as not set.
std::vector<std::uint32_t> cardinals(const xcb_get_property_reply_t* reply) {
  if (!reply || reply->format != 32) return {};
  const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
  const int count = xcb_get_property_value_length(reply) / 4;
  return {data, data + std::max(count, 0)};
}

// Trailing NULs are cut, so "abc\0" compares equal to "abc". A missing property gives an empty
// string.
std::string text(const xcb_get_property_reply_t* reply) {
  if (!reply || reply->format != 8) return {};
  const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
  std::string value(data, static_cast<std::size_t>(std::max(xcb_get_property_value_length(reply), 0)));
  while (!value.empty() && value.back() == '\0') value.pop_back();
  return value;
}

// A token that runs its action when the last holder lets go.
class OnRelease {
 public:
  explicit OnRelease(std::function<void()> action) : action_(std::move(action)) {}
  ~OnRelease() { action_(); }
  // A copy would run the action a second time.
  OnRelease(const OnRelease&) = delete;
  OnRelease& operator=(const OnRelease&) = delete;

 private:
  std::function<void()> action_;
};

// Only sends the request, so callers can send several before waiting. The length counts 32-bit
// units: the default of 1024 reads at most 4096 bytes and cuts off the rest.
xcb_get_property_cookie_t getProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t atom,
                                      std::uint32_t longs = 1024) {
  return xcb_get_property(c, 0, w, atom, XCB_ATOM_ANY, 0, longs);
}

}  // namespace

// Without a display argument DISPLAY is used. A failed connection is not an error: the object
// stays usable and retries from a timer.
X11Session::X11Session(Logger& logger, std::optional<std::string> display)
    : logger_(logger), display_(std::move(display)), context_(std::make_unique<QObject>()) {
  if (!display_) {
    const char* env = std::getenv("DISPLAY");
    display_ = env ? std::string(env) : std::string();
  }
  retryTimer_ = new QTimer(context_.get());
  retryTimer_->setInterval(1000);
  QObject::connect(retryTimer_, &QTimer::timeout, context_.get(), [this] { ensureConnected(); });
  lastAttempt_ = std::chrono::steady_clock::now();
  if (!connect()) scheduleRetry();
}

X11Session::~X11Session() {
  // Deleting the context also deletes its children, the notifier and the timer, so their pointers
  // are only cleared afterwards. It comes before xcb_disconnect, which closes the socket the
  // notifier listens on.
  context_.reset();
  notifier_ = nullptr;
  retryTimer_ = nullptr;
  if (connection_) xcb_disconnect(connection_);
}

bool X11Session::ensureConnected() {
  if (connection_) return true;
  const auto now = std::chrono::steady_clock::now();
  // Limits how often callers can trigger an attempt: one made 300 ms after a failure returns false
  // at once. The retry timer ticks every 1000 ms, just above the limit, so its own attempts are
  // not turned away.
  if (now - lastAttempt_ < std::chrono::milliseconds(900)) return false;
  lastAttempt_ = now;
  if (!connect()) return false;
  if (retryTimer_) retryTimer_->stop();
  Batch batch;
  // Everything is marked as changed so that listeners reread what they hold from the old
  // connection. The constructor's own connect sends no batch, as nobody can be listening yet.
  batch.connected = batch.clientsChanged = batch.activeChanged = true;
  notify(batch);
  return true;
}

void X11Session::scheduleRetry() {
  // Without a display name there is nothing to retry (a session without X).
  if (retryTimer_ && display_ && !display_->empty()) retryTimer_->start();
}

bool X11Session::connect() {
  if (!display_ || display_->empty()) return false;
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(display_->c_str(), &screenNumber);
  // xcb_connect returns an object even when it fails, and that object still has to be passed to
  // xcb_disconnect.
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return false;
  }
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  // Steps to the screen named in the display: ":0.1" gives screenNumber 1 and one step. If the
  // server has fewer screens, rem reaches 0 and the connection is given up.
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) {
    xcb_disconnect(c);
    return false;
  }
  connection_ = c;
  ++connectionGeneration_;
  root_ = screens.data->root;
  rootWidth_ = screens.data->width_in_pixels;
  rootHeight_ = screens.data->height_in_pixels;

  const std::pair<xcb_atom_t*, const char*> names[] = {
      {&atoms_.netSupported, "_NET_SUPPORTED"},
      {&atoms_.netSupportingWmCheck, "_NET_SUPPORTING_WM_CHECK"},
      {&atoms_.netClientList, "_NET_CLIENT_LIST"},
      {&atoms_.netActiveWindow, "_NET_ACTIVE_WINDOW"},
      {&atoms_.netWmPid, "_NET_WM_PID"},
      {&atoms_.netFrameExtents, "_NET_FRAME_EXTENTS"},
      {&atoms_.netWmState, "_NET_WM_STATE"},
      {&atoms_.netWmStateHidden, "_NET_WM_STATE_HIDDEN"},
      {&atoms_.wmState, "WM_STATE"},
      {&atoms_.gtkApplicationId, "_GTK_APPLICATION_ID"},
      {&atoms_.kdeNetWmDesktopFile, "_KDE_NET_WM_DESKTOP_FILE"},
      {&atoms_.utf8String, "UTF8_STRING"},
  };
  // All twelve requests go out before the first reply is awaited, so the names cost about one
  // round trip instead of twelve. Cookie i belongs to names[i], so the two must keep the same
  // order.
  std::vector<xcb_intern_atom_cookie_t> cookies;
  for (const auto& [_, name] : names) {
    cookies.push_back(xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
  }
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    const auto reply = own(xcb_intern_atom_reply(c, cookies[i], nullptr));
    *names[i].first = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  // Without XInput 2 the session still follows windows, but the methods that add input handlers
  // return null.
  hasXInput_ = false;
  if (const auto* ext = xcb_get_extension_data(c, &xcb_input_id); ext && ext->present) {
    const auto version =
        own(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
    if (version && version->major_version >= 2) {
      hasXInput_ = true;
      xinputOpcode_ = ext->major_opcode;
    }
  }
  if (xcb_connection_has_error(c)) {
    // The connection broke during setup. Nothing is reported, because the caller sees false and
    // the retry timer is still in charge.
    disconnect(false);
    return false;
  }

  // Root events are selected before the properties are read, so a change made after a read arrives
  // as an event instead of being missed. Clients come before the active window, because readActive
  // looks up its process in the client list.
  selectRoot();
  readModifierKeys();
  readSupport();
  readClients();
  readActive();
  // The new server has nothing selected yet. With a zero mask, handlers that outlived the old
  // connection are selected again by the next call.
  inputMask_ = 0;
  updateInputSelection();
  lossReported_ = false;

  notifier_ = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, context_.get());
  QObject::connect(notifier_, &QSocketNotifier::activated, context_.get(), [this] { pump(); });
  xcb_flush(c);
  schedulePump();  // events may have arrived with the replies above
  return true;
}

// Clears all that belongs to the old server, since window ids mean nothing on the next one.
// Listeners and input handlers stay. With report false it only cleans up.
void X11Session::disconnect(bool report) {
  if (notifier_) {
    notifier_->setEnabled(false);
    // This can run inside the notifier's own activated signal, by way of pump, so the notifier
    // must not be deleted on the spot. Disabling it first stops it from watching a descriptor
    // about to be closed.
    notifier_->deleteLater();
    notifier_ = nullptr;
  }
  if (connection_) xcb_disconnect(connection_);
  connection_ = nullptr;
  ewmhSupported_ = false;
  supportWindow_ = XCB_WINDOW_NONE;
  hasXInput_ = false;
  inputMask_ = 0;
  leftButtonDown_ = false;
  clients_.clear();
  activeWindow_ = XCB_WINDOW_NONE;
  lastActive_.clear();
  watched_.clear();
  frameToClient_.clear();
  stateCache_.clear();
  pending_ = {};
  pendingAny_ = rootClientsDirty_ = rootActiveDirty_ = rootSupportDirty_ = false;
  if (report) {
    if (!lossReported_)
      logger_.log(LogLevel::warning, "X11", "Lost the connection to the X server; retrying");
    lossReported_ = true;
    scheduleRetry();
    // Sent after the state is cleared, so a listener that asks for a focused window from here gets
    // none.
    Batch batch;
    batch.connectionLost = batch.clientsChanged = batch.activeChanged = true;
    notify(batch);
  }
}

void X11Session::selectRoot() {
  selectWindow(root_, kRootMask);
}

// A mask of 0 ends the selection. The mask belongs to this connection alone, so other clients'
// selections on the window are untouched. The request is unchecked: if the window has gone, the
// error arrives later as an event of type 0.
void X11Session::selectWindow(xcb_window_t window, std::uint32_t mask) {
  if (connection_ && window != XCB_WINDOW_NONE) {
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
  }
}

// Derives the root selection from the handlers still alive. A lone motion handler selects only
// motion; a lone left-button handler selects press, release and motion.
void X11Session::updateInputSelection() {
  std::erase_if(inputHandlers_, [](const auto& weak) { return weak.expired(); });
  std::erase_if(leftButtonHandlers_, [](const auto& weak) { return weak.expired(); });
  std::erase_if(motionHandlers_, [](const auto& weak) { return weak.expired(); });
  std::uint32_t mask = 0;
  if (!inputHandlers_.empty() || !leftButtonHandlers_.empty())
    mask |= XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS;
  if (!inputHandlers_.empty()) mask |= XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS;
  // Every pointer motion wakes us while this is selected, so only while someone drags or
  // follows the pointer.
  if (!leftButtonHandlers_.empty()) mask |= XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
  if (!leftButtonHandlers_.empty() || !motionHandlers_.empty()) mask |= XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
  // A press seen while releases were not selected may long be over: without this, every move
  // after it would count as a drag.
  if (!(mask & inputMask_ & XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE)) leftButtonDown_ = false;
  // An unchanged mask costs no request. While unconnected the mask is not stored either, so
  // connect sends it later.
  if (!connection_ || !hasXInput_ || inputMask_ == mask) return;
  // The request wants the header directly followed by its mask words; mask_len counts 32-bit
  // words, hence 1.
  struct {
    xcb_input_event_mask_t head;
    std::uint32_t bits;
  } selection{};
  selection.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
  selection.head.mask_len = 1;
  selection.bits = mask;
  xcb_input_xi_select_events(connection_, root_, 1, &selection.head);
  xcb_flush(connection_);
  inputMask_ = mask;
}

void X11Session::readModifierKeys() {
  modifierKeycodes_.clear();
  const auto reply =
      own(xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr));
  if (!reply) return;
  const auto* codes = xcb_get_modifier_mapping_keycodes(reply.get());
  const int count = xcb_get_modifier_mapping_keycodes_length(reply.get());
  for (int i = 0; i < count; ++i) {
    // The mapping has a fixed number of slots for each modifier, and 0 marks an unused one.
    if (codes[i] != 0) modifierKeycodes_.insert(codes[i]);
  }
}

// Support stays false unless each check below passes; any early return leaves it so, with no
// support window watched.
void X11Session::readSupport() {
  ewmhSupported_ = false;
  if (supportWindow_ != XCB_WINDOW_NONE) selectWindow(supportWindow_, 0);
  supportWindow_ = XCB_WINDOW_NONE;
  auto* c = connection_;
  // The first two requests share a round trip. The third must wait, as it is sent to the window
  // named in the first reply.
  const auto checkCookie = getProperty(c, root_, atoms_.netSupportingWmCheck, 1);
  const auto supportedCookie = getProperty(c, root_, atoms_.netSupported);
  const auto check = own(xcb_get_property_reply(c, checkCookie, nullptr));
  const auto supported = own(xcb_get_property_reply(c, supportedCookie, nullptr));
  const auto checkValue = cardinals(check.get());
  if (checkValue.empty() || checkValue[0] == XCB_WINDOW_NONE) return;
  const xcb_window_t window = checkValue[0];
  // The check window must name itself; a stale root property after the manager quit does not.
  const auto own_ =
      own(xcb_get_property_reply(c, getProperty(c, window, atoms_.netSupportingWmCheck, 1), nullptr));
  const auto ownValue = cardinals(own_.get());
  if (ownValue.empty() || ownValue[0] != window) return;
  const auto atoms = cardinals(supported.get());
  const auto has = [&](xcb_atom_t a) { return std::find(atoms.begin(), atoms.end(), a) != atoms.end(); };
  // Both properties are required because focusedWindowOf is answered from them.
  if (!has(atoms_.netClientList) || !has(atoms_.netActiveWindow)) return;
  supportWindow_ = window;
  selectWindow(window, XCB_EVENT_MASK_STRUCTURE_NOTIFY);  // its destruction means the manager left
  ewmhSupported_ = true;
}

// Asks only about windows not seen before: with A and B known and a list of A, B, C, just C's four
// properties are requested. A known window keeps the process id and identity from its first read.
void X11Session::readClients() {
  auto* c = connection_;
  const auto list =
      own(xcb_get_property_reply(c, getProperty(c, root_, atoms_.netClientList, 65536), nullptr));
  const auto windows = cardinals(list.get());
  std::map<xcb_window_t, Client> known;
  for (auto& client : clients_) known.emplace(client.window, std::move(client));

  struct Pending {
    xcb_window_t window;
    xcb_get_property_cookie_t pid, gtk, kde, wmClass;
  };
  std::vector<Pending> pending;
  for (const auto w : windows) {
    if (!known.contains(w)) {
      pending.push_back(
          {w, getProperty(c, w, atoms_.netWmPid, 1), getProperty(c, w, atoms_.gtkApplicationId, 256),
           getProperty(c, w, atoms_.kdeNetWmDesktopFile, 256), getProperty(c, w, XCB_ATOM_WM_CLASS, 256)});
    }
  }
  for (const auto& p : pending) {
    Client client;
    client.window = p.window;
    const auto pid = own(xcb_get_property_reply(c, p.pid, nullptr));
    // Only values that fit a positive int32 are taken. Otherwise the client stays listed without a
    // process id, and focusedWindowOf never matches it.
    if (const auto v = cardinals(pid.get()); !v.empty() && v[0] > 0 && v[0] <= 0x7fffffffu) {
      client.pid = static_cast<std::int32_t>(v[0]);
    }
    const auto gtk = own(xcb_get_property_reply(c, p.gtk, nullptr));
    const auto kde = own(xcb_get_property_reply(c, p.kde, nullptr));
    const auto wmClass = own(xcb_get_property_reply(c, p.wmClass, nullptr));
    WindowIdentity identity;
    // The process tells a desktop app from a browser's web-app window of the same class.
    if (client.pid) identity.executablePath = ProcessIdentity::executablePath(*client.pid);
    identity.gtkApplicationId = text(gtk.get());
    identity.desktopFile = text(kde.get());
    if (wmClass && wmClass->format == 8) {
      const auto* data = static_cast<const char*>(xcb_get_property_value(wmClass.get()));
      const auto length = static_cast<std::size_t>(std::max(xcb_get_property_value_length(wmClass.get()), 0));
      const std::string both(data, length);  // "instance\0class\0"
      const auto split = both.find('\0');
      identity.wmClassInstance = both.substr(0, split);
      // Building from c_str() stops at the next NUL, so "a\0b\0" gives "b". With no NUL at all,
      // the whole text has become the instance and the class stays empty.
      if (split != std::string::npos) identity.wmClass = std::string(both.c_str() + split + 1);
    }
    client.bundleIdentifier = supportedAppIdentity(identity);
    known.emplace(p.window, std::move(client));
  }
  // Rebuilt in the order of the property, because focusedWindowOf takes the last match as the
  // newest. Windows no longer listed drop out here.
  clients_.clear();
  for (const auto w : windows) {
    if (auto found = known.find(w); found != known.end()) clients_.push_back(found->second);
  }
}

void X11Session::readActive() {
  auto* c = connection_;
  const auto reply =
      own(xcb_get_property_reply(c, getProperty(c, root_, atoms_.netActiveWindow, 1), nullptr));
  const auto value = cardinals(reply.get());
  activeWindow_ = value.empty() ? xcb_window_t{XCB_WINDOW_NONE} : value[0];
  // Remembered for each process, so focusedWindowOf can still name its window after another
  // process becomes active.
  if (const auto pid = activePid()) lastActive_[*pid] = activeWindow_;
}

std::optional<std::int32_t> X11Session::activePid() const {
  if (activeWindow_ == XCB_WINDOW_NONE) return std::nullopt;
  for (const auto& client : clients_) {
    if (client.window == activeWindow_) return client.pid;
  }
  return std::nullopt;
}

// Picks the active window if the process owns it, else the one it last had active if still listed,
// else its last in the list. With windows A, B, C and A last active, it gives A while another
// process is in front, and C once A is closed.
std::optional<xcb_window_t> X11Session::focusedWindowOf(std::int32_t pid) const {
  std::optional<xcb_window_t> newest;
  bool lastActiveListed = false;
  const auto last = lastActive_.find(pid);
  for (const auto& client : clients_) {
    if (client.pid != pid) continue;
    if (client.window == activeWindow_) return client.window;
    if (last != lastActive_.end() && client.window == last->second) lastActiveListed = true;
    newest = client.window;
  }
  if (lastActiveListed) return last->second;
  return newest;
}

// The session keeps only a weak reference: the listener lives as long as the caller holds the
// returned pointer.
std::shared_ptr<void> X11Session::addListener(Listener listener) {
  auto entry = std::make_shared<Listener>(std::move(listener));
  listeners_.push_back(entry);
  return entry;
}

void X11Session::notify(const Batch& batch) {
  // Works on a copy, because a listener may add or drop listeners while it runs. One added
  // meanwhile waits for the next batch, and one released before its turn is skipped.
  const auto current = listeners_;
  for (const auto& weak : current) {
    if (const auto listener = weak.lock()) (*listener)(batch);
  }
  std::erase_if(listeners_, [](const auto& weak) { return weak.expired(); });
}

// Climbs the window tree to the ancestor directly below the root: for a client inside a decoration
// window, that decoration. An unframed window, or one that has gone, is returned itself. Each
// level costs a round trip, and 16 bounds the climb.
xcb_window_t X11Session::findFrame(xcb_window_t window) {
  xcb_window_t current = window;
  for (int depth = 0; depth < 16; ++depth) {
    const auto tree = own(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, current), nullptr));
    if (!tree || tree->parent == XCB_WINDOW_NONE || tree->parent == tree->root) return current;
    current = tree->parent;
  }
  return current;
}

std::shared_ptr<void> X11Session::watchWindow(xcb_window_t window) {
  if (!connection_ || window == XCB_WINDOW_NONE) return nullptr;
  auto& entry = watched_[window];
  // Only the first watcher of a window sends requests; later ones just raise the count.
  if (entry.count++ == 0) {
    // Selected before the frame is looked up, so a reparenting that happens meanwhile still
    // arrives as an event.
    selectWindow(window, kClientMask);
    entry.frame = findFrame(window);
    afterReply();
    if (entry.frame != window) {
      // Moving the frame need not produce a real configure event on the client inside it, so the
      // frame is selected too and its events are mapped back to the client.
      selectWindow(entry.frame, kFrameMask);
      frameToClient_[entry.frame] = window;
    }
    xcb_flush(connection_);
  }
  // The token may outlive the session, and its action holds a bare pointer, so this weak reference
  // is checked first.
  std::weak_ptr<int> alive = lifetime_;
  const std::uint64_t generation = connectionGeneration_;
  // A token from before a reconnection names a window of the old server: it releases nothing.
  return std::make_shared<OnRelease>([this, alive, window, generation] {
    if (!alive.expired() && connectionGeneration_ == generation) unwatch(window);
  });
}

void X11Session::unwatch(xcb_window_t window) {
  const auto found = watched_.find(window);
  // Leaves the selections alone until the last watcher has gone.
  if (found == watched_.end() || --found->second.count > 0) return;
  selectWindow(window, 0);
  if (found->second.frame != window) {
    selectWindow(found->second.frame, 0);
    frameToClient_.erase(found->second.frame);
  }
  watched_.erase(found);
  if (connection_) xcb_flush(connection_);
}

// Registers a handler and returns its token, or null without a connection or XInput 2. The token
// refers to the handler list, a member of the session, so it must check that the session is alive
// before touching it.
template <typename Handler>
std::shared_ptr<void> X11Session::addHandler(std::vector<std::weak_ptr<Handler>>& handlers, Handler handler) {
  if (!connection_ || !hasXInput_) return nullptr;
  auto entry = std::make_shared<Handler>(std::move(handler));
  handlers.push_back(entry);
  // Comes after the push, because the mask is worked out from which lists have entries.
  updateInputSelection();
  std::weak_ptr<int> alive = lifetime_;
  // The token owns the handler; the last one gone releases its part of the root selection.
  return std::make_shared<OnRelease>([this, alive, &handlers, entry]() mutable {
    if (alive.expired()) return;
    // Forgotten by identity, not by expiry: a handler that drops its own token is still held by
    // the dispatch under way, and the selection must shrink now, not at some later change.
    std::erase_if(handlers,
                  [&](const auto& weak) { return !weak.owner_before(entry) && !entry.owner_before(weak); });
    entry.reset();
    updateInputSelection();
  });
}

std::shared_ptr<void> X11Session::addInputHandler(std::function<void(const InputEvent&)> handler) {
  return addHandler(inputHandlers_, std::move(handler));
}

std::shared_ptr<void> X11Session::addLeftButtonHandler(std::function<void(const LeftButtonEvent&)> handler) {
  return addHandler(leftButtonHandlers_, std::move(handler));
}

std::shared_ptr<void> X11Session::addMotionHandler(std::function<void()> handler) {
  return addHandler(motionHandlers_, std::move(handler));
}

std::optional<Point> X11Session::pointerLocation() {
  if (!connection_) return std::nullopt;
  const auto reply =
      own(xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr));
  // Called even when the reply is null, since a missing reply may be the first sign of a lost
  // connection.
  afterReply();
  if (!reply) return std::nullopt;
  const QPointF device(reply->root_x, reply->root_y);
  // The result counts y upwards. If no conversion is available, the root height does the flip:
  // 1080 high with the pointer at 100 from the top gives 980.
  return fromDevicePixels(device).value_or(Point{device.x(), rootHeight_ - device.y()});
}

bool X11Session::pressIsOnOwnPanel() {
  // The root's child under the pointer, found as the server finds a press's window: windows
  // that let clicks through (an empty input region) are passed over.
  const auto reply =
      own(xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr));
  afterReply();
  // Without a reply the press counts as being outside the panels and is passed on.
  return reply && isOwnPanelWindow(reply->child);
}

double X11Session::desktopTop() const {
  return primaryScreenTop().value_or(rootHeight_);
}

// Results are cached until the next event is handled, so reading position, size and minimized in a
// row queries the server once. A window that has gone gives valid false, and that is cached as
// well.
X11Session::WindowState X11Session::windowState(xcb_window_t window) {
  if (!connection_) return {};
  if (stateCacheGeneration_ != eventGeneration_) {
    stateCache_.clear();  // any event may have changed any window
    stateCacheGeneration_ = eventGeneration_;
  }
  if (const auto cached = stateCache_.find(window); cached != stateCache_.end()) return cached->second;
  auto* c = connection_;
  // The five requests are sent before any reply is awaited, so they cost about one round trip.
  const auto geometryCookie = xcb_get_geometry(c, window);
  const auto translateCookie = xcb_translate_coordinates(c, window, root_, 0, 0);
  const auto extentsCookie = getProperty(c, window, atoms_.netFrameExtents, 4);
  const auto netStateCookie = getProperty(c, window, atoms_.netWmState);
  const auto wmStateCookie = getProperty(c, window, atoms_.wmState, 2);
  const auto geometry = own(xcb_get_geometry_reply(c, geometryCookie, nullptr));
  const auto translated = own(xcb_translate_coordinates_reply(c, translateCookie, nullptr));
  const auto extents = own(xcb_get_property_reply(c, extentsCookie, nullptr));
  const auto netState = own(xcb_get_property_reply(c, netStateCookie, nullptr));
  const auto wmState = own(xcb_get_property_reply(c, wmStateCookie, nullptr));
  const std::uint64_t generation = eventGeneration_;
  afterReply();

  WindowState state;
  if (geometry && translated) {
    const auto frame = cardinals(extents.get());  // left, right, top, bottom
    const double left = frame.size() == 4 ? frame[0] : 0;
    const double right = frame.size() == 4 ? frame[1] : 0;
    const double top = frame.size() == 4 ? frame[2] : 0;
    const double bottom = frame.size() == 4 ? frame[3] : 0;
    state.valid = true;
    // Grows the client area to the outer frame. A client at (105, 130) of 800 by 600 with extents
    // 5, 5, 30, 5 gives (100, 100) and 810 by 635. Without exactly four extents the client area is
    // used as it is.
    const QRectF device(translated->dst_x - left, translated->dst_y - top, geometry->width + left + right,
                        geometry->height + top + bottom);
    if (const auto frame = fromDevicePixels(device)) {
      // Top-left corner below the primary screen's top edge, as the tracker expects it.
      state.position = {frame->minX(), desktopTop() - frame->maxY()};
      state.size = frame->size;
    } else {
      // Device coordinates already run downwards from the top, so this fallback needs no flip.
      state.position = {device.x(), device.y()};
      state.size = {device.width(), device.height()};
    }
    const auto states = cardinals(netState.get());
    const auto wm = cardinals(wmState.get());
    // Either sign is enough: the hidden state in _NET_WM_STATE, or the iconic value first in
    // WM_STATE.
    state.minimized = std::find(states.begin(), states.end(), atoms_.netWmStateHidden) != states.end() ||
                      (!wm.empty() && wm[0] == kIconicState);
  }
  if (generation == stateCacheGeneration_) stateCache_[window] = state;
  return state;
}

// While waiting for a reply xcb may read events into its own queue, and the socket notifier does
// not fire for those, so a pump is scheduled. A pump already running polls again by itself. A
// broken connection is also left to the pump, so that disconnect does not run inside the caller's
// query.
void X11Session::afterReply() {
  if (!connection_) return;
  if (xcb_connection_has_error(connection_)) {
    schedulePump();
    return;
  }
  if (!pumping_) schedulePump();
}

void X11Session::schedulePump() {
  if (pumpScheduled_ || !context_) return;
  // Many requests before the timer fires end in one pump. The flag is cleared before pumping, so a
  // request made during the pump can schedule another.
  pumpScheduled_ = true;
  QTimer::singleShot(0, context_.get(), [this] {
    pumpScheduled_ = false;
    pump();
  });
}

void X11Session::markWindow(xcb_window_t window, unsigned change) {
  // Changes to a frame are recorded under its client, the id that watchers know.
  if (const auto frame = frameToClient_.find(window); frame != frameToClient_.end()) window = frame->second;
  if (!watched_.contains(window)) return;
  // Changes add up within a batch: a window moved and then unmapped carries both geometryChanged
  // and mappingChanged.
  pending_.windows[window] |= change;
  pendingAny_ = true;
}

void X11Session::handleEvent(xcb_generic_event_t* event) {
  // Raised before anything else, so an input handler called from here that asks for a window's
  // state does not get one cached before this event.
  ++eventGeneration_;
  // The top bit marks events sent by another client, such as the configure events window managers
  // send; they are handled like the server's own.
  const std::uint8_t type = event->response_type & 0x7f;
  switch (type) {
    case 0:  // an error of an unchecked request, such as a window that has just gone
      return;
    case XCB_PROPERTY_NOTIFY: {
      const auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
      // Only flags are set here. pump rereads each property once, however many notices arrived.
      if (e->window == root_) {
        if (e->atom == atoms_.netClientList) rootClientsDirty_ = true;
        if (e->atom == atoms_.netActiveWindow) rootActiveDirty_ = true;
        if (e->atom == atoms_.netSupportingWmCheck || e->atom == atoms_.netSupported)
          rootSupportDirty_ = true;
      } else if (e->atom == atoms_.netFrameExtents) {
        markWindow(e->window, geometryChanged);
      } else if (e->atom == atoms_.netWmState || e->atom == atoms_.wmState) {
        markWindow(e->window, stateChanged);
      }
      return;
    }
    case XCB_CONFIGURE_NOTIFY: {
      const auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
      if (e->window == root_) {
        rootWidth_ = e->width;
        rootHeight_ = e->height;
        return;
      }
      markWindow(e->window, geometryChanged);
      return;
    }
    case XCB_MAP_NOTIFY:
      markWindow(reinterpret_cast<xcb_map_notify_event_t*>(event)->window, mappingChanged);
      return;
    case XCB_UNMAP_NOTIFY:
      markWindow(reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window, mappingChanged);
      return;
    case XCB_DESTROY_NOTIFY: {
      const auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
      // Has the support check repeated, which withdraws EWMH support if no manager has taken over.
      if (e->window == supportWindow_) rootSupportDirty_ = true;
      markWindow(e->window, mappingChanged);
      return;
    }
    case XCB_REPARENT_NOTIFY: {
      const auto* e = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
      if (auto found = watched_.find(e->window); found != watched_.end()) {
        // The window manager framed (or unframed) it: follow the new frame.
        if (found->second.frame != e->window) {
          selectWindow(found->second.frame, 0);
          frameToClient_.erase(found->second.frame);
        }
        found->second.frame = findFrame(e->window);
        if (found->second.frame != e->window) {
          selectWindow(found->second.frame, kFrameMask);
          frameToClient_[found->second.frame] = e->window;
        }
        markWindow(e->window, geometryChanged);
      }
      return;
    }
    case XCB_MAPPING_NOTIFY: {
      const auto* e = reinterpret_cast<xcb_mapping_notify_event_t*>(event);
      if (e->request == XCB_MAPPING_MODIFIER) readModifierKeys();
      return;
    }
    case XCB_GE_GENERIC: {
      const auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(event);
      // Extensions share this event type, so the opcode tells whether it comes from XInput.
      if (!hasXInput_ || ge->extension != xinputOpcode_) return;
      // The time of handling on the steady clock, in seconds, not the server's timestamp.
      const double now =
          std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      const auto tellLeftButton = [&](LeftButtonEvent::Type type) {
        // Copied because a handler may add or release handlers, which changes the list.
        const auto current = leftButtonHandlers_;
        for (const auto& weak : current) {
          if (const auto handler = weak.lock()) (*handler)(LeftButtonEvent{type, now});
        }
      };
      InputEvent input;
      input.timestamp = now;
      if (ge->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
        const auto* e = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
        if (e->detail == 1) {
          leftButtonDown_ = true;
          // Told before the panel check below, so left-button handlers also hear of presses on the
          // application's own panels.
          tellLeftButton(LeftButtonEvent::Type::down);
        }
        if (e->detail >= 4 && e->detail <= 7) return;  // scroll wheels are not presses
        // The panel check costs a round trip, so it is skipped when nobody would receive the
        // press.
        if (!inputHandlers_.empty() && pressIsOnOwnPanel()) return;
        input.kind = InputEvent::Kind::mouseDown;
      } else if (ge->event_type == XCB_INPUT_RAW_BUTTON_RELEASE) {
        const auto* e = reinterpret_cast<const xcb_input_raw_button_release_event_t*>(event);
        // A release without a recorded press is dropped, so handlers get no up for a press that
        // began before they listened.
        if (e->detail == 1 && leftButtonDown_) {
          leftButtonDown_ = false;
          tellLeftButton(LeftButtonEvent::Type::up);
        }
        return;
      } else if (ge->event_type == XCB_INPUT_RAW_MOTION) {
        // Left-button handlers hear of motion only during a drag; motion handlers hear of it with
        // or without a button held.
        if (leftButtonDown_) tellLeftButton(LeftButtonEvent::Type::dragged);
        const auto current = motionHandlers_;
        for (const auto& weak : current) {
          if (const auto handler = weak.lock()) (*handler)();
        }
        return;
      } else if (ge->event_type == XCB_INPUT_RAW_KEY_PRESS) {
        const auto* e = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
        // Modifier keys alone are not reported. The range is tested first because the cast keeps
        // only 8 bits: 306 would become 50 and could match a modifier.
        if (e->detail > 255 || modifierKeycodes_.contains(static_cast<std::uint8_t>(e->detail))) return;
        input.kind = InputEvent::Kind::keyDown;
      } else {
        return;
      }
      // Only button presses outside the panels and keys that are not modifiers reach this point.
      const auto current = inputHandlers_;
      for (const auto& weak : current) {
        if (const auto handler = weak.lock()) (*handler)(input);
      }
      return;
    }
    default:
      return;
  }
}

void X11Session::rereadRoot(bool supportCheck) {
  if (supportCheck) readSupport();
  if (rootClientsDirty_) readClients();
  // The active window is reread after a client change as well, since its process can only be found
  // once its window is listed.
  if (rootActiveDirty_ || rootClientsDirty_) readActive();
}

void X11Session::pump() {
  // A call made from within a handler or listener returns at once; the loop already running picks
  // up the remaining events.
  if (pumping_ || !connection_) return;
  pumping_ = true;
  // A listener called from notify may destroy the session; this tells the loop afterwards.
  std::weak_ptr<int> alive = lifetime_;
  for (;;) {
    while (connection_) {
      xcb_generic_event_t* event = xcb_poll_for_event(connection_);
      // Null means either an empty queue or a broken connection; the error check after the loop
      // tells them apart.
      if (!event) break;
      handleEvent(event);
      std::free(event);
    }
    if (!connection_) break;
    if (xcb_connection_has_error(connection_)) {
      // Cleared first because disconnect calls listeners and this function then returns.
      pumping_ = false;
      disconnect(true);
      return;
    }
    if (!rootClientsDirty_ && !rootActiveDirty_ && !rootSupportDirty_ && !pendingAny_) break;
    const bool support = rootSupportDirty_;
    const bool clientsChanged = rootClientsDirty_;
    const xcb_window_t previousActive = activeWindow_;
    rereadRoot(support);
    // Rereading waits for replies but handles no events, so a notice that arrived meanwhile is
    // still queued and sets its flag again in the next round.
    rootSupportDirty_ = rootClientsDirty_ = rootActiveDirty_ = false;
    Batch batch = std::move(pending_);
    pending_ = {};
    pendingAny_ = false;
    // A change of manager counts as a client change, and so as an active change too. If the active
    // window property was merely rewritten with the same window, activeChanged stays false and no
    // batch is sent on its account.
    batch.clientsChanged = clientsChanged || support;
    batch.activeChanged = activeWindow_ != previousActive || batch.clientsChanged;
    if (batch.clientsChanged || batch.activeChanged || !batch.windows.empty()) notify(batch);
    // Returns without resetting pumping_, because that member no longer exists.
    if (alive.expired()) return;
    // Listeners may have read replies that pulled in more events: go round again.
  }
  pumping_ = false;
}

}  // namespace pellowynd
