"""When the server, the network or the page fails: the shell's own pages, the
retries it makes by itself, the bar for a page that does not answer, and a
web process that keeps ending.

What the window shows is read as a screen reader user meets it, through the
accessibility bus (atspi_page.py): the web document in the web view, and the
bar above it."""

import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from run_scenario import TIME_SCALE, ScenarioTest, ok

HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_PYTHON = "/usr/bin/python3"
DRAG_SOURCE = os.path.join(HERE, "drag_source.py")  # a second X client, to take the focus

UNREACHABLE = "The server cannot be reached"
INSECURE = "The connection is not secure"
CRASHED = "The page stopped unexpectedly"


def other_host_certificate(folder):
    """A self-signed certificate for another host than localhost: (cert, key)."""
    cert, key = os.path.join(folder, "other.pem"), os.path.join(folder, "other-key.pem")
    subprocess.run(["openssl", "req", "-x509", "-nodes", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-keyout", key, "-out", cert, "-days", "30",
                    "-subj", "/CN=booking.other.example",
                    "-addext", "subjectAltName=DNS:booking.other.example"],
                   check=True, capture_output=True)
    return cert, key


# The colour of the shell's page's button, in the light and the dark appearance.
ACCENT = {"light": "#1c71d8", "dark": "#78aeed"}


def brightness(png):
    """The image's mean brightness, 0 (black) to 1 (white)."""
    return float(subprocess.run(["convert", png, "-colorspace", "Gray", "-format", "%[fx:mean]",
                                 "info:"], check=True, capture_output=True, text=True).stdout)


def share_of(png, colour):
    """The share of the image's pixels that have this colour."""
    return float(subprocess.run(
        ["convert", png, "-alpha", "off", "-fuzz", "3%", "-fill", "black", "+opaque", colour,
         "-fill", "white", "-opaque", colour, "-colorspace", "Gray", "-format", "%[fx:mean]",
         "info:"], check=True, capture_output=True, text=True).stdout)


def shot(s, name, appearance):
    """A screenshot of the shell's page once the window shows it drawn in
    that appearance (its button's colour is there: the window may show the
    last frame of the page before for a moment); its mean brightness."""
    def drawn():
        path = s.screenshot(name)
        return path if share_of(path, ACCENT[appearance]) > 0.001 else None
    return brightness(s.poll(drawn, 10, f"{name}: no {appearance} page of the shell's drawn"))


