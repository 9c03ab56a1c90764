#!/usr/bin/python3
"""A stand-in desktop settings portal, started by the session bus on demand
(bus activation) the way a desktop starts xdg-desktop-portal: it owns
org.freedesktop.portal.Desktop and offers org.freedesktop.portal.Settings
with one setting, org.freedesktop.appearance color-scheme (0 no preference,
1 dark, 2 light), and its SettingChanged signal.

    settings_portal.py LOG SCHEME [--no-read-one] [--hold]

LOG gets one JSON line per call ({"method": ..., "args": [...]}). SCHEME is
the value to start with. --no-read-one leaves ReadOne out, as portals older
than it are (Debian 12's), so that only Read answers; Read wraps the value
in one variant more than ReadOne, as the real portal does.

A test changes the value with the method Set(u) of the interface
com.morivel.TavorinTest.Portal on the same object, as the desktop does when
the user picks another style: the value changes and SettingChanged goes out.
With --hold, a slow portal: reads get no answer until the method Release()
of that interface answers all of them.

It needs PyGObject (python3-gi), so it runs on the system's Python."""

import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"
CONTROL = "com.morivel.TavorinTest.Portal"
NAMESPACE = "org.freedesktop.appearance"
KEY = "color-scheme"


def interfaces(read_one):
    one = """
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>""" if read_one else ""
    return f"""
<node>
  <interface name="{SETTINGS}">
    <method name="ReadAll">
      <arg type="as" name="namespaces" direction="in"/>
      <arg type="a{{sa{{sv}}}}" name="value" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>{one}
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="{CONTROL}">
    <method name="Set">
      <arg type="u" name="scheme" direction="in"/>
    </method>
    <method name="Release"/>
  </interface>
</node>
"""


def main():
    log = sys.argv[1]
    state = {"scheme": int(sys.argv[2])}
    read_one = "--no-read-one" not in sys.argv[3:]
    held = [] if "--hold" in sys.argv[3:] else None  # reads waiting for Release
    loop = GLib.MainLoop()
    node = Gio.DBusNodeInfo.new_for_xml(interfaces(read_one))

    def record(method, args):
        with open(log, "a", encoding="utf-8") as f:
            f.write(json.dumps({"method": method, "args": args}) + "\n")

    def value():
        return GLib.Variant("u", state["scheme"])

    def not_found(invocation):
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound",
                                     "Requested setting not found")

    def on_settings(conn, _sender, _path, _iface, method, params, invocation):
        args = params.unpack()
        record(method, list(args))
        if method == "ReadAll":
            wanted = args[0]
            found = {NAMESPACE: {KEY: value()}} if (not wanted or NAMESPACE in wanted) else {}
            invocation.return_value(GLib.Variant("(a{sa{sv}})", (found,)))
        elif (args[0], args[1]) != (NAMESPACE, KEY):
            not_found(invocation)
        elif held is not None:
            held.append((method, invocation))
        else:
            answer(method, invocation)

    def answer(method, invocation):
        if method == "ReadOne":
            invocation.return_value(GLib.Variant("(v)", (value(),)))
        else:
            invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", value()),)))

    def on_control(conn, _sender, _path, _iface, method, params, invocation):
        if method == "Release":
            record(method, [])
            for waiting in held or []:
                answer(*waiting)
            if held:
                held.clear()
            invocation.return_value(None)
            return
        (scheme,) = params.unpack()
        record(method, [scheme])
        state["scheme"] = scheme
        conn.emit_signal(None, PATH, SETTINGS, "SettingChanged",
                         GLib.Variant("(ssv)", (NAMESPACE, KEY, value())))
        invocation.return_value(None)

    def get_property(_conn, _sender, _path, _iface, name):
        return GLib.Variant("u", 2 if read_one else 1)

    def on_bus(conn, _name):
        conn.register_object(PATH, node.interfaces[0], on_settings, get_property, None)
        conn.register_object(PATH, node.interfaces[1], on_control, None, None)

    def on_lost(_conn, _name):
        print(f"lost or never got {NAME}", file=sys.stderr)
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, on_bus, None, on_lost)
    loop.run()
    return 1


if __name__ == "__main__":
    sys.exit(main())
