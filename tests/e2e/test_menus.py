"""The application menu bar in real GTK: its menus and titles, the editing
shortcuts acting on the page, Close Window, Quit and the About dialog."""
import json
import os
import subprocess
import unittest

from run_scenario import VERSION, ScenarioTest

HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_PYTHON = "/usr/bin/python3"


class MenuBarTest(ScenarioTest):
    def atspi(self, s, *args):
        """Runs atspi_menu.py against the binary on its session's buses."""
        r = subprocess.run([SYSTEM_PYTHON, os.path.join(HERE, "atspi_menu.py"),
                            str(s.binary_proc.pid)] +
                           list(args), env=s.env, capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout) if r.stdout.strip() else None

    def start(self, scenario):
        # The accessibility bridge on, so the bar can be read as a user's
        # screen reader reads it.
        s = self.session(scenario, env={"NO_AT_BRIDGE": "0"})
        s.wait_done(timeout=60)
        return s

    def test_bar_shows_the_six_menus_and_their_items(self):
        s = self.start("menu_edit")
        menus = self.atspi(s, "bar")
        s.screenshot("menu-bar")
        self.assertEqual([m["name"] for m in menus],
                         ["Tavorin", "File", "Edit", "View", "Window", "Help"])
        items = {m["name"]: [(i["name"], i["sensitive"]) for i in m["items"]] for m in menus}
        self.assertEqual(items["Tavorin"], [
            ("About Tavorin", True), ("", True), ("Services", False), ("", True),
            ("Hide Tavorin", True), ("Hide Others", False), ("", True), ("Quit Tavorin", True)])
        self.assertEqual([n for n, _ in items["Edit"]],
                         ["Undo", "Redo", "", "Cut", "Copy", "Paste", "Select All"])
        self.assertEqual([n for n, _ in items["Window"]], ["Minimize", "Zoom", "", "Close Window"])
        self.assertEqual(items["File"], [("Close Window", True)])
        self.assertEqual(items["View"], [("Toggle Full Screen", True)])
        self.assertEqual(items["Help"], [])
        # "mnemonic;menu path;shortcut", as ATK words an item's key bindings.
        keys = {i["name"]: i.get("keys", "").split(";") for m in menus for i in m["items"]}
        shortcuts = {name: k[-1] for name, k in keys.items() if k[-1]}
        self.assertEqual(shortcuts, {
            "Hide Tavorin": "<Primary>h", "Hide Others": "<Primary><Alt>h",
            "Quit Tavorin": "<Primary>q", "Close Window": "<Primary>w", "Undo": "<Primary>z",
            "Redo": "<Primary><Shift>z", "Cut": "<Primary>x", "Copy": "<Primary>c",
            "Paste": "<Primary>v", "Select All": "<Primary>a", "Toggle Full Screen": "F11",
            "Minimize": "<Primary>m"})
        self.assertEqual([keys[n][0] for n in ("Copy", "Cut", "Paste", "Select All", "Minimize")],
                         ["c", "t", "p", "a", "m"])
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)

    def test_editing_shortcuts_act_on_the_focused_field(self):
        s = self.start("menu_edit")
        s.key("ctrl+a")
        s.key("ctrl+c")
        s.key("Tab")
        s.wait_report({"focus": "b"})
        n = len(s.reports())
        s.key("ctrl+v")
        pasted = s.wait_report(lambda r: r.get("field") == "b", after=n)
        self.assertEqual(pasted, {"field": "b", "value": "hello world",
                                  "inputType": "insertFromPaste"})
        n = len(s.reports())
        s.key("ctrl+z")
        undone = s.wait_report(lambda r: r.get("field") == "b", after=n)
        self.assertEqual(undone, {"field": "b", "value": "", "inputType": "historyUndo"})
        # The menu took the keys: the page saw none of them.
        self.assertFalse([r for r in s.reports() if "page_keydown" in r])
        s.key("ctrl+w")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.stderr(), "")

    def test_window_items_full_screen_zoom_and_minimize(self):
        s = self.start("menu_edit")
        s.key("F11")
        s.wait_window_state(lambda st: "_NET_WM_STATE_FULLSCREEN" in st)
        s.key("F11")
        s.wait_window_state(lambda st: "_NET_WM_STATE_FULLSCREEN" not in st)
        self.atspi(s, "choose", "Window", "Zoom")
        s.wait_window_state(lambda st: "_NET_WM_STATE_MAXIMIZED_VERT" in st)
        self.atspi(s, "choose", "Window", "Zoom")
        s.wait_window_state(lambda st: "_NET_WM_STATE_MAXIMIZED_VERT" not in st)
        s.key("ctrl+m")
        s.wait_window_state(lambda st: "_NET_WM_STATE_HIDDEN" in st)
        self.assertTrue(s.running())

    def test_quit_ends_with_status_zero(self):
        s = self.start("menu_edit")
        s.key("ctrl+q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.stderr(), "")

    def test_quit_from_the_menu(self):
        s = self.start("menu_edit")
        self.atspi(s, "choose", "Tavorin", "Quit Tavorin")
        self.assertEqual(s.wait_exit(), 0)

    def test_about_shows_name_and_version(self):
        s = self.start("menu_edit")
        self.atspi(s, "choose", "Tavorin", "About Tavorin")
        texts = self.atspi(s, "texts", "About")
        self.assertIn("Tavorin", texts)
        self.assertIn(VERSION, texts)
        # No authors: the dialog's credits page has no "Created by" section.
        self.assertNotIn("Created by", texts)
        self.assertNotIn("comments", texts)  # placeholders of parts it has nothing for
        dialog = s.poll(lambda: [w for w in s.client_windows()
                                 if "About" in s.window_name(w)], 10, "no About window")
        s.screenshot("about", wid=dialog[0])


if __name__ == "__main__":
    unittest.main()
