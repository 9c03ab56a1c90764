#!/usr/bin/env python3
"""Reads and presses what a running program shows, through the accessibility
bus (AT-SPI), as a screen reader user meets it: the web page in its web view
and the bar above it. Runs under the system's Python (python3-gi,
gir1.2-atspi-2.0):

    atspi_page.py PID page          JSON: the web document shown: {"title", "url",
                                    "texts", "buttons"}, or null without one
    atspi_page.py PID notice        JSON: the bar above the web view: {"texts",
                                    "buttons"}, or null without one
    atspi_page.py PID press NAME    presses the button NAME of the web document
    atspi_page.py PID notice-press NAME
                                    presses the button NAME of the bar
    atspi_page.py PID notice-focus NAME
                                    moves the keyboard focus to the button NAME of
                                    the bar
    atspi_page.py PID find          JSON: the find bar below the web view, while it
                                    shows: {"texts", "buttons", "field"}, else null
    atspi_page.py PID menu          JSON: the names of the items of the pop-up menu
                                    that shows (the page's context menu), else []
    atspi_page.py PID message       JSON: the native message that stands in the
                                    web view's place: {"texts", "buttons"}, or
                                    null without one
    atspi_page.py PID message-press NAME
                                    presses the button NAME of that message
    atspi_page.py PID notices       JSON: every bar shown, as `notice` gives one

The web document lives in the web process; while that process does not
answer, only the program's own accessibles are read (a call into the hung
process would wait for its answer), so `notice` and `notice-press` never go
into the document, and every call gives up after a short time. Status 2: the
program is not on the bus (yet); 3: the document went while it was read.
"""
import json
import sys

import gi
from gi.repository import GLib

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

Atspi.set_timeout(2000, 10000)


def children(node):
    try:
        return [c for c in (node.get_child_at_index(i) for i in range(node.get_child_count()))
                if c is not None]
    except GLib.Error:
        return []


def find(node, pred, depth=0, own_pid=None):
    if depth > 40:
        return None
    try:
        if own_pid is not None and node.get_process_id() != own_pid:
            return None
        if pred(node):
            return node
    except GLib.Error:
        return None
    for c in children(node):
        found = find(c, pred, depth + 1, own_pid)
        if found is not None:
            return found
    return None


def app_of(pid):
    desktop = Atspi.get_desktop(0)
    for app in children(desktop):
        try:
            if app.get_process_id() == pid:
                return app
        except GLib.Error:
            continue
    return None


def role(node):
    try:
        return node.get_role_name()
    except GLib.Error:
        return ""


def describe(root, own_pid=None):
    texts, buttons = [], []  # what is showing

    def walk(node, depth=0):
        if depth > 40:
            return
        try:
            if own_pid is not None and node.get_process_id() != own_pid:
                return
            if not node.get_state_set().contains(Atspi.StateType.SHOWING):
                return
            r = node.get_role_name()
            if r == "push button":
                buttons.append(node.get_name())
                return
            text = Atspi.Text.get_text(node, 0, -1) if node.get_text_iface() else ""
            if r in ("heading", "paragraph", "label", "list item") and text.strip():
                texts.append(" ".join(text.replace("\ufffc", "").split()))
        except GLib.Error:
            return
        for c in children(node):
            walk(c, depth + 1)
    walk(root)
    return texts, buttons


def press(node):
    action = node.get_action_iface()
    return action is not None and action.get_n_actions() > 0 and action.do_action(0)


def main():
    pid, command = int(sys.argv[1]), sys.argv[2]
    app = app_of(pid)
    if app is None:
        print(f"no application with process id {pid} on the accessibility bus", file=sys.stderr)
        return 2
    if command in ("page", "press"):
        doc = find(app, lambda n: n.get_role_name() == "document web")
        if command == "page":
            if doc is None:
                print("null")
                return 0
            try:
                texts, buttons = describe(doc)
                try:
                    url = doc.get_document_iface().get_document_attribute_value("URI")
                except (GLib.Error, AttributeError):
                    url = None
                title = doc.get_name()
            except GLib.Error as e:
                # The web process replaced the document (or ended) while it
                # was read: there is no page to describe yet.
                print(f"the document went while it was read: {e.message}", file=sys.stderr)
                return 3
            print(json.dumps({"title": title, "url": url, "texts": texts, "buttons": buttons}))
            return 0
        button = doc and find(doc, lambda n: n.get_role_name() == "push button" and
                              n.get_name() == sys.argv[3])
        return 0 if button is not None and press(button) else 1
    if command in ("message", "message-press"):
        def showing_alert(n):
            return n.get_role_name() == "alert" and n.get_state_set().contains(
                Atspi.StateType.SHOWING)
        message = find(app, showing_alert, own_pid=pid)
        if command == "message":
            if message is None:
                print("null")
                return 0
            texts, buttons = describe(message, own_pid=pid)
            print(json.dumps({"texts": texts, "buttons": buttons}))
            return 0
        button = message and find(message, lambda n: n.get_role_name() == "push button" and
                                  n.get_name() == sys.argv[3], own_pid=pid)
        return 0 if button is not None and press(button) else 1
    if command == "notices":
        bars = []

        def collect(node, depth=0):
            if depth > 40:
                return
            try:
                if node.get_process_id() != pid:
                    return
                if node.get_role_name() == "info bar":
                    if node.get_state_set().contains(Atspi.StateType.SHOWING):
                        texts, buttons = describe(node, own_pid=pid)
                        bars.append({"texts": texts, "buttons": buttons})
                    return
            except GLib.Error:
                return
            for c in children(node):
                collect(c, depth + 1)
        collect(app)
        print(json.dumps(bars))
        return 0
    bar = find(app, lambda n: n.get_role_name() == "info bar", own_pid=pid)
    if command == "notice":
        if bar is None:
            print("null")
            return 0
        texts, buttons = describe(bar, own_pid=pid)
        print(json.dumps({"texts": texts, "buttons": buttons}))
        return 0
    if command in ("notice-press", "notice-focus"):
        button = bar and find(bar, lambda n: n.get_role_name() == "push button" and
                              n.get_name() == sys.argv[3], own_pid=pid)
        if button is None:
            return 1
        if command == "notice-focus":
            component = button.get_component_iface()
            return 0 if component is not None and component.grab_focus() else 1
        return 0 if press(button) else 1
    if command == "find":
        bar = find(app, lambda n: n.get_role_name() == "tool bar" and
                   n.get_name() == "Find in page", own_pid=pid)
        if bar is None or not bar.get_state_set().contains(Atspi.StateType.SHOWING):
            print("null")
            return 0
        texts, buttons = describe(bar, own_pid=pid)
        field = find(bar, lambda n: n.get_name() == "Find" and n.get_text_iface() is not None,
                     own_pid=pid)
        print(json.dumps({"texts": texts, "buttons": buttons,
                          "field": Atspi.Text.get_text(field, 0, -1) if field else None}))
        return 0
    if command == "menu":
        names = []

        def items(node, depth=0):
            if depth > 40:
                return
            try:
                if node.get_process_id() != pid:
                    return
                if node.get_role_name() == "menu item":
                    if node.get_state_set().contains(Atspi.StateType.SHOWING):
                        names.append(node.get_name())
                    return
            except GLib.Error:
                return
            for c in children(node):
                items(c, depth + 1)
        # A pop-up menu is a window of its own, beside the main window.
        for window in children(app):
            if role(window) != "frame":
                items(window)
        print(json.dumps(names))
        return 0
    print(f"unknown command {command!r}", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
