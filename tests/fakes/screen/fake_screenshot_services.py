#!/usr/bin/env python3
"""GNOME Shell's screenshot service and the desktop portal's, as a Wayland
session offers them, on the test's private session bus.

  fake_screenshot_services.py WIDTH HEIGHT GNOME PORTAL [impostor]

GNOME and PORTAL are each "ok", "refuse" or "absent". Each paints the
desktop as four quadrants in its own colours (see PALETTES), so a test can
tell which one answered. With "impostor" another connection answers the
portal's request first, with a picture in the impostor's colours.
Prints "ready" once the names are owned.
"""
import os
import struct
import sys
import tempfile
import zlib

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PALETTES = {
    "gnome": [(200, 0, 0), (0, 200, 0), (0, 0, 200), (200, 200, 200)],
    "portal": [(250, 120, 0), (0, 120, 250), (120, 0, 120), (10, 10, 10)],
    "impostor": [(255, 0, 255)] * 4,
}


def png(width, height, x0, y0, full_w, full_h, palette):
    rows = bytearray()
    for y in range(y0, y0 + height):
        rows.append(0)
        for x in range(x0, x0 + width):
            q = (1 if x >= full_w // 2 else 0) + (2 if y >= full_h // 2 else 0)
            rows.extend(palette[q])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(rows), 1)) + chunk(b"IEND", b""))


class Shell(dbus.service.Object):
    def __init__(self, bus, width, height, mode):
        super().__init__(bus, "/org/gnome/Shell/Screenshot")
        self.size = (width, height)
        self.mode = mode

    @dbus.service.method("org.gnome.Shell.Screenshot", in_signature="iiiibs", out_signature="bs")
    def ScreenshotArea(self, x, y, w, h, flash, filename):
        if self.mode == "refuse":
            return False, ""
        with open(filename, "wb") as f:
            f.write(png(w, h, x, y, self.size[0], self.size[1], PALETTES["gnome"]))
        return True, filename


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, response, results):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus, width, height, mode, impostor_bus):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.bus = bus
        self.size = (width, height)
        self.mode = mode
        self.impostor_bus = impostor_bus
        self.folder = tempfile.mkdtemp(prefix="fake-portal-")

    def picture(self, name, palette):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as f:
            f.write(png(self.size[0], self.size[1], 0, 0, self.size[0], self.size[1], PALETTES[palette]))
        return "file://" + path

    @dbus.service.method("org.freedesktop.portal.Screenshot", in_signature="sa{sv}", out_signature="o",
                         sender_keyword="sender")
    def Screenshot(self, parent, options, sender):
        token = str(options.get("handle_token", "t"))
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender[1:].replace(".", "_"), token)
        request = Request(self.bus, path)
        if self.impostor_bus is not None:
            fake = Request(self.impostor_bus, path)
            uri = self.picture("impostor.png", "impostor")
            GLib.idle_add(lambda: fake.Response(dbus.UInt32(0), {"uri": uri}) and False)

        def answer():
            if self.mode == "refuse":
                request.Response(dbus.UInt32(1), {})
            else:
                request.Response(dbus.UInt32(0), {"uri": self.picture("shot.png", "portal")})
            return False

        GLib.timeout_add(200, answer)
        return dbus.ObjectPath(path)


def main():
    width, height, gnome, portal = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
    impostor = len(sys.argv) > 5 and sys.argv[5] == "impostor"
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    keep = []
    if gnome != "absent":
        keep.append(dbus.service.BusName("org.gnome.Shell.Screenshot", bus))
        keep.append(Shell(bus, width, height, gnome))
    if portal != "absent":
        keep.append(dbus.service.BusName("org.freedesktop.portal.Desktop", bus))
        impostor_bus = dbus.SessionBus(private=True) if impostor else None
        keep.append(Portal(bus, width, height, portal, impostor_bus))
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
