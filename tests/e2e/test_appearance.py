"""The desktop's light or dark style reaches the window and the page: the
shell reads color-scheme from the desktop's settings portal before the window
is shown and follows its changes; without a portal (or with no preference)
GTK's own settings decide, as before; a theme the application chose wins
until it is reset. The portal is a stand-in (settings_portal.py) that the
session's private bus starts when the shell first calls it."""

import json
import os
import subprocess
import unittest

from run_scenario import ScenarioTest, ok, system_python

HERE = os.path.dirname(os.path.abspath(__file__))
PORTAL = os.path.join(HERE, "settings_portal.py")
PORTAL_NAME = "org.freedesktop.portal.Desktop"
THEME_EVENT = "shell://theme-changed"


class AppearanceTest(ScenarioTest):
    binary_variable = "TAVORIN_E2E_TEST_HOST"

    def start(self, scenario="appearance", scheme=None, gtk_dark=False, read_one=True, hold=False,
              name=None):
        """A session whose bus can start the stand-in portal (with `scheme`),
        or has none (scheme None); gtk_dark: GTK's own settings ask for the
        dark variant."""
        services = {}
        if scheme is not None:
            def portal(s):
                argv = [system_python(), PORTAL, s.path("portal.jsonl"), str(scheme)]
                return argv + ["--no-read-one"] * (not read_one) + ["--hold"] * hold
            services[PORTAL_NAME] = portal

        def prepare(s):
            if gtk_dark:
                folder = os.path.join(s.env["XDG_CONFIG_HOME"], "gtk-3.0")
                os.makedirs(folder)
                with open(os.path.join(folder, "settings.ini"), "w", encoding="utf-8") as f:
                    f.write("[Settings]\ngtk-application-prefer-dark-theme=1\n")

        kw = {"name": name} if name else {}
        return self.session(scenario, bus_services=services, prepare=prepare, **kw)

    @staticmethod
    def portal_calls(s):
        try:
            with open(s.path("portal.jsonl"), encoding="utf-8") as f:
                return [json.loads(line)["method"] for line in f if line.strip()]
        except FileNotFoundError:
            return []

    @staticmethod
    def control(s, method, *args):
        subprocess.run(["gdbus", "call", "--session", "--dest", PORTAL_NAME, "--object-path",
                        "/org/freedesktop/portal/desktop", "--method",
                        "com.morivel.TavorinTest.Portal." + method, *map(str, args)],
                       env=s.env, check=True, capture_output=True, timeout=10)

    def set_scheme(self, s, scheme):
        """The user picks another style: the portal's value changes and it
        sends SettingChanged."""
        self.control(s, "Set", scheme)

    def theme_events(self, s):
        return [r for r in s.reports() if r.get("heard") == THEME_EVENT]

    def finish(self, s):
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.stderr(), "")

    def test_the_theme_at_first_load_follows_portal_then_gtk(self):
        # (portal's color-scheme or None for no portal, GTK asks for dark,
        # ReadOne offered, the theme at first load)
        cases = [
            (1, False, True, "dark"),
            (1, False, False, "dark"),  # a portal older than ReadOne
            (2, True, True, "light"),
            (0, True, True, "dark"),
            (0, False, True, "light"),
            (None, False, True, "light"),
            (None, True, True, "dark"),
        ]
        for i, (scheme, gtk_dark, read_one, expected) in enumerate(cases):
            with self.subTest(scheme=scheme, gtk_dark=gtk_dark, read_one=read_one):
                s = self.start(scheme=scheme, gtk_dark=gtk_dark, read_one=read_one,
                               name=f"{type(self).__name__}.first_load_{i}")
                done = s.wait_done()
                self.assertEqual(done["theme"], ok(expected))
                self.assertEqual(done["media_dark_at_start"], expected == "dark")
                self.assertEqual(done["media_dark"], expected == "dark")
                if scheme is not None:
                    self.assertEqual(self.portal_calls(s), ["ReadOne" if read_one else "Read"])
                # Nothing changed, so nothing was announced.
                s.settle(1)
                self.assertEqual(self.theme_events(s), [])
                self.finish(s)
                s.stop()

    def test_a_switch_of_the_desktop_style_is_announced_once_and_reaches_the_page(self):
        s = self.start(scheme=1)
        done = s.wait_done()
        self.assertEqual((done["theme"], done["media_dark_at_start"]), (ok("dark"), True))
        s.screenshot("dark")

        self.set_scheme(s, 2)
        light = s.wait_report({"heard": THEME_EVENT})
        self.assertEqual(light, {"heard": THEME_EVENT, "payload": "light", "theme": ok("light"),
                                 "media_dark": False})
        # The same value again, and "no preference" with GTK's settings light
        # too, change nothing.
        self.set_scheme(s, 2)
        self.set_scheme(s, 0)
        s.settle(1.5)
        self.assertEqual(len(self.theme_events(s)), 1)
        s.screenshot("light")

        self.set_scheme(s, 1)
        dark = s.wait_report({"heard": THEME_EVENT, "payload": "dark"})
        self.assertEqual((dark["theme"], dark["media_dark"]), (ok("dark"), True))
        s.settle(1)
        self.assertEqual([e["payload"] for e in self.theme_events(s)], ["light", "dark"])
        self.finish(s)

    def test_a_portal_that_does_not_answer_in_time_holds_nothing_up_and_still_counts(self):
        s = self.start(scheme=1, hold=True)
        # The window came up without the portal's answer, on GTK's settings.
        done = s.wait_done()
        self.assertEqual((done["theme"], done["media_dark_at_start"]), (ok("light"), False))
        self.assertEqual(self.portal_calls(s), ["ReadOne", "ReadOne"])
        # The answer, when it comes, is followed like a change.
        self.control(s, "Release")
        dark = s.wait_report({"heard": THEME_EVENT})
        self.assertEqual(dark, {"heard": THEME_EVENT, "payload": "dark", "theme": ok("dark"),
                                "media_dark": True})
        s.settle(1)
        self.assertEqual(len(self.theme_events(s)), 1)
        self.finish(s)

    def test_a_theme_the_application_chose_survives_portal_changes_until_reset(self):
        s = self.start("appearance_chosen", scheme=1)
        done = s.wait_done()
        self.assertEqual(done["chosen"], ok(None))
        chosen = s.wait_report({"heard": THEME_EVENT})
        self.assertEqual(chosen, {"heard": THEME_EVENT, "payload": "light", "theme": ok("light"),
                                  "media_dark": False})

        for scheme in (2, 1):
            self.set_scheme(s, scheme)
        s.settle(1.5)
        self.assertEqual(len(self.theme_events(s)), 1)

        # Given back to the system: the desktop's dark style, announced once.
        s.key("r")
        self.assertEqual(s.wait_report(lambda r: "reset" in r)["reset"], ok(None))
        dark = s.wait_report({"heard": THEME_EVENT, "payload": "dark"})
        self.assertEqual((dark["theme"], dark["media_dark"]), (ok("dark"), True))
        s.settle(1)
        self.assertEqual([e["payload"] for e in self.theme_events(s)], ["light", "dark"])
        self.finish(s)


if __name__ == "__main__":
    unittest.main()
