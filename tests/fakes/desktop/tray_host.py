#!/usr/bin/python3
"""A desktop panel's tray host on the session bus: the StatusNotifierWatcher
that tray icons register with. Prints one JSON line once it owns its name
and one for each icon registered.

  tray_host.py
"""
import json

from gi.repository import Gio, GLib

NAME = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

items = []


def emit(**fields):
    print(json.dumps(fields), flush=True)


def on_call(conn, sender, path, iface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        (item,) = params.unpack()
        # An item given by path lives on the caller's own name.
        service = sender + item if item.startswith("/") else item
        if service not in items:
            items.append(service)
        conn.emit_signal(None, PATH, NAME, "StatusNotifierItemRegistered", GLib.Variant("(s)", (service,)))
        emit(type="item", service=service)
    invocation.return_value(None)


def on_get(conn, sender, path, iface, prop):
    if prop == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", items)
    if prop == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def main():
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]

    def acquired(conn, _name):
        conn.register_object(PATH, info, on_call, on_get, None)

    Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, acquired,
                     lambda *_: emit(type="ready"), lambda *_: emit(type="lost"))
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
