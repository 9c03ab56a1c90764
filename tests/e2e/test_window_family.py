"""The window and web view families, asked from the main window's page."""

import unittest

from run_scenario import ScenarioTest, ok


class WindowFamilyTest(ScenarioTest):
    def test_queries_answer_for_the_main_window(self):
        s = self.session("window_family")
        s.wait_done()
        q = s.wait_report(lambda r: "queries" in r)["queries"]
        self.assertEqual(q["title"], ok("Tavorin"))
        self.assertEqual(q["title_empty_label"], ok("Tavorin"))
        self.assertEqual(q["title_unknown_label"], {"ok": False, "error": "window not found"})
        self.assertEqual(q["get_all_windows"], ok(["main"]))
        self.assertEqual(q["get_all_webviews"], ok([{"window_label": "main", "label": "main"}]))
        self.assertEqual(q["scale_factor"], ok(1))
        self.assertEqual(q["inner_size"], ok({"width": 1280, "height": 800}))
        self.assertEqual(s.web_view_size(), (1280, 800))
        self.assertIn(q["theme"]["value"], ("light", "dark"))
        for name in ("inner_position", "outer_position"):
            self.assertEqual(set(q[name]["value"]), {"x", "y"}, name)
        outer = q["outer_size"]["value"]
        self.assertGreaterEqual(outer["width"], 1280)
        self.assertGreaterEqual(outer["height"], 800)
        monitor = q["primary_monitor"]["value"]
        self.assertEqual(set(monitor), {"name", "size", "position", "workArea", "scaleFactor"})
        self.assertEqual(monitor["size"], {"width": 1920, "height": 1080})
        self.assertEqual(q["current_monitor"]["value"], monitor)
        self.assertEqual(q["available_monitors"]["value"], [monitor])
        self.assertEqual(set(q["cursor_position"]["value"]), {"x", "y"})
        # The state queries agree with the window system.
        state = s.window_state()
        self.assertEqual(q["is_maximized"], ok("_NET_WM_STATE_MAXIMIZED_VERT" in state))
        self.assertEqual(q["is_fullscreen"], ok("_NET_WM_STATE_FULLSCREEN" in state))
        self.assertEqual(q["is_minimized"], ok(False))
        for name in ("is_decorated", "is_resizable", "is_maximizable", "is_minimizable",
                     "is_closable", "is_visible", "is_enabled"):
            self.assertEqual(q[name], ok(True), name)
        self.assertEqual(q["is_always_on_top"], ok(False))
        self.assertEqual(q["webview_size"]["value"]["width"], 1280)
        # A command the page may not call, and one granted but not implemented.
        self.assertFalse(q["set_title"]["ok"])
        self.assertEqual(s.window_title(), "Tavorin")
        self.assertEqual(q["activity_name"], {"ok": False,
                                              "error": "Command activity_name not found"})

    def test_toggle_maximize_twice_restores(self):
        s = self.session("window_family")
        done = s.wait_done()
        self.assertEqual(done["toggles"], [ok(None), ok(True), ok(None), ok(False)])
        self.assertGreater(done["widths"][0], 1280)  # it was maximised, then restored
        self.assertEqual(done["widths"][1], 1280)
        self.assertEqual([done[k] for k in ("pair", "right_after", "settled", "width")],
                         [[ok(None), ok(None)], ok(False), ok(False), 1280])
        self.assertNotIn("_NET_WM_STATE_MAXIMIZED_VERT", s.window_state())
        self.assertEqual(s.web_view_size(), (1280, 800))
        self.assertEqual(s.stderr(), "")


if __name__ == "__main__":
    unittest.main()
