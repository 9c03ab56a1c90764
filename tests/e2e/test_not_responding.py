"""A page that does not answer, as the user finds it with the mouse: the
engine itself only notices a key press that the page leaves unanswered, so
the shell checks the page when it is clicked. While the page does not
answer, the menus' shortcuts act at once instead of waiting on it.

The bar is read through the accessibility bus (atspi_page.py), from the
program's own accessibles only."""

import json
import time
import unittest

from run_scenario import TIME_SCALE, ScenarioTest


class NotRespondingTest(ScenarioTest):
    def session(self, scenario, **kw):
        # The accessibility bridge on, so the bar can be read.
        return super().session(scenario, env={"NO_AT_BRIDGE": "0"}, **kw)

    def bar(self, s):
        r = s.accessibility("atspi_page.py", "notice")
        if r.returncode == 2 and "no application" in r.stderr:
            return None  # not on the accessibility bus yet
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.strip()
        return json.loads(out) if out not in ("", "null") else None

    def test_one_click_on_a_frozen_page_brings_the_bar_and_shortcuts_then_act_at_once(self):
        s = self.session("busy")
        self.assertTrue(s.wait_done()["spinning"])
        s.settle(0.5)
        # The pointer moves over the frozen page and presses once; no key.
        s.click()
        clicked = time.monotonic()
        notice = s.poll(lambda: self.bar(s), (10 + 5) * TIME_SCALE,
                        "no bar after a click on a frozen page")
        self.assertLess(time.monotonic() - clicked, 10.0 * TIME_SCALE)
        self.assertEqual(notice["texts"], ["The page is not responding."])
        # The page would hold Minimize's key for good: it goes to the menu.
        s.key("ctrl+m")
        s.wait_window_state(lambda st: "_NET_WM_STATE_HIDDEN" in st)
        s.key("ctrl+q")
        self.assertEqual(s.wait_exit(), 0)

    def test_clicks_and_keys_on_a_page_that_answers_bring_no_bar(self):
        s = self.session("menu_edit")
        s.wait_done()
        for _ in range(3):
            s.click()
            s.key("Down")
            s.settle(0.3)
        # Longer than a check's deadline and the bar's delay together.
        s.settle(9)
        self.assertIsNone(self.bar(s))
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.stderr(), "")

    def test_a_dialog_the_page_opens_as_it_is_clicked_brings_no_bar(self):
        s = self.session("dialog_click")
        s.wait_done()
        s.click()
        s.wait_report({"clicked": 1})
        s.settle(0.5)
        # Too soon for a check of its own: the click's check is put off, and
        # falls due while the page waits for the user's answer.
        s.click()
        s.wait_report({"clicked": 2})
        s.settle(10)
        self.assertIsNone(self.bar(s))
        s.key("Return")
        s.wait_report(lambda r: "answered" in r)
        # Answered, the page freezes: a click finds it as on any other page.
        s.settle(0.5)
        s.click()
        notice = s.poll(lambda: self.bar(s), 10 + 5, "no bar after a click on a frozen page")
        self.assertEqual(notice["texts"], ["The page is not responding."])
        s.key("ctrl+q")
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
