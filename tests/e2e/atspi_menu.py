"""Reads and drives the menus of a running application through the
accessibility bus. Runs under the system's Python (pyatspi is a Debian
package): /usr/bin/python3 atspi_menu.py PID COMMAND [ARGS...]

PID is the application's process id (its name on the bus is whatever GTK
takes from the program name, which packaging sets).

  bar                   JSON: the menu bar's menus and their items
  choose MENU ITEM      opens MENU, then activates its item ITEM
  shown MENU            JSON: the names of MENU's items as it shows them, once opened
  open                  JSON: the names of the bar's menus that are open (their items shown)
  texts TITLE           JSON: the names of everything shown in the window TITLE
  popup                 JSON: the item names of the context menu shown (waits for one)
  where TITLE NAME      JSON: [x, y] on the screen, the middle of what is named NAME
                        and shown in the window TITLE
"""
import json
import sys
import time

import pyatspi


def find_app(pid, timeout=15):
    deadline = time.time() + timeout
    while time.time() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:  # an application that left the bus meanwhile
                continue
        time.sleep(0.2)
    raise SystemExit(f"no application with process id {pid} on the accessibility bus")


def find_bar(app, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        bar = pyatspi.findDescendant(app, lambda a: a.getRole() == pyatspi.ROLE_MENU_BAR, True)
        if bar is not None:
            return bar
        time.sleep(0.2)
    raise SystemExit("no menu bar")


def find_window(app, title, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        frames = [w for w in app if w is not None and title in (w.name or "")]
        if frames:
            return frames[0]
        time.sleep(0.2)
    raise SystemExit(f"no window named like {title!r}")


def describe(item):
    state = item.getState()
    entry = {"name": item.name, "role": item.getRoleName(),
             "sensitive": state.contains(pyatspi.STATE_SENSITIVE)}
    try:
        entry["keys"] = item.queryAction().getKeyBinding(0)
    except NotImplementedError:
        pass
    return entry


def main():
    pid, command = int(sys.argv[1]), sys.argv[2]
    app = find_app(pid)
    if command == "bar":
        bar = find_bar(app)
        menus = [{"name": m.name, "items": [describe(i) for i in m]} for m in bar]
        print(json.dumps(menus))
    elif command == "open":
        bar = find_bar(app)
        print(json.dumps([m.name for m in bar
                          if any(i.getState().contains(pyatspi.STATE_SHOWING) for i in m)]))
    elif command == "choose":
        bar = find_bar(app)
        menu = next(m for m in bar if m.name == sys.argv[3])
        menu.queryAction().doAction(0)
        time.sleep(0.4)
        item = next(i for i in menu if i.name == sys.argv[4])
        item.queryAction().doAction(0)
    elif command == "shown":
        bar = find_bar(app)
        menu = next(m for m in bar if m.name == sys.argv[3])
        menu.queryAction().doAction(0)
        time.sleep(0.4)
        print(json.dumps([i.name for i in menu if i is not None]))
    elif command == "popup":
        deadline = time.time() + 10
        while True:
            menus = []
            for window in app:
                if window is None:
                    continue
                menu = pyatspi.findDescendant(
                    window, lambda a: a.getRole() == pyatspi.ROLE_MENU and
                    a.getState().contains(pyatspi.STATE_SHOWING) and
                    a.parent is not None and a.parent.getRole() != pyatspi.ROLE_MENU_BAR, True)
                if menu is not None:
                    menus.append(menu)
            if menus or time.time() > deadline:
                break
            time.sleep(0.2)
        if not menus:
            raise SystemExit("no context menu shown")
        print(json.dumps([i.name for i in menus[0]
                          if i is not None and i.getRole() != pyatspi.ROLE_SEPARATOR]))
    elif command == "where":
        # Once it shows, and stays where it is: the window manager may still
        # be placing a window just mapped.
        deadline = time.time() + 10
        last = None
        while True:
            node = pyatspi.findDescendant(
                find_window(app, sys.argv[3]), lambda a: a.name == sys.argv[4] and
                a.getState().contains(pyatspi.STATE_SHOWING), True)
            if node is not None:
                box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                point = [box.x + box.width // 2, box.y + box.height // 2]
                if point == last:
                    break
                last = point
            elif time.time() > deadline:
                raise SystemExit(f"nothing named {sys.argv[4]!r} is shown")
            if time.time() > deadline:
                break
            time.sleep(0.2)
        print(json.dumps(last))
    elif command == "texts":
        frame = find_window(app, sys.argv[3])
        names = []

        def walk(node):
            if node is None or not node.getState().contains(pyatspi.STATE_SHOWING):
                return
            if node.name:
                names.append(node.name)
            for child in node:
                walk(child)
        walk(frame)
        print(json.dumps(names))


if __name__ == "__main__":
    main()
