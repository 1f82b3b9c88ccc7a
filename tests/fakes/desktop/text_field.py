#!/usr/bin/python3
"""A test window with a multi-line text field; after each change it prints
the field's whole text as one JSON line.

  test_window.py TITLE
"""
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def emit(**fields):
    print(json.dumps(fields), flush=True)


def main():
    win = Gtk.Window(title=sys.argv[1])
    win.set_default_size(600, 400)
    view = Gtk.TextView()
    view.get_buffer().connect(
        "changed", lambda b: emit(type="text", text=b.get_text(b.get_start_iter(), b.get_end_iter(), True)))
    win.add(view)
    win.connect("map-event", lambda *_: view.grab_focus())
    win.connect("focus-in-event", lambda *_: emit(type="focus"))
    win.connect("destroy", Gtk.main_quit)
    win.show_all()
    win.present()
    Gtk.main()


if __name__ == "__main__":
    main()
