#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "fake-input-client-protocol.h"

namespace pellowynd::testing {

// KWin's fake input (offered under KWIN_WAYLAND_NO_PERMISSION_CHECKS): a Wayland client of the
// test's own that moves the pointer, input the compositor counts as the user's and no X11
// client sees. `socket`: the compositor's Wayland socket, a full path; empty for
// $WAYLAND_DISPLAY.
class FakePointer {
 public:
  explicit FakePointer(const std::string& socket = {}) {
    display_ = wl_display_connect(socket.empty() ? nullptr : socket.c_str());
    if (!display_) return;
    auto* registry = wl_display_get_registry(display_);
    static const wl_registry_listener listener = {
        [](void* data, wl_registry* r, std::uint32_t name, const char* interface, std::uint32_t) {
          if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0)
            static_cast<FakePointer*>(data)->input_ =
                static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(r, name, &org_kde_kwin_fake_input_interface, 1));
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry_add_listener(registry, &listener, this);
    wl_display_roundtrip(display_);
    if (input_) org_kde_kwin_fake_input_authenticate(input_, "pellowynd tests", "idle test");
    wl_display_roundtrip(display_);
  }
  ~FakePointer() {
    if (display_) wl_display_disconnect(display_);
  }
  FakePointer(const FakePointer&) = delete;
  FakePointer& operator=(const FakePointer&) = delete;

  bool available() const { return input_ != nullptr; }
  void move() {
    org_kde_kwin_fake_input_pointer_motion(input_, wl_fixed_from_int(7), wl_fixed_from_int(5));
    wl_display_roundtrip(display_);
  }

 private:
  wl_display* display_ = nullptr;
  org_kde_kwin_fake_input* input_ = nullptr;
};

}  // namespace pellowynd::testing
