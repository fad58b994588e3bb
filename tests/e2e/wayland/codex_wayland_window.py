#!/usr/bin/python3
# A native Wayland window that presents itself as the official Codex app: app id "chatgpt",
# class "ChatGPT", its process named ChatGPT. Arguments: width height.
import ctypes
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

# The process name the desktop shows (/proc/PID/comm).
ctypes.CDLL(None).prctl(15, b"ChatGPT", 0, 0, 0)
GLib.set_prgname(sys.argv[3] if len(sys.argv) > 3 else "chatgpt")
GLib.set_application_name("ChatGPT")
window = Gtk.Window(title="ChatGPT")
window.set_default_size(int(sys.argv[1]), int(sys.argv[2]))
window.connect("destroy", Gtk.main_quit)
# A plain colour that no picture of Pellowynd uses.
css = Gtk.CssProvider()
css.load_from_data(b"window { background: #204020; }")
Gtk.StyleContext.add_provider_for_screen(window.get_screen(), css, Gtk.STYLE_PROVIDER_PRIORITY_USER)
window.show_all()
Gtk.main()
