#!/usr/bin/python3
# A small GTK window that offers the files named on its command line as a
# text/uri-list drag, as a file manager does. Usage: drag_source.py FILE...
# It prints "ready" once its window is on screen.
import sys
from pathlib import Path

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

uris = [Path(p).resolve().as_uri() for p in sys.argv[1:]]

window = Gtk.Window(title="Drag source")
window.set_default_size(200, 120)
window.move(0, 0)
box = Gtk.EventBox()
box.add(Gtk.Label(label="drag me"))
window.add(box)

box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
box.drag_source_add_uri_targets()


def on_drag_data_get(_widget, _context, data, _info, _time):
    data.set_uris(uris)


box.connect("drag-data-get", on_drag_data_get)
window.connect("destroy", Gtk.main_quit)


def announce(*_):
    print("ready", flush=True)
    return False


window.connect("map-event", lambda *_: GLib.idle_add(announce))
window.show_all()
Gtk.main()
