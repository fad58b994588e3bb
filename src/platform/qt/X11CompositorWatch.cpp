/*
 * Tracks whether a compositor owns the screen's selection. The first call to instance() builds the
 * watch, whose constructor finds the screen, subscribes to selection changes and reads the present
 * owner once; from then on nativeEventFilter keeps compositing_ current from events on the same
 * connection. Both routes emit compositingChanged only when the value flips. If setup stops early,
 * connection_ stays null and compositing_ keeps its initial true.
 */
#include "platform/qt/X11CompositorWatch.h"

#include <xcb/xfixes.h>

#include <QtGui/qguiapplication_platform.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <string>

namespace pellowynd {

namespace {

template <typename T>
std::unique_ptr<T, decltype(&std::free)> own(T* reply) {
  return {reply, &std::free};
}

}  // namespace

X11CompositorWatch& X11CompositorWatch::instance() {
  static X11CompositorWatch* watch = nullptr;
  if (!watch) {
    watch = new X11CompositorWatch();
    // Goes with the application; a later application gets a new one.
    if (QCoreApplication* app = QCoreApplication::instance()) {
      // The signal comes before the application deletes its children, so the pointer is already
      // null when the watch itself is destroyed.
      QObject::connect(app, &QObject::destroyed, [] { watch = nullptr; });
      watch->setParent(app);
    }
  }
  return *watch;
}

X11CompositorWatch::X11CompositorWatch() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* c = x11->connection();
  // This reply belongs to xcb's own cache and must not be freed, unlike the ones passed to own().
  const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
  if (!xfixes || !xfixes->present) return;
  own(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));

  // The screen of the display name (":0.1" is screen 1); Qt opened the same display.
  int screenNumber = 0;
  int displayNumber = 0;
  char* host = nullptr;
  const QByteArray display = qgetenv("DISPLAY");
  if (!xcb_parse_display(display.isEmpty() ? nullptr : display.constData(), &host, &displayNumber,
                         &screenNumber))
    screenNumber = 0;
  std::free(host);
  auto roots = xcb_setup_roots_iterator(xcb_get_setup(c));
  // Stops at the last root when the number is too high, so roots.data stays valid: with two
  // screens, rem goes from 2 to 1 and no further.
  for (int i = 0; i < screenNumber && roots.rem > 1; ++i) xcb_screen_next(&roots);
  const xcb_window_t root = roots.data->root;

  const std::string name = "_NET_WM_CM_S" + std::to_string(screenNumber);
  const auto atom = own(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
  if (!atom) return;
  connection_ = c;
  selection_ = atom->atom;
  selectionNotify_ = static_cast<std::uint8_t>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
  // Subscribed before the owner is read, so that a change between the two arrives as an event
  // instead of being missed.
  xcb_xfixes_select_selection_input(c, root, selection_,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  QCoreApplication::instance()->installNativeEventFilter(this);
  readOwner();
}

X11CompositorWatch::~X11CompositorWatch() {
  if (connection_ && QCoreApplication::instance())
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

void X11CompositorWatch::readOwner() {
  const auto owner = own(
      xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection_), nullptr));
  const bool compositing = owner && owner->owner != XCB_WINDOW_NONE;
  if (compositing == compositing_) return;
  compositing_ = compositing;
  emit compositingChanged(compositing_);
}

bool X11CompositorWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (!connection_ || eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit only marks an event sent by another client, so it is masked off: 0xd7 and 0x57
  // both give 0x57.
  if ((event->response_type & 0x7f) != selectionNotify_) return false;
  const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
  if (notify->selection != selection_) return false;
  // The window-destroy and client-close subtypes count as no compositor whatever the owner field
  // holds.
  const bool compositing =
      notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && notify->owner != XCB_WINDOW_NONE;
  if (compositing != compositing_) {
    compositing_ = compositing;
    emit compositingChanged(compositing_);
  }
  return false;  // Qt follows the same selection for its own purposes
}

}  // namespace pellowynd
