#!/usr/bin/python3
# Test only: KWin's workspace as one raw image (KWin passes the pixels through a pipe, which
# gdbus cannot give it), in device pixels. Writes the pixels to argv[1] and prints "width height stride format".
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
read_end, write_end = os.pipe()
fds = Gio.UnixFDList.new()
index = fds.append(write_end)
os.close(write_end)
reply = {}


def done(connection, result):
    reply["value"] = connection.call_with_unix_fd_list_finish(result)[0].unpack()[0]
    loop.quit()


loop = GLib.MainLoop()
# Asynchronous: KWin answers first and writes the pixels from another thread; this process
# keeps a copy of the pipe's write end, so the image is read by its size, not to the end.
bus.call_with_unix_fd_list("org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
                           "CaptureWorkspace", GLib.Variant("(a{sv}h)", ({"native-resolution": GLib.Variant("b", True)}, index)), GLib.VariantType("(a{sv})"),
                           Gio.DBusCallFlags.NONE, 10000, fds, None, done)
loop.run()
info = reply["value"]
size = info["stride"] * info["height"]
data = bytearray()
with os.fdopen(read_end, "rb") as pipe:
    while len(data) < size:
        chunk = pipe.read(size - len(data))
        if not chunk:
            break
        data += chunk
with open(sys.argv[1], "wb") as out:
    out.write(data)
print(info["width"], info["height"], info["stride"], info["format"])
