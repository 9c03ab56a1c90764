"""Downloads: nothing is ever saved, and the window says so. The bar above
the web view names the file, offers the browser for a web URL (and hands it
over only on the user's press), and one bar serves refusals in a row; the
context menu offers no download."""

import json
import os
import unittest

from run_scenario import ScenarioTest

NOT_SAVED = " was not saved: Tavorin does not save downloads."


def use_download_folder(s):
    """The download folder outside the home folder, as the desktop names it."""
    folder = s.path("downloads")
    os.makedirs(folder)
    with open(os.path.join(s.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
        f.write(f'XDG_DOWNLOAD_DIR="{folder}"\n')


class DownloadTest(ScenarioTest):
    def session(self, scenario, **kw):
        # The accessibility bridge on: the bar is read and pressed as a
        # screen reader user meets it.
        return super().session(scenario, env={"NO_AT_BRIDGE": "0"}, prepare=use_download_folder,
                               **kw)

    def atspi(self, s, script, *args, check=True):
        r = s.accessibility(script, *args)
        if check:
            self.assertEqual(r.returncode, 0, r.stderr)
        return r

    def notices(self, s):
        r = self.atspi(s, "atspi_page.py", "notices", check=False)
        return json.loads(r.stdout) if r.returncode == 0 else None

    def wait_notice(self, s, name):
        """The one bar, once it names `name`."""
        def shown():
            bars = self.notices(s)
            return bars if bars and any(name + NOT_SAVED in b["texts"] for b in bars) else None
        bars = s.poll(shown, 20, f"no bar names {name}")
        self.assertEqual(len(bars), 1, bars)
        return bars[0]

    def press(self, s, button):
        s.poll(lambda: self.atspi(s, "atspi_page.py", "notice-press", button,
                                  check=False).returncode == 0, 10, f"no button {button}")

    def assert_nothing_saved(self, s, *names):
        stems = [os.path.splitext(n)[0] for n in names]
        found = [os.path.join(d, f) for top in (s.path("home"), s.path("downloads"))
                 for d, _, files in os.walk(top) for f in files
                 if any(stem in f for stem in stems) or f.endswith((".wkdownload", ".download"))]
        self.assertEqual(found, [])
        self.assertEqual(os.listdir(s.path("downloads")), [])

    def test_an_attachment_is_not_saved_to_disk(self):
        s = self.session("download")
        s.wait_report({"navigating": True})
        s.poll(lambda: s.hits().get("/download"), 15, "the page did not ask for the download")
        bar = self.wait_notice(s, "booking.bin")
        self.assertIn("Open in Browser", bar["buttons"])
        s.screenshot("attachment-notice")
        self.assertEqual(s.opened(), [])  # nothing goes out before the press

        self.press(s, "Open in Browser")
        self.assertEqual(s.wait_handed_to("browser"), [s.base_url + "download"])
        s.poll(lambda: self.notices(s) == [], 10, "the bar stayed after its button")
        s.settle()
        self.assertEqual(len(s.launches()), 1)

        # A document of a type the engine cannot show is refused the same way,
        # and the page stays.
        s.click()
        s.wait_report({"clicked": True})
        bar = self.wait_notice(s, "floor_plan.booking")
        self.assertIn("Open in Browser", bar["buttons"])
        self.assert_nothing_saved(s, "booking.bin", "floor_plan.booking")
        self.assertEqual(s.hits().get("/"), 1)
        self.assertTrue(s.running())
        self.assertEqual(len(s.client_windows()), 1)
        self.assertEqual(s.window_title(), "Tavorin")
        self.assertEqual(len(s.launches()), 1)
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.stderr(), "")

    def test_an_export_made_in_the_page_is_named_and_has_no_browser_button(self):
        s = self.session("download_blob")
        s.wait_report({"exported": True})
        bar = self.wait_notice(s, "bookings.csv")
        self.assertNotIn("Open in Browser", bar["buttons"])
        s.screenshot("blob-notice")

        # A frame of another origin starts one of its own: the same bar tells of it.
        s.click()
        frame = s.wait_report(lambda r: "frame_download" in r)
        self.assertNotEqual(frame["frame_download"] + "/", s.base_url)
        bar = self.wait_notice(s, "guests.txt")
        self.assertNotIn("Open in Browser", bar["buttons"])

        # Its close button takes it away.
        self.assertEqual(len(bar["buttons"]), 1, bar)
        self.press(s, bar["buttons"][0])
        s.poll(lambda: self.notices(s) == [], 10, "the bar stayed after its close button")
        self.assert_nothing_saved(s, "bookings.csv", "guests.txt")
        s.settle()
        self.assertEqual(s.opened(), [])
        self.assertEqual(s.hits().get("/"), 1)
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)

    def test_a_links_context_menu_offers_no_download(self):
        s = self.session("link_menu")
        s.wait_done()
        s.click(button=3)
        items = json.loads(self.atspi(s, "atspi_menu.py", "popup").stdout)
        s.screenshot("link-menu", wid="root")
        s.key("Escape")
        self.assertIn("Copy Link Location", items)  # the link's own menu
        self.assertEqual([i for i in items if "ownload" in i], [])
        self.assertEqual(s.hits().get("/download"), None)


if __name__ == "__main__":
    unittest.main()
