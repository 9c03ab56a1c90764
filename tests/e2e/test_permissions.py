"""The base URL's pages ask before they use the user's location (camera,
microphone, ...): a bar over the web view names the site and what it wants,
with Allow and Deny; the answer holds for the rest of the run. A frame of
another origin is refused without the user being asked. The bar is read and
pressed through the accessibility bus (atspi_page.py), as the user sees it."""

import json
import unittest

from run_scenario import ScenarioTest

PERMISSION_DENIED = 1  # GeolocationPositionError.PERMISSION_DENIED


class PermissionsTest(ScenarioTest):
    def session(self, scenario, **kw):
        # The accessibility bridge on, so the bar can be read and pressed.
        return super().session(scenario, env={"NO_AT_BRIDGE": "0"}, **kw)

    def atspi(self, s, *args):
        return s.accessibility("atspi_page.py", *args)

    def bar(self, s):
        r = self.atspi(s, "notice")
        if r.returncode == 2:  # not on the accessibility bus yet
            return None
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout) if r.stdout.strip() not in ("", "null") else None

    def test_location_is_asked_once_a_run_and_refused_to_other_origins(self):
        s = self.session("permissions")
        # The frame's request is refused at once: no bar, no press.
        framed = s.wait_report({"step": "frame"}, timeout=60)["framed"]
        self.assertEqual(framed, {"code": PERMISSION_DENIED})

        notice = s.poll(lambda: self.bar(s), 20, "no bar asked for the location")
        self.assertEqual(notice["texts"], [f"localhost:{s.port} wants to know your location."])
        self.assertEqual(sorted(b for b in notice["buttons"] if b in ("Allow", "Deny")),
                         ["Allow", "Deny"])
        self.assertEqual([r for r in s.reports() if r.get("step") == "first"], [])
        s.screenshot("asked")
        r = self.atspi(s, "notice-press", "Deny")
        self.assertEqual(r.returncode, 0, r.stderr)

        self.denied_for_the_run(s)

    def denied_for_the_run(self, s):
        """Deny reaches the page; asking again is answered the same without a bar."""
        done = s.wait_done(timeout=20)
        self.assertEqual(done["first"], {"code": PERMISSION_DENIED})
        self.assertEqual(done["second"], {"code": PERMISSION_DENIED})
        self.assertIsNone(self.bar(s))
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)

    def test_escape_in_the_bar_closes_it_and_counts_as_deny(self):
        s = self.session("permissions")
        s.poll(lambda: self.bar(s), 30, "no bar asked for the location")
        r = self.atspi(s, "notice-focus", "Allow")
        self.assertEqual(r.returncode, 0, r.stderr)
        s.key("Escape")
        self.denied_for_the_run(s)

    def test_a_page_of_another_site_is_refused_while_it_leaves_for_the_application(self):
        s = self.session("permission_leaving")
        # Its request is the other site's, though the web view already names
        # the application's URL its redirect leads to: refused, no bar.
        asked = s.wait_report({"step": "asked"}, timeout=30)
        self.assertNotEqual(asked["origin"], f"https://localhost:{s.port}")
        self.assertEqual(asked.get("code"), PERMISSION_DENIED, asked)
        self.assertIsNone(self.bar(s))
        s.wait_report({"step": "arrived"}, timeout=30)
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)

if __name__ == "__main__":
    unittest.main()
