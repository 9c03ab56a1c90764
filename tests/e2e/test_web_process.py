"""A web content process that dies is replaced, and the page reloads in place;
the program ends the engine's processes before it ends itself, so none of
them is left to write to its standard error afterwards."""

import unittest

from run_scenario import ScenarioTest


class WebProcessTest(ScenarioTest):
    def test_killing_the_web_process_reloads_the_page_in_the_same_window(self):
        s = self.session("reload")
        first = s.wait_done()
        self.assertEqual(first["load"], 1)
        window = s.window()
        killed = s.kill_web_process()

        second = s.wait_done(after=1)
        self.assertEqual(second["load"], 2)
        self.assertEqual(second["location"], first["location"])
        self.assertEqual(s.hits().get("/"), 2)
        self.assertEqual(s.window(), window)
        self.assertEqual(s.client_windows(), [window])
        self.assertTrue(set(s.web_processes()).isdisjoint(killed))

        s.close_window()
        self.assertEqual(s.wait_exit(), 0)

    def ends_with_its_engine(self, s, end):
        engine = s.descendants()
        self.assertTrue(s.web_processes())
        end()
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.still_running(engine), [])
        self.assertEqual(s.stderr(), "")

    def test_closing_the_window_ends_the_engine_first(self):
        s = self.session("reload")
        s.wait_done()
        self.ends_with_its_engine(s, s.close_window)

    def test_a_termination_request_with_the_window_open_ends_the_engine_first(self):
        # The window is still held by the application as the loop ends.
        s = self.session("reload")
        s.wait_done()
        self.ends_with_its_engine(s, s.terminate)

    def test_quit_on_a_page_that_never_answers_ends_its_process_too(self):
        # Untouched, so nothing has found it frozen yet; it cannot close its
        # page itself.
        s = self.session("busy")
        s.wait_done()
        s.settle(0.5)
        self.ends_with_its_engine(s, lambda: s.key("ctrl+q"))


if __name__ == "__main__":
    unittest.main()
