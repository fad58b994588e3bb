/*
 * Acts as a separate X client for tests, creating windows with chosen properties and, on request,
 * publishing the root properties of a window manager. All methods share one connection, whose
 * requests xcb buffers, so each public operation that changes a window or property ends in flush()
 * or sync(). flush() only sends the requests, while sync() also waits until the server has handled
 * them. The helpers at the end let tests wait for asynchronous effects and run external commands.
 */
#include "platform/x11/X11TestDesktop.h"
#include "support/QtEventLoop.h"

#include <sys/wait.h>
#include <QCoreApplication>
#include <cstdlib>
#include <cstring>

namespace pellowynd::testing {

X11TestDesktop::X11TestDesktop() {
  int screen = 0;
  connection_ = xcb_connect(nullptr, &screen);
  // xcb_connect returns an object even on failure, and that object must still be disconnected. The
  // null pointer left behind is what makes ok() false.
  if (xcb_connection_has_error(connection_)) {
    xcb_disconnect(connection_);
    connection_ = nullptr;
    return;
  }
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

X11TestDesktop::~X11TestDesktop() {
  if (connection_) xcb_disconnect(connection_);
}

// Each call is a round trip without a cache. The 0 asks the server to create an unknown name, so
// XCB_ATOM_NONE comes back only when the request fails.
xcb_atom_t X11TestDesktop::atom(const char* name) {
  auto* reply = xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
      nullptr);
  const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return value;
}

void X11TestDesktop::setCardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                  const std::vector<std::uint32_t>& v) {
  // Format 32 makes the length a count of elements, not bytes. An empty vector leaves the property
  // present but empty, and sending is left to the caller.
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, property, type, 32,
                      static_cast<std::uint32_t>(v.size()), v.data());
}

void X11TestDesktop::becomeWindowManager() {
  check_ = xcb_generate_id(connection_);
  // An input-only window draws nothing and must have zero depth and border; placed at -10,-10 with
  // size 1x1, it also lies outside the screen.
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, check_, root_, -10, -10, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  setCardinals(check_, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, {check_});
  setCardinals(root_, atom("_NET_SUPPORTED"), XCB_ATOM_ATOM,
               {atom("_NET_CLIENT_LIST"), atom("_NET_ACTIVE_WINDOW"), atom("_NET_WM_STATE"),
                atom("_NET_WM_STATE_HIDDEN"), atom("_NET_FRAME_EXTENTS")});
  setClientList({});
  setActive(XCB_WINDOW_NONE);
  // The root's pointer to the check window is written last, so a client reacting to it finds the
  // check window and the other properties already in place.
  setCardinals(root_, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, {check_});
  sync();
}

void X11TestDesktop::retireWindowManager() {
  if (check_ != XCB_WINDOW_NONE) xcb_destroy_window(connection_, check_);
  // Clearing the id keeps a second call from destroying the same window twice.
  check_ = XCB_WINDOW_NONE;
  xcb_delete_property(connection_, root_, atom("_NET_SUPPORTING_WM_CHECK"));
  sync();
}

xcb_window_t X11TestDesktop::createWindow(const WindowSpec& spec, bool map) {
  const xcb_window_t window = xcb_generate_id(connection_);
  const std::uint32_t white = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->white_pixel;
  // When white is false the value mask is 0, so the server ignores the pointer to the pixel value.
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, static_cast<std::int16_t>(spec.x),
                    static_cast<std::int16_t>(spec.y), static_cast<std::uint16_t>(spec.width),
                    static_cast<std::uint16_t>(spec.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, spec.white ? std::uint32_t{XCB_CW_BACK_PIXEL} : 0u, &white);
  // WM_CLASS holds two strings, each ended by a null byte that counts towards the length: "codex"
  // and "com.openai.codex" take 6 + 17 = 23 bytes.
  std::string wmClass = spec.wmInstance;
  wmClass.push_back('\0');
  wmClass += spec.wmClass;
  wmClass.push_back('\0');
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
  setCardinals(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, {static_cast<std::uint32_t>(spec.pid)});
  if (!spec.gtkApplicationId.empty()) setText(window, "_GTK_APPLICATION_ID", spec.gtkApplicationId);
  // Openbox honours the requested position only with a program-specified position hint.
  const std::uint32_t hints[18] = {1u | 4u, 0, 0, 0, 0};  // USPosition | PPosition
  // The property is a fixed structure of 18 32-bit fields, sent in full; fields not announced by
  // the flags in the first one stay zero.
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                      XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
  // Mapping comes after the properties, so a window manager handling the map request can already
  // read class, pid and position hint.
  if (map) xcb_map_window(connection_, window);
  sync();
  return window;
}

