"""Closing with unsaved input: every close the user asks for lets the page's
beforeunload ask first, through the engine's leave-page dialog."""

import unittest

from run_scenario import ScenarioTest

# The engine draws its leave-page dialog inside the web view, where the
# accessibility bus does not reach: its keys answer it, Escape for "Stay on
# Page" and Enter for its default, "Leave Page".
STAY, LEAVE = "Escape", "Return"


class LeavePageTest(ScenarioTest):
    def typed_session(self, scenario="leave_page"):
        s = self.session(scenario)
        s.wait_done()
        s.type_text("half a note")
        s.wait_report(lambda r: r.get("typed") == "half a note")
        return s

    def close_and_wait_for_the_dialog(self, s, close, asked):
        close(s)
        s.wait_report({"asked": asked})
        s.settle(1)  # the engine's dialog comes up as beforeunload returns

    # The ways a user closes the window or the program.
    WAYS = {
        "Control+W": lambda s: s.key("ctrl+w"),
        "Control+Q": lambda s: s.key("ctrl+q"),
        "the close button": lambda s: s.close_window(expect_close=False),
    }

    def test_each_close_asks_stay_keeps_the_input_and_leave_exits_0(self):
        for way, close in self.WAYS.items():
            with self.subTest(way=way):
                s = self.typed_session()
                self.close_and_wait_for_the_dialog(s, close, 1)
                self.assertTrue(s.running(), way)
                s.screenshot("leave-dialog")
                s.key(STAY)
                s.settle(1)
                self.assertTrue(s.running(), way)
                # The same document, with what was typed, takes more input.
                s.type_text("!")
                s.wait_report(lambda r: r.get("typed") == "half a note!")
                self.close_and_wait_for_the_dialog(s, close, 2)
                s.key(LEAVE)
                self.assertEqual(s.wait_exit(), 0, way)
                self.assertEqual(s.stderr(), "", way)
                s.stop()

    def test_a_page_that_does_not_ask_closes_at_once(self):
        for way, close in self.WAYS.items():
            with self.subTest(way=way):
                s = self.typed_session("leave_page_never")
                close(s)
                self.assertEqual(s.wait_exit(timeout=10), 0, way)
                s.stop()

    def test_a_signal_ends_the_shell_without_asking(self):
        s = self.typed_session()
        s.terminate()
        self.assertEqual(s.wait_exit(), 0)

    def test_a_page_that_hangs_in_beforeunload_does_not_hold_quit(self):
        s = self.typed_session("leave_page_hang")
        s.key("ctrl+q")
        self.assertEqual(s.wait_exit(timeout=15), 0)


if __name__ == "__main__":
    unittest.main()
