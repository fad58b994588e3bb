// A window that presents itself as the Codex desktop app: WM_CLASS and _GTK_APPLICATION_ID
// "com.openai.codex", its own _NET_WM_PID, a title, a plain grey client area. It stays until it
// is killed. Another identifier makes it some other application. With a class, it presents
// itself as an Electron app does: WM_CLASS (identifier, class) and no _GTK_APPLICATION_ID.
//   pellowynd_e2e_codex_window [x y width height [identifier title [class]]]
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
  const xcb_atom_t result = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return result;
}

void setText(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
             const std::string& text) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 8, static_cast<std::uint32_t>(text.size()),
                      text.data());
}

}  // namespace

int main(int argc, char** argv) {
  const int x = argc > 4 ? std::atoi(argv[1]) : 100;
  const int y = argc > 4 ? std::atoi(argv[2]) : 100;
  const int width = argc > 4 ? std::atoi(argv[3]) : 800;
  const int height = argc > 4 ? std::atoi(argv[4]) : 600;

  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
  xcb_screen_t* screen = screens.data;

  const xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t values[] = {0x00505a64u, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);

  const std::string identifier = argc > 6 ? argv[5] : "com.openai.codex";
  const std::string title = argc > 6 ? argv[6] : "Codex";
  const std::string wmClass = argc > 7 ? argv[7] : identifier;
  setText(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, identifier + '\0' + wmClass + '\0');
  const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
  if (argc <= 7) setText(c, window, atom(c, "_GTK_APPLICATION_ID"), utf8, identifier);
  setText(c, window, atom(c, "_NET_WM_NAME"), utf8, title);
  setText(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, title);
  const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                      &pid);
  // Where the window asked to be: the window manager places it there.
  struct {
    std::uint32_t flags, pad[4], minWidth, minHeight, maxWidth, maxHeight, incWidth, incHeight, minAspect[2],
        maxAspect[2], baseWidth, baseHeight, gravity;
  } hints{};
  hints.flags = 1 | 2 | 4 | 8;  // user position and size, program position and size
  hints.pad[0] = static_cast<std::uint32_t>(x);
  hints.pad[1] = static_cast<std::uint32_t>(y);
  hints.pad[2] = static_cast<std::uint32_t>(width);
  hints.pad[3] = static_cast<std::uint32_t>(height);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                      sizeof hints / 4, &hints);
  xcb_map_window(c, window);
  xcb_flush(c);

  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) std::free(event);
  xcb_disconnect(c);
  return 0;
}