class LoadFailureTest(ScenarioTest):
    def session(self, scenario, **kw):
        # The accessibility bridge on, so the window can be read.
        env = dict(kw.pop("env", {}))
        env["NO_AT_BRIDGE"] = "0"
        return super().session(scenario, env=env, **kw)

    def atspi(self, s, *args, check=True):
        r = s.accessibility("atspi_page.py", *args)
        if check:
            self.assertEqual(r.returncode, 0, r.stderr)
        return r

    def page(self, s):
        """The web document shown; None while there is none, while the
        program is not on the accessibility bus yet, or while the document
        it had is being replaced."""
        r = self.atspi(s, "page", check=False)
        if (r.returncode == 2 and "no application" in r.stderr) or r.returncode == 3:
            return None
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout) if r.stdout.strip() else None

    def wait_page(self, s, title, timeout):
        """The shell's page titled `title`, once the web view shows it."""
        last = []

        def shown():
            last[:] = [self.page(s)]
            return last[0] if last[0] and last[0]["title"] == title else None
        return s.poll(shown, timeout, lambda: f"no page {title!r} within {timeout}s: {last}")

    def downloads_instead(self):
        """A scenarios folder of the test's own in which the application's
        page at "/" is answered as an attachment (a download) for as long as
        the returned sidecar file exists."""
        folder = tempfile.mkdtemp(prefix="tavorin-e2e-scenarios-")
        self.addCleanup(shutil.rmtree, folder, True)
        for name in ("recovery.html", "harness.js"):
            shutil.copy(os.path.join(HERE, "scenarios", name), folder)
        sidecar = os.path.join(folder, "recovery.headers")
        with open(sidecar, "w", encoding="utf-8") as f:
            f.write('Content-Disposition: attachment; filename="application.bin"\n')
        return folder, sidecar

    def press(self, s, button):
        s.poll(lambda: self.atspi(s, "press", button, check=False).returncode == 0, 10,
               f"no button {button!r} to press")

    def test_started_with_the_server_down_the_application_loads_by_itself_once_it_is_up(self):
        s = self.session("recovery", server=False)
        started = time.monotonic()
        shown = self.wait_page(s, UNREACHABLE, (2 + 3) * TIME_SCALE)  # within 2 s of the start
        self.assertLess(time.monotonic() - started, (2.0 + 1.0) * TIME_SCALE)  # (and one reading)
        window = s.window()
        self.assertEqual(shown["buttons"], ["Try Again"])
        self.assertTrue(any("localhost" in t for t in shown["texts"]), shown)
        self.assertGreater(shot(s, "failure-light", "light"), 0.6)

        time.sleep(3)
        s.start_server()
        up = time.monotonic()
        done = s.wait_done(timeout=(10 + 5) * TIME_SCALE)
        self.assertLess(time.monotonic() - up, 10.0 * TIME_SCALE)
        # The web view kept the base URL: what loads by itself is the application.
        self.assertEqual(done["location"], s.base_url)
        self.assertEqual(done["title"], ok("Tavorin"))
        self.assertEqual(s.window(), window)
        self.assertEqual(s.client_windows(), [window])
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)

    def test_a_retry_answered_with_a_download_does_not_end_the_retries(self):
        folder, sidecar = self.downloads_instead()
        s = self.session("recovery", server=False, scenarios_dir=folder)
        self.wait_page(s, UNREACHABLE, 15)
        s.start_server()
        s.poll(lambda: s.hits().get("/", 0) >= 1, 30, "no retry reached the server")
        s.settle(1)
        # The download went nowhere, and the shell's page still stands.
        self.assertEqual(self.page(s)["title"], UNREACHABLE)
        os.remove(sidecar)
        # The next retry comes within its step's wait (at most 6 s here).
        done = s.wait_done(timeout=20)
        self.assertEqual(done["location"], s.base_url)
        self.assertEqual(done["title"], ok("Tavorin"))
        self.assertGreaterEqual(s.hits().get("/"), 2)
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)

    def test_the_focus_coming_back_starts_one_retry_and_ten_changes_at_most_one(self):
        # Each retry is answered with a download: the shell's page stays, and
        # the server counts the retries.
        folder, _ = self.downloads_instead()
        s = self.session("recovery", server=False, scenarios_dir=folder)
        self.wait_page(s, UNREACHABLE, 15)
        s.spawn("other", [SYSTEM_PYTHON, DRAG_SOURCE], ready_line="ready", timeout=20)
        other = s.window_named("drag-source")
        s.start_server()

        def away_and_back():
            s.xdotool("windowactivate", "--sync", other, check=False)
            s.activate()

        # Past the schedule's ten-second step (a gap of 8 to 12 s between two
        # retries) the next scheduled retry is 24 s or more away.
        seen = []

        def after_the_long_gap():
            n = s.hits().get("/", 0)
            seen.extend([time.monotonic()] * (n - len(seen)))
            return len(seen) >= 2 and seen[-1] - seen[-2] >= 7.5
        s.poll(after_the_long_gap, 60, lambda: f"no ten-second step; retries at {seen}")
        before = s.hits()["/"]

        away_and_back()
        s.poll(lambda: s.hits()["/"] > before, 5, "coming back to the window started no retry")
        prompted = time.monotonic()  # the retry's request is in: the shell has had the focus
        s.settle(1)
        self.assertEqual(s.hits()["/"], before + 1)

        # Ten focus changes in a few seconds, ten seconds after that one.
        time.sleep(max(0.0, 10.5 - (time.monotonic() - prompted)))
        started = time.monotonic()
        for _ in range(5):
            away_and_back()
        self.assertLess(time.monotonic() - started, 10)
        s.settle(1.5)
        self.assertEqual(s.hits()["/"], before + 2)
        self.assertEqual(self.page(s)["title"], UNREACHABLE)
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)

    def test_the_pages_follow_the_dark_appearance(self):
        dark = {"GTK_THEME": "Adwaita:dark"}
        s = self.session("reload", server=False, env=dark)
        self.wait_page(s, UNREACHABLE, 15)
        self.assertLess(shot(s, "failure-dark", "dark"), 0.4)
        s.start_server()
        s.wait_done(timeout=20)
        for n in (1, 2):
            s.kill_web_process()
            s.wait_done(after=n)
        s.kill_web_process()
        self.wait_page(s, CRASHED, 15)
        self.assertLess(shot(s, "crashed-dark", "dark"), 0.4)
        s.stop()

        folder = tempfile.mkdtemp(prefix="tavorin-e2e-cert-")
        self.addCleanup(subprocess.run, ["rm", "-rf", folder])
        s = self.session("recovery", env=dark, server_cert=other_host_certificate(folder),
                         name=self.id().split(".", 1)[-1] + ".tls")
        self.wait_page(s, INSECURE, 15)
        self.assertLess(shot(s, "tls-dark", "dark"), 0.4)

    def test_a_navigation_while_the_server_is_down_loads_by_itself_when_it_is_back(self):
        s = self.session("recovery")
        first = s.wait_done()
        self.assertEqual(first["location"], s.base_url)
        s.stop_server()
        s.click()  # the page is one link: the next step
        self.wait_page(s, UNREACHABLE, 15)
        s.start_server()
        second = s.wait_done(after=1, timeout=20)
        self.assertEqual(second["location"], s.base_url + "?step=2")
        self.assertEqual(second["title"], ok("Tavorin"))
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)

    def test_a_page_whose_connection_ends_midway_keeps_what_came_and_what_was_typed(self):
        # The page committed and ran before the server went away: the engine
        # reports the load as failed, but what came stays, as in a browser.
        s = self.session("load_cut")
        s.wait_report({"step": "shown"}, timeout=30)
        later = s.wait_report({"step": "later"}, timeout=30)
        self.assertEqual(later["typed"], "typed by the user")
        self.assertEqual(later["path"], "/cut")
        s.settle(2)
        self.assertEqual([r["step"] for r in s.reports()], ["shown", "later"])
        self.assertEqual(s.hits().get("/cut"), 1)  # nothing asked for again
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)

    def test_a_certificate_for_another_host_gets_its_page_and_no_retry(self):
        folder = tempfile.mkdtemp(prefix="tavorin-e2e-cert-")
        self.addCleanup(subprocess.run, ["rm", "-rf", folder])
        s = self.session("recovery", server_cert=other_host_certificate(folder))
        shown = self.wait_page(s, INSECURE, 15)
        text = " ".join(shown["texts"])
        self.assertIn("localhost", text)
        self.assertIn("issued for another site", text)
        self.assertGreater(shot(s, "tls-light", "light"), 0.6)
        before = s.connections()
        s.activate()  # coming back to the window retries a failed load, but not this one
        time.sleep(30)
        # Nothing reached the server but this second count of its own.
        self.assertEqual(s.connections() - before, 1)
        self.assertEqual(self.page(s)["title"], INSECURE)
        self.assertEqual(s.reports(), [])
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)

    def test_a_page_that_does_not_answer_gets_the_bar_and_reload_gives_a_working_page(self):
        s = self.session("busy")
        first = s.wait_done()
        self.assertTrue(first["spinning"])
        s.settle(0.5)
        # The user presses a key on the frozen page, and the engine finds it not
        # answering.
        s.key("Down")
        pressed = time.monotonic()

        def bar():
            out = self.atspi(s, "notice").stdout
            return json.loads(out) if out.strip() not in ("", "null") else None
        notice = s.poll(bar, (10 + 5) * TIME_SCALE, "no bar above the web view")
        self.assertLess(time.monotonic() - pressed, 10.0 * TIME_SCALE)
        self.assertEqual(notice["texts"], ["The page is not responding."])
        self.assertEqual(sorted(notice["buttons"]), ["Stop and Reload", "Wait"])
        s.screenshot("not-responding")
        s.poll(lambda: self.atspi(s, "notice-press", "Stop and Reload",
                                  check=False).returncode == 0, 10,
               "the bar's Stop and Reload could not be pressed")
        second = s.wait_done(after=1, timeout=30)
        self.assertFalse(second["spinning"])
        self.assertEqual(second["title"], ok("Tavorin"))
        s.poll(lambda: bar() is None, 10, "the bar stayed")
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)

    def test_after_three_ends_of_the_web_process_the_page_says_so_and_reload_works(self):
        s = self.session("reload")
        s.wait_done()
        window = s.window()
        started = time.monotonic()
        for n in (1, 2):
            s.kill_web_process()
            s.wait_done(after=n)
        self.assertEqual(s.hits().get("/"), 3)
        s.kill_web_process()
        shown = self.wait_page(s, CRASHED, 15)
        self.assertEqual(shown["buttons"], ["Reload"])
        self.assertGreater(shot(s, "crashed-light", "light"), 0.6)
        self.assertLess(time.monotonic() - started, 20 * TIME_SCALE)  # well within the minute
        s.settle(3)
        self.assertEqual(self.page(s)["title"], CRASHED)
        self.assertEqual(s.hits().get("/"), 3)  # no fourth automatic reload
        self.assertEqual(len([r for r in s.reports() if r.get("done")]), 3)
        self.press(s, "Reload")
        again = s.wait_done(after=3, timeout=30)
        self.assertEqual(again["location"], s.base_url)
        self.assertEqual(s.hits().get("/"), 4)
        self.assertEqual(s.client_windows(), [window])
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
