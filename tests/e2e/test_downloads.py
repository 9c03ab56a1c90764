"""A response the web view cannot display is saved nowhere."""

import os
import unittest

from run_scenario import ScenarioTest


class DownloadTest(ScenarioTest):
    def test_an_attachment_is_not_saved_to_disk(self):
        s = self.session("download")
        s.wait_report({"navigating": True})
        s.poll(lambda: s.hits().get("/download"), 15, "the page did not ask for the download")
        s.settle(2)
        saved = [os.path.join(d, f) for d, _, files in os.walk(s.path("home")) for f in files
                 if f.startswith("booking")]
        self.assertEqual(saved, [])
        self.assertTrue(s.running())
        self.assertEqual(len(s.client_windows()), 1)
        self.assertEqual(s.window_title(), "Tavorin")
        self.assertEqual(s.opened(), [])
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.stderr(), "")


if __name__ == "__main__":
    unittest.main()
