"""The application menu bar in real GTK: its menus and titles, the editing
shortcuts acting on the page, Close Window, Quit and the About dialog, and
the order of keys: the page's keydown first, the menu only for what the page
leaves, Quit before the page."""
import json
import subprocess
import unittest

from run_scenario import VERSION, ScenarioTest


class MenuBarTest(ScenarioTest):
    def atspi(self, s, *args):
        """Runs atspi_menu.py against the binary on its session's buses."""
        r = s.accessibility("atspi_menu.py", *args)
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
        # The page saw each key first, once, and left it.
        s.settle(0.5)
        self.assertEqual([r["page_keydown"] for r in s.reports() if "page_keydown" in r],
                         ["a", "c", "v", "z"])
        s.key("ctrl+w")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.stderr(), "")

    def test_f10_reaches_the_page_then_opens_the_menu_bar(self):
        s = self.start("menu_edit")
        s.key("F10")
        s.wait_report({"page_keydown": "F10"})
        s.poll(lambda: self.atspi(s, "open") == ["Tavorin"], 10, "F10 opened no menu")
        s.key("Escape")
        s.poll(lambda: self.atspi(s, "open") == [], 10, "the menu stayed open")
        self.assertEqual([r for r in s.reports() if "page_keydown" in r], [{"page_keydown": "F10"}])

    def test_keys_the_page_keeps_go_no_further(self):
        s = self.start("menu_keys_kept")
        s.type_text("!")
        s.wait_report({"value": "hello world!", "inputType": "insertText"})
        for key in ("ctrl+a", "ctrl+z", "ctrl+h", "F10"):
            s.key(key)
        # F2 reaches the page only if no menu holds the keyboard: F10 opened none.
        s.key("F2")
        state = s.wait_report(lambda r: "state" in r)["state"]
        # Neither Select All nor Undo ran; the window was not minimised.
        self.assertEqual(state, {"value": "hello world!", "selection": [12, 12]})
        self.assertFalse([r for r in s.reports() if r.get("inputType") == "historyUndo"])
        s.settle(0.5)
        self.assertNotIn("_NET_WM_STATE_HIDDEN", s.window_state())
        self.assertEqual(self.atspi(s, "open"), [])
        self.assertEqual([r for r in s.reports() if "page_keydown" in r], [
            {"page_keydown": "a", "kept": True}, {"page_keydown": "z", "kept": True},
            {"page_keydown": "h", "kept": True}, {"page_keydown": "F10", "kept": True}])
        # A key the page leaves still reaches the menu: Close Window.
        s.key("ctrl+w")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.stderr(), "")

    def test_a_page_menu_shortcut_fires_once_for_each_press_the_page_leaves(self):
        s = self.session("menu_keys_page_menu")
        done = s.wait_done(timeout=60)
        self.assertTrue(done["set"]["ok"], done["set"])
        for _ in range(3):
            s.key("ctrl+r")
        s.wait_report({"press": 3})
        s.settle(1)
        reports = s.reports()
        self.assertEqual([r["index"] for r in reports if r.get("channel") == "app"], [0, 1])
        # Each press reached the page before the item; the kept third one, the page only.
        order = [("key", r["press"]) if "press" in r else ("item", r["index"])
                 for r in reports if "press" in r or r.get("channel") == "app"]
        self.assertEqual(sorted(order), [("item", 0), ("item", 1), ("key", 1), ("key", 2),
                                         ("key", 3)])
        self.assertLess(order.index(("key", 1)), order.index(("item", 0)))
        self.assertLess(order.index(("key", 2)), order.index(("item", 1)))
        self.assertEqual([r["kept"] for r in reports if "press" in r], [False, False, True])

    def test_quit_acts_before_a_page_that_keeps_every_key(self):
        s = self.session("menu_keys_all")
        s.wait_done(timeout=60)
        s.key("ctrl+x")
        s.wait_report({"page_keydown": "x", "ctrl": True})
        s.key("ctrl+q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.stderr(), "")

    def test_quit_acts_on_the_q_key_of_a_cyrillic_layout(self):
        s = self.session("menu_keys_all")
        s.wait_done(timeout=60)
        # Russian first, US second: the Q key types Cyrillic short i.
        subprocess.run(["setxkbmap", "-layout", "ru,us"], env=s.env, check=True, timeout=10)
        s.key("ctrl+Cyrillic_che")  # a key the page keeps, typed in the new layout
        s.wait_report({"page_keydown": "ч", "ctrl": True})
        s.key("ctrl+Cyrillic_shorti")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.stderr(), "")

    def test_quit_acts_while_the_page_is_stuck_in_a_loop(self):
        s = self.session("menu_keys_all")
        s.wait_done(timeout=60)
        s.key("b")
        s.wait_report({"busy": True})
        s.settle(0.5)
        s.key("ctrl+q")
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

    def test_the_window_menu_lists_the_open_windows_as_it_opens(self):
        s = self.start("menu_edit")
        self.assertEqual(self.atspi(s, "shown", "Window"),
                         ["Minimize", "Zoom", "", "Close Window", "", "Tavorin"])
        s.xdotool("key", "Escape")
        # Opened again, it lists them afresh rather than once more.
        self.assertEqual(self.atspi(s, "shown", "Window")[-2:], ["", "Tavorin"])
        self.assertEqual(len(self.atspi(s, "shown", "Window")), 6)
        s.xdotool("key", "Escape")
        self.atspi(s, "choose", "Window", "Tavorin")
        s.settle(0.5)
        self.assertTrue(s.running())
        self.assertEqual(s.xdotool("getactivewindow").strip(), str(s.window()))

    def test_quit_acts_from_the_about_dialog(self):
        s = self.start("menu_edit")
        self.atspi(s, "choose", "Tavorin", "About Tavorin")
        dialog = s.poll(lambda: [w for w in s.client_windows()
                                 if "About" in s.window_name(w)], 10, "no About window")
        s.poll(lambda: s.xdotool("getactivewindow", check=False).strip() == str(dialog[0]), 10,
               "the About dialog did not get the keyboard")
        s.xdotool("key", "--clearmodifiers", "ctrl+q")  # into the dialog, not the main window
        self.assertEqual(s.wait_exit(), 0)

    def test_links_in_the_about_dialog_go_out_only_as_the_pages_links_do(self):
        # The page chose the website shown: an SMS address is opened by
        # nothing; a web address goes to the browser, as a link would.
        s = self.start("menu_about_links")
        for item, handed in (("About Elsewhere", []), ("About Web", ["https://example.test/help"])):
            self.atspi(s, "choose", "Tavorin", item)
            x, y = self.atspi(s, "where", "About", "Help")
            s.xdotool("mousemove", x, y, "click", 1)
            if handed:
                self.assertEqual(s.wait_handed_to("browser"), handed)
            else:
                s.settle(1)
                self.assertEqual(s.opened(), [])
        # Choosing About again replaced the first dialog.
        self.assertEqual(len([w for w in s.client_windows() if "About" in s.window_name(w)]), 1)


if __name__ == "__main__":
    unittest.main()
