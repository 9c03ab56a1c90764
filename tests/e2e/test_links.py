"""Links: one aimed at a new window is handed off; a plain one navigates; one
to mail or a telephone in the page itself is handed off, the page staying."""

import unittest

from run_scenario import MENU_BAR_HEIGHT, ScenarioTest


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

    def test_same_window_mail_and_phone_links_go_to_the_desktop_and_the_page_stays(self):
        s = self.session("link_schemes")
        s.wait_done()
        w, h = s.window_size()
        top = MENU_BAR_HEIGHT
        cell = lambda col, row: (w * (2 * col + 1) // 4, top + (h - top) * (2 * row + 1) // 4)
        s.click(*cell(0, 0))
        self.assertEqual(s.wait_handed_to("mailto"),
                         ["mailto:guest@example.org?subject=Booking%2012"])
        s.click(*cell(1, 0))
        self.assertEqual(s.wait_handed_to("tel"), ["tel:+4930123456"])
        # A scheme nothing here can show: nothing opens, the page stays.
        s.click(*cell(0, 1))
        s.wait_report({"clicked": "sms"})
        s.settle()
        s.click(*cell(1, 1))
        check = s.wait_report({"check": True})
        self.assertEqual(check["location"], s.base_url)
        self.assertEqual(check["loads"], 1)
        self.assertEqual(check["clicked"], ["mail", "tel", "sms"])
        self.assertEqual(check["title"], {"ok": True, "value": "Tavorin"})
        self.assertEqual(s.hits().get("/"), 1)
        self.assertEqual([e["handler"] for e in s.opened() if not e["handler"].startswith("launcher:")],
                         ["mailto", "tel"])
        self.assertEqual(len(s.launches()), 2)
        self.assertEqual(len(s.client_windows()), 1)
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.stderr(), "")


if __name__ == "__main__":
    unittest.main()
