/*
 * Finds the frontmost window of a supported app, tells whether a given window has the focus and
 * asks the window manager to activate one. Each operation fetches Qt's connection and interns its
 * atoms anew, and nothing is kept between calls, so a window found by topmost may be gone when
 * isActive or activate receives it. Property reads are blocking round trips to the server, and
 * smart pointers release their replies with free.
 */
#include "platform/x11/X11SupportedAppWindows.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "signals/SupportedAppIdentity.h"

namespace pellowynd {
namespace {

xcb_connection_t* qtConnection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// The 0 is only_if_exists: an unknown name is created, so XCB_ATOM_NONE comes back only when the
// request itself fails.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

using Reply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>;

Reply property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, std::uint32_t longs) {
  return Reply(xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, longs),
                                      nullptr),
               &std::free);
}

// Empty for a failed read, a missing property (format 0) or one not made of bytes. The explicit
// length keeps embedded NULs, which topmost needs to split WM_CLASS.
std::string text(const Reply& reply) {
  if (!reply || reply->format != 8) return {};
  const auto length = static_cast<std::size_t>(std::max(xcb_get_property_value_length(reply.get()), 0));
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
}

xcb_window_t rootOf(xcb_connection_t* c) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  return screens.rem > 0 ? screens.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

}  // namespace

std::unique_ptr<X11SupportedAppWindows> X11SupportedAppWindows::create() {
  if (!qtConnection()) return nullptr;
  return std::unique_ptr<X11SupportedAppWindows>(new X11SupportedAppWindows());
}

std::optional<SupportedAppWindows::Window> X11SupportedAppWindows::topmost() {
  xcb_connection_t* c = qtConnection();
  if (!c) return std::nullopt;
  const xcb_window_t root = rootOf(c);
  Reply list = property(c, root, atom(c, "_NET_CLIENT_LIST_STACKING"), 4096);
  // A window manager without a stacking list still has the client list (oldest first).
  if (!list || list->format != 32) list = property(c, root, atom(c, "_NET_CLIENT_LIST"), 4096);
  if (!list || list->format != 32) return std::nullopt;
  const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
  // The length is in bytes and an id takes four: 12 bytes are three windows, visited as 2, 1, 0.
  const int count = xcb_get_property_value_length(list.get()) / 4;
  const xcb_atom_t gtk = atom(c, "_GTK_APPLICATION_ID");
  const xcb_atom_t kde = atom(c, "_KDE_NET_WM_DESKTOP_FILE");
  const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
  // Bottom to top in the list: the topmost is the last.
  for (int i = count - 1; i >= 0; --i) {
    const xcb_window_t window = windows[i];
    WindowIdentity identity;
    // WM_CLASS holds two NUL-terminated texts. For "app\0App\0" split is 3, the instance is "app"
    // and the class starts at offset 4. Without a NUL, substr takes the whole text and the class
    // stays unset.
    const std::string both = text(property(c, window, XCB_ATOM_WM_CLASS, 256));
    const auto split = both.find('\0');
    identity.wmClassInstance = both.substr(0, split);
    if (split != std::string::npos) identity.wmClass = std::string(both.c_str() + split + 1);
    identity.gtkApplicationId = text(property(c, window, gtk, 256));
    identity.desktopFile = text(property(c, window, kde, 256));
    if (const Reply pid = property(c, window, pidAtom, 1); pid && pid->format == 32 &&
                                                           xcb_get_property_value_length(pid.get()) == 4) {
      const auto value = *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get()));
      // With an error code the read does not throw when the process has exited or its link is
      // unreadable; the window is then judged without a path.
      std::error_code error;
      const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(value) + "/exe", error);
      if (!error) identity.executablePath = exe.string();
    }
    const auto application = tovrelDesktopApplicationFromBundleIdentifier(supportedAppIdentity(identity));
    if (application) return Window{window, *application};
  }
  return std::nullopt;
}

bool X11SupportedAppWindows::isActive(const Window& window) {
  xcb_connection_t* c = qtConnection();
  if (!c) return false;
  const Reply active = property(c, rootOf(c), atom(c, "_NET_ACTIVE_WINDOW"), 1);
  // The length check keeps the dereference below from reading an empty property.
  if (!active || active->format != 32 || xcb_get_property_value_length(active.get()) != 4) return false;
  return *static_cast<const xcb_window_t*>(xcb_get_property_value(active.get())) == window.id;
}

bool X11SupportedAppWindows::activate(const Window& window) {
  xcb_connection_t* c = qtConnection();
  if (!c || window.id == 0) return false;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = static_cast<xcb_window_t>(window.id);
  event.type = atom(c, "_NET_ACTIVE_WINDOW");
  event.data.data32[0] = 2;  // source indication: a pager, acting for the user
  event.data.data32[1] = XCB_CURRENT_TIME;
  event.data.data32[2] = XCB_WINDOW_NONE;
  // Sent to the root with the substructure masks, because that is where the window manager
  // listens; event.window names the target.
  xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  // xcb buffers requests, so without the flush this could wait unsent. True means the request went
  // out, not that the window manager granted it.
  xcb_flush(c);
  return true;
}

}  // namespace pellowynd
