"""A web content process that dies is replaced, and the page reloads in place."""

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


if __name__ == "__main__":
    unittest.main()
