"""Links: one aimed at a new window is handed off; a plain one navigates."""

import unittest

from run_scenario import ScenarioTest


class LinkTest(ScenarioTest):
    def test_a_real_click_on_a_target_blank_link_is_handed_off(self):
        s = self.session("link_blank")
        s.wait_done()
        s.click()
        self.assertEqual(s.wait_handed_to("browser"),
                         ["https://example.org/rooms/12?view=full#photos"])
        s.wait_report({"clicked": True, "trusted": True})
        s.settle()
        self.assertEqual(len(s.launches()), 1)
        # The page stayed where it was: loaded once, one window.
        self.assertEqual(s.hits().get("/"), 1)
        self.assertEqual(len(s.client_windows()), 1)
        self.assertEqual(s.window_title(), "Tavorin")

    def test_a_plain_link_navigates_the_main_web_view(self):
        s = self.session("link_plain")
        s.wait_done()
        s.click()
        arrived = s.wait_report({"arrived": True})
        self.assertEqual(arrived["location"], s.base_url + "link_target.html?from=plain#top")
        self.assertEqual(s.opened(), [])
        self.assertEqual(len(s.client_windows()), 1)


if __name__ == "__main__":
    unittest.main()
