#!/usr/bin/python3
"""A stand-in desktop notification service, started by the session bus on
demand (bus activation) the way a desktop starts its notification daemon: it
owns org.freedesktop.Notifications and answers the freedesktop.org notification
interface's methods (Notify, CloseNotification, GetCapabilities,
GetServerInformation), sending NotificationClosed as a real service does.

    notification_service.py LOG

LOG gets one JSON line per call: {"method": ..., "args": [...]}; Notify's
args are {"app_name", "replaces_id", "app_icon", "summary", "body",
"actions", "hints", "expire_timeout"} and the id it answered ("id").

A test acts as the user on the interface com.morivel.TavorinTest.Notifications
of the same object: Click(u id) sends ActionInvoked(id, "default") and then
NotificationClosed(id, 2), as a service does when the user clicks a
notification's body; Dismiss(u id) sends NotificationClosed(id, 2) alone.

It needs PyGObject (python3-gi), so it runs on the system's Python."""

import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
IFACE = "org.freedesktop.Notifications"
CONTROL = "com.morivel.TavorinTest.Notifications"

XML = f"""
<node>
  <interface name="{IFACE}">
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{{sv}}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
    <method name="CloseNotification">
      <arg type="u" name="id" direction="in"/>
    </method>
    <method name="GetCapabilities">
      <arg type="as" name="capabilities" direction="out"/>
    </method>
    <method name="GetServerInformation">
      <arg type="s" name="name" direction="out"/>
      <arg type="s" name="vendor" direction="out"/>
      <arg type="s" name="version" direction="out"/>
      <arg type="s" name="spec_version" direction="out"/>
    </method>
    <signal name="NotificationClosed">
      <arg type="u" name="id"/>
      <arg type="u" name="reason"/>
    </signal>
    <signal name="ActionInvoked">
      <arg type="u" name="id"/>
      <arg type="s" name="action_key"/>
    </signal>
  </interface>
  <interface name="{CONTROL}">
    <method name="Click">
      <arg type="u" name="id" direction="in"/>
    </method>
    <method name="Dismiss">
      <arg type="u" name="id" direction="in"/>
    </method>
  </interface>
</node>
"""


def plain(value):
    """A hint's value as JSON can hold it (byte arrays, such as image data,
    as their length)."""
    if isinstance(value, (bytes, bytearray)):
        return {"bytes": len(value)}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    return value


def main():
    log = sys.argv[1]
    loop = GLib.MainLoop()
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    state = {"next": 1, "open": set()}

    def record(method, args):
        with open(log, "a", encoding="utf-8") as f:
            f.write(json.dumps({"method": method, "args": args}) + "\n")

    def closed(conn, nid, reason):
        if nid in state["open"]:
            state["open"].discard(nid)
            conn.emit_signal(None, PATH, IFACE, "NotificationClosed",
                             GLib.Variant("(uu)", (nid, reason)))

    def on_call(conn, _sender, _path, _iface, method, params, invocation):
        if method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
            nid = replaces if replaces in state["open"] else state["next"]
            if nid == state["next"]:
                state["next"] += 1
            state["open"].add(nid)
            record(method, {"app_name": app, "replaces_id": replaces, "app_icon": icon,
                            "summary": summary, "body": body, "actions": list(actions),
                            "hints": plain(hints), "expire_timeout": timeout, "id": nid})
            invocation.return_value(GLib.Variant("(u)", (nid,)))
        elif method == "CloseNotification":
            (nid,) = params.unpack()
            record(method, [nid])
            closed(conn, nid, 3)
            invocation.return_value(None)
        elif method == "GetCapabilities":
            record(method, [])
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        else:
            record(method, [])
            invocation.return_value(
                GLib.Variant("(ssss)", ("stand-in", "Tavorin tests", "1", "1.2")))

    def on_control(conn, _sender, _path, _iface, method, params, invocation):
        (nid,) = params.unpack()
        record(method, [nid])
        if method == "Click" and nid in state["open"]:
            conn.emit_signal(None, PATH, IFACE, "ActionInvoked",
                             GLib.Variant("(us)", (nid, "default")))
        closed(conn, nid, 2)
        invocation.return_value(None)

    def on_bus(conn, _name):
        conn.register_object(PATH, node.interfaces[0], on_call, None, None)
        conn.register_object(PATH, node.interfaces[1], on_control, None, None)

    def on_lost(_conn, _name):
        print(f"lost or never got {NAME}", file=sys.stderr)
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, on_bus, None, on_lost)
    loop.run()
    return 1


if __name__ == "__main__":
    sys.exit(main())
