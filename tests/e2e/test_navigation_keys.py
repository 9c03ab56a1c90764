"""The keys and mouse buttons a browser user goes back, forward and reloads
with, in real GTK: Alt+Left and Alt+Right, the keyboard's Back and Forward
keys and the mouse's side buttons go through the web view's history; F5 and
Control+R reload, with Shift from the server. They act only on what the page
leaves, and on the shell's own page for a failed load too."""
import json
import unittest

from run_scenario import ScenarioTest, ok

UNREACHABLE = "The server cannot be reached"


class NavigationKeysTest(ScenarioTest):
    def shown(self, s, page, after):
        """The report of `page` shown again after report `after`; the bridge answered there."""
        report = s.wait_report({"page": page}, after=after)
        self.assertEqual(report["title"], ok("Tavorin"), report)
        return report

    def test_back_and_forward_by_key_and_by_mouse_button(self):
        s = self.session("nav_first")
        self.shown(s, "first", 0)
        self.shown(s, "second", 0)
        for back, forward in (("alt+Left", "alt+Right"), ("XF86Back", "XF86Forward"),
                              ("button 8", "button 9")):
            for action, page in ((back, "first"), (forward, "second")):
                with self.subTest(action=action):
                    n = len(s.reports())
                    if action.startswith("button"):
                        s.click(button=int(action.split()[1]))
                    else:
                        s.key(action)
                    self.shown(s, page, n)
        # The second page saw Alt+Left first, and left it.
        self.assertEqual([r for r in s.reports() if "page_keydown" in r],
                         [{"page_keydown": "ArrowLeft", "kept": False}])
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.stderr(), "")

    def test_a_page_that_keeps_alt_left_stays(self):
        s = self.session("nav_first")
        self.shown(s, "second", 0)
        s.key("F2")
        s.wait_report({"keep": True})
        s.key("alt+Left")
        s.wait_report({"page_keydown": "ArrowLeft", "kept": True})
        s.settle(1)
        self.assertEqual(len([r for r in s.reports() if "page" in r]), 2)
        # Left to the browser once more, it goes back.
        s.key("F2")
        s.wait_report({"keep": False})
        n = len(s.reports())
        s.key("alt+Left")
        self.shown(s, "first", n)

    def test_f5_and_control_r_reload_with_shift_from_the_server(self):
        s = self.session("nav_first")
        self.shown(s, "second", 0)
        script = "/nav_cached.js"
        self.assertEqual(s.hits().get(script), 1)
        for load, (key, from_server) in enumerate((("F5", False), ("ctrl+r", False),
                                                   ("shift+F5", True), ("ctrl+shift+r", True)),
                                                  start=2):
            with self.subTest(key=key):
                before = s.hits().get(script)
                n = len(s.reports())
                s.key(key)
                report = self.shown(s, "second", n)
                self.assertEqual(report["load"], load)
                self.assertTrue(report["cached_script"])
                # A script the cache may keep is asked for again only when the
                # reload bypasses the cache.
                self.assertEqual(s.hits().get(script) > before, from_server)

    def test_a_page_that_keeps_the_reload_keys_is_not_reloaded(self):
        s = self.session("reload_kept")
        s.wait_done()
        keys = ("F5", "ctrl+r", "shift+F5", "ctrl+shift+r")
        for key in keys:
            s.key(key)
        s.wait_report(lambda r: len([x for x in s.reports() if "page_keydown" in x]) == 4)
        s.settle(1)
        self.assertEqual([r for r in s.reports() if r.get("done")], [{"load": 1, "done": True}])
        self.assertEqual(s.hits().get("/"), 1)
        s.key("ctrl+w")  # a key it leaves still reaches the menu
        self.assertEqual(s.wait_exit(), 0)

    def test_back_from_the_shells_page_for_a_failed_load(self):
        s = self.session("nav_unreachable", env={"NO_AT_BRIDGE": "0"})
        self.shown(s, "before", 0)

        def page():
            r = s.accessibility("atspi_page.py", "page")
            return json.loads(r.stdout) if r.returncode == 0 and r.stdout.strip() else None
        s.poll(lambda: (page() or {}).get("title") == UNREACHABLE, 20, "no page of the shell's")
        n = len(s.reports())
        s.key("alt+Left")
        self.shown(s, "before", n)
        # Forward goes to the failed URL again: its page again.
        s.key("alt+Right")
        s.poll(lambda: (page() or {}).get("title") == UNREACHABLE, 20, "no page of the shell's")


if __name__ == "__main__":
    unittest.main()
