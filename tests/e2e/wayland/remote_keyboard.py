#!/usr/bin/python3
# A user at the keyboard of a headless GNOME Shell session, through Mutter's remote-desktop
# interface: input the compositor counts as the user's and no X11 client sees. It prints
# "keyboard ready" once its session runs, then types one key (A) at each SIGUSR1.
import signal
import sys

from gi.repository import Gio, GLib

BUS_NAME = "org.gnome.Mutter.RemoteDesktop"
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
path = bus.call_sync(BUS_NAME, "/org/gnome/Mutter/RemoteDesktop", BUS_NAME, "CreateSession", None,
                     GLib.VariantType("(o)"), Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]


def call(method, arguments=None):
    bus.call_sync(BUS_NAME, path, BUS_NAME + ".Session", method, arguments, None, Gio.DBusCallFlags.NONE, 5000, None)


def key(code):
    call("NotifyKeyboardKeycode", GLib.Variant("(ub)", (code, True)))
    call("NotifyKeyboardKeycode", GLib.Variant("(ub)", (code, False)))


call("Start")
# The first key of a session is lost: a Shift goes first.
key(42)
loop = GLib.MainLoop()


def ready():
    print("keyboard ready", flush=True)
    return GLib.SOURCE_REMOVE


def typed():
    key(30)
    print("typed a key", flush=True)
    return GLib.SOURCE_CONTINUE


GLib.timeout_add(300, ready)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, typed)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or GLib.SOURCE_REMOVE)
loop.run()
sys.exit(0)
