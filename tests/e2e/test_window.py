"""The main window as the window system sees it: title, size, limits, close."""

import re
import unittest

from run_scenario import ScenarioTest


class MainWindowTest(ScenarioTest):
    def test_opens_one_window_titled_tavorin_at_1280_by_800(self):
        s = self.session("window_basics")
        done = s.wait_done()
        self.assertEqual(s.window_title(), "Tavorin")
        self.assertEqual(s.web_view_size(), (1280, 800))
        self.assertEqual(len(s.client_windows()), 1)
        # The web view fills the window's width; a menu bar may take height.
        self.assertEqual(done["innerWidth"], 1280)
        self.assertLessEqual(done["innerHeight"], 800)
        self.assertEqual(done["devicePixelRatio"], 1)

    def test_document_title_does_not_change_the_window_title(self):
        s = self.session("window_basics")
        done = s.wait_done()
        self.assertEqual(done["title"], "Renamed by the page")
        self.assertEqual(s.window_title(), "Tavorin")

    def test_refuses_to_shrink_below_800_by_600(self):
        s = self.session("window_basics")
        s.wait_done()
        # The limit is the web view's; the menu bar sits above it.
        start = s.window_size()
        bar = start[1] - 800
        self.assertEqual(start[0], 1280)
        s.resize(400, 300)
        self.assertEqual(s.wait_window_size(lambda size: size != start), (800, 600 + bar))
        s.resize(799, 1000)
        self.assertEqual(s.wait_window_size(lambda size: size != (800, 600 + bar)), (800, 1000))

    def test_grows_without_an_upper_limit(self):
        s = self.session("window_basics")
        s.wait_done()
        s.resize(1800, 1000)
        self.assertEqual(s.wait_window_size(lambda size: size == (1800, 1000)), (1800, 1000))
        # The page sees the new width too.
        s.wait_report(lambda r: r.get("resized") and r["innerWidth"] == 1800)

    def test_closing_the_window_exits_0_with_nothing_on_stderr(self):
        s = self.session("window_basics")
        s.wait_done()
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.stderr(), "")
        self.assertEqual(s.opened(), [])

    def test_at_scale_2_on_a_full_hd_screen_the_window_fits_and_the_last_line_shows(self):
        # 1920 x 1080 at a scale of 2 leaves 960 x 540 logical pixels: less
        # than the window's 1280 x 800, and less than its 800 x 600 minimum.
        s = self.session("window_fit", env={"GDK_SCALE": "2"})
        done = s.wait_done()
        x, y, width, height = s.geometry()
        left, right, top, bottom = (int(v) for v in re.findall(
            r"\d+", s.xprop("-id", s.window(), "_NET_FRAME_EXTENTS").split("=", 1)[-1]))
        self.assertGreaterEqual(y - top, 0)
        self.assertLessEqual(y + height + bottom, 1080)
        self.assertGreaterEqual(x - left, 0)
        self.assertLessEqual(x + width + right, 1920)
        self.assertEqual(done["devicePixelRatio"], 2)
        # The web view is inside the client area, and the window's own size
        # answer is what the page really has.
        self.assertLessEqual(done["innerHeight"] * 2, height)
        self.assertEqual(done["innerSize"], {"ok": True, "value": {
            "width": done["innerWidth"] * 2, "height": done["innerHeight"] * 2}})
        # Scrolled to its end, the last line is in the viewport.
        self.assertGreaterEqual(done["lastTop"], 0)
        self.assertLessEqual(done["lastBottom"], done["innerHeight"])


if __name__ == "__main__":
    unittest.main()
