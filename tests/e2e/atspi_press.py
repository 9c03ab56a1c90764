#!/usr/bin/env python3
"""Presses a button of a running program through the accessibility interface
(AT-SPI): the first accessible with the given role and name in the program
with that process id gets its first action ("click"). Retries until the
program's accessibility tree has the button, or the time is up.

    atspi_press.py --pid PID --role "push button" --name Close [--timeout 30]

Runs on the session bus of DBUS_SESSION_BUS_ADDRESS; needs python3-gi and
gir1.2-atspi-2.0 (the system's Python)."""

import argparse
import sys
import time

import gi
from gi.repository import GLib

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find(node, role, name, depth=0):
    if depth > 40:
        return None
    try:
        if node.get_role_name() == role and node.get_name() == name:
            return node
        children = [node.get_child_at_index(i) for i in range(node.get_child_count())]
    except GLib.Error:
        return None
    for child in children:
        if child is not None:
            found = find(child, role, name, depth + 1)
            if found:
                return found
    return None


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--pid", type=int, required=True)
    p.add_argument("--role", required=True)
    p.add_argument("--name", required=True)
    p.add_argument("--timeout", type=float, default=30)
    a = p.parse_args()
    deadline = time.monotonic() + a.timeout
    while True:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is None or app.get_process_id() != a.pid:
                    continue
            except GLib.Error:
                continue
            button = find(app, a.role, a.name)
            if button is not None:
                action = button.get_action_iface()
                if action is not None and action.get_n_actions() > 0 and action.do_action(0):
                    return 0
        if time.monotonic() > deadline:
            print(f"no {a.role} named {a.name!r} in process {a.pid}", file=sys.stderr)
            return 1
        time.sleep(0.2)


if __name__ == "__main__":
    sys.exit(main())
