"""The family page scripts in a real page: the path separators, print() and
drag regions (a double-click on one toggles maximisation)."""

import unittest

from run_scenario import MENU_BAR_HEIGHT, ScenarioTest

MAXIMISED = "_NET_WM_STATE_MAXIMIZED_VERT"


class FamilyScriptsTest(ScenarioTest):
    def test_path_and_print_scripts(self):
        s = self.session("drag_regions")
        done = s.wait_done()
        self.assertEqual(done["path"], {"sep": "/", "delimiter": ":"})
        self.assertFalse(done["path_writable"])
        self.assertTrue(done["print_replaced"])

    def double_click_bar(self, s, y):
        s.activate()
        s.xdotool("mousemove", "--window", s.window(), 640, y)
        s.xdotool("click", "--repeat", "2", "--delay", "120", "1")

    def test_double_click_on_a_drag_region_toggles_maximise(self):
        s = self.session("drag_regions")
        s.wait_done()
        self.assertNotIn(MAXIMISED, s.window_state())
        self.double_click_bar(s, 150)
        s.wait_window_state(lambda state: MAXIMISED in state)
        # Elsewhere in the bar, so that the window system counts a new
        # double-click rather than the third and fourth press of the first.
        self.double_click_bar(s, 100)
        s.wait_window_state(lambda state: MAXIMISED not in state)
        restored = (1280, 800 + MENU_BAR_HEIGHT)  # the web view's 1280x800 below the menu bar
        self.assertEqual(s.wait_window_size(lambda size: size == restored), restored)
        self.assertEqual([r["mouseup"] for r in s.reports() if "mouseup" in r], [1, 2, 1, 2])
        # The first press of each asks to start a drag, which the access
        # table refuses in this system; nothing else goes wrong in the page.
        errors = [r["page_error"] for r in s.reports() if "page_error" in r]
        self.assertEqual(set(errors), {"unhandled rejection: Command "
                                       "plugin:window|start_dragging not allowed by ACL"})


if __name__ == "__main__":
    unittest.main()
