"""window.open: web, mail and telephone URLs go to the system's handlers,
exactly as the URL parser serialised them; nothing else goes anywhere; the
page never gets a window and the shell never opens a second one."""

import re
import shutil
import tempfile
import unittest

from run_scenario import TIME_SCALE, ScenarioTest, write_file

HANDED_OFF = {
    "browser": [
        "https://example.com/Bookings/List?from=2026-12-01&to=2026-12-31&q=a%20b#row-7",
        # The scheme and host come lowered by the URL parser; the rest stays.
        "http://example.com/Upper/Case?K=V#Frag",
        # A '%' that starts no escape is kept, as the URL Standard keeps it.
        "https://example.com/sale?off=50%#10%off",
    ],
    "mailto": ["mailto:front.desk@example.com?subject=Booking%20%2342&body=Hello"],
    "tel": ["tel:+44-20-7946-0958"],
}


class WindowOpenTest(ScenarioTest):
    def test_hands_off_http_https_mailto_tel_and_nothing_else(self):
        s = self.session("window_open")
        done = s.wait_done()
        for handler, urls in HANDED_OFF.items():
            with self.subTest(handler=handler):
                self.assertEqual(s.wait_handed_to(handler, len(urls)), urls)
        s.settle()
        # sms:, file:, ftp: and javascript: reached no launcher at all.
        expected = [u for urls in HANDED_OFF.values() for u in urls]
        launched = [argv[-1] for argv in s.launches()]
        self.assertCountEqual(launched, expected)
        self.assertEqual(s.handed_to("other"), [])
        self.assertEqual(s.handed_to("BROWSER"), [])

        for result in done["results"]:
            with self.subTest(url=result["url"]):
                self.assertEqual(result["returned"], "null")
        self.assertEqual(done["title"], "window.open hand-off")
        self.assertEqual(len(s.client_windows()), 1)
        self.assertEqual(s.window_title(), "Tavorin")
        self.assertTrue(s.running())

    def test_a_failing_launcher_changes_nothing(self):
        # No telephone handler and no $BROWSER to fall back on: xdg-open fails.
        s = self.session("window_open_unhandled", handlers=("browser", "mailto", "other"),
                         browser_env=False)
        done = s.wait_done()
        self.assertEqual(done["returned"], "null")
        self.assertTrue(done["alive"])
        self.assertFalse(any("page_error" in r for r in s.reports()))
        s.settle()
        self.assertEqual(s.launches(), [["xdg-open", "tel:+15550100"]])
        self.assertEqual(s.handed_to("tel"), [])
        self.assertEqual(len(s.client_windows()), 1)
        self.assertTrue(s.running())
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.stderr(), "")

    def test_a_browser_that_stays_open_with_its_link_holds_up_no_other(self):
        # With no desktop to hand over to, xdg-open runs the handler itself
        # and ends only with it: a browser that was not running yet. This one
        # runs until the test has ended.
        running = tempfile.mkdtemp(prefix="tavorin-e2e-lingering-")
        self.addCleanup(shutil.rmtree, running, True)

        def lingering_browser(s):
            script = s.path("bin", "lingering-browser")
            write_file(script, "#!/bin/sh\n" + s.path("bin", "record-open") + ' browser "$@"\n'
                       f"while [ -d {running} ]; do sleep 0.1; done\n", 0o755)
            desktop = s.path("home", ".local", "share", "applications",
                             "tavorin-e2e-browser.desktop")
            with open(desktop, encoding="utf-8") as f:
                entry = f.read()
            write_file(desktop, re.sub(r"(?m)^Exec=.*$", f"Exec={script} %u", entry))

        s = self.session("window_open_twice", prepare=lingering_browser)
        s.wait_done()
        self.assertEqual(s.wait_handed_to("browser", 2),
                         ["https://example.com/first", "https://example.com/second"])
        # The launchers still running with it do not hold up the exit.
        s.close_window()
        self.assertEqual(s.wait_exit(timeout=4 * TIME_SCALE), 0)


if __name__ == "__main__":
    unittest.main()