void X11TestDesktop::setText(xcb_window_t window, const char* property, const std::string& value) {
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom(property), atom("UTF8_STRING"), 8,
                      static_cast<std::uint32_t>(value.size()), value.data());
  flush();
}

void X11TestDesktop::removeProperty(xcb_window_t window, const char* property) {
  xcb_delete_property(connection_, window, atom(property));
  flush();
}

void X11TestDesktop::destroyWindow(xcb_window_t window) {
  xcb_destroy_window(connection_, window);
  sync();
}

void X11TestDesktop::setClientList(const std::vector<xcb_window_t>& windows) {
  setCardinals(root_, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, {windows.begin(), windows.end()});
  flush();
}

void X11TestDesktop::setActive(xcb_window_t window) {
  // XCB_WINDOW_NONE is stored as the value 0; the property itself stays in place.
  setCardinals(root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, {window});
  flush();
}

void X11TestDesktop::setFrameExtents(xcb_window_t window, std::uint32_t left, std::uint32_t right,
                                     std::uint32_t top, std::uint32_t bottom) {
  // EWMH fixes the order left, right, top, bottom.
  setCardinals(window, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, {left, right, top, bottom});
  flush();
}

void X11TestDesktop::setHidden(xcb_window_t window, bool hidden) {
  std::vector<std::uint32_t> state;
  if (hidden) state.push_back(atom("_NET_WM_STATE_HIDDEN"));
  // Replaces the whole state list, so showing a window again also clears other states set on it.
  setCardinals(window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, state);
  if (hidden) {
    xcb_unmap_window(connection_, window);
  } else {
    xcb_map_window(connection_, window);
  }
  flush();
}

void X11TestDesktop::move(xcb_window_t window, int x, int y) {
  // The values must follow the order of the mask bits, x before y. Negative coordinates survive
  // the cast, since the server reads the low bits as signed.
  const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
  xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
  flush();
}

void X11TestDesktop::resize(xcb_window_t window, int width, int height) {
  const std::uint32_t values[] = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
  flush();
}

std::optional<X11TestDesktop::DeviceRect> X11TestDesktop::managerFrame(xcb_window_t client) {
  xcb_window_t current = client;
  // Climbs until the parent is the root. With client, inner window, frame and root nested in that
  // order, current moves from client to inner to frame and stops there. The bound limits the walk
  // to 16 queries.
  for (int depth = 0; depth < 16; ++depth) {
    auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, current), nullptr);
    if (!tree) return std::nullopt;
    const xcb_window_t parent = tree->parent;
    const bool atTop = parent == tree->root;
    std::free(tree);
    if (atTop) break;
    current = parent;
  }
  // No step was taken, so the client is itself a child of the root and has no frame.
  if (current == client) return std::nullopt;
  auto* g = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, current), nullptr);
  if (!g) return std::nullopt;
  // The position already refers to the border's outer corner, while the size excludes the border:
  // width 100 with border 1 gives 102.
  const DeviceRect rect{static_cast<double>(g->x), static_cast<double>(g->y),
                        g->width + 2.0 * g->border_width, g->height + 2.0 * g->border_width};
  std::free(g);
  return rect;
}

void X11TestDesktop::sync() {
  // The server handles one connection's requests in order, so this reply proves that the earlier
  // ones are done. Its content is not needed, and work by other clients is not covered.
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

bool spinUntil(const std::function<bool()>& condition, int timeoutMs) {
  return runEventsUntil(condition, timeoutMs);
}

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  // A command killed by a signal, or one that could not be started, yields -1, which callers
  // expecting 0 see as failure. Qt events are not processed while the command runs.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace pellowynd::testing
