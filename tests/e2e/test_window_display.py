"""Scale, monitors, the pointer and the print dialog, seen from the main window's page
and checked against the X server the window runs on."""

import os
import unittest

from run_scenario import ScenarioTest, ok

SCREEN = {"width": 1920, "height": 1080}


class ScaleTest(ScenarioTest):
    def test_scale_2_doubles_the_physical_sizes(self):
        # A 4K screen, so the doubled window (2560x1600 device pixels) fits on it and the
        # window manager leaves its size alone.
        s = self.session("window_geometry", env={"GDK_SCALE": "2"}, screen="3840x2160x24")
        done = s.wait_done()
        a = done["answers"]
        self.assertEqual(a["scale_factor"], ok(2))
        self.assertEqual(a["inner_size"], ok({"width": 2560, "height": 1600}))
        self.assertEqual(a["webview_size"]["value"]["width"], 2560)
        # The page itself lays out in CSS pixels of the logical size.
        self.assertEqual(done["viewport"]["innerWidth"], 1280)
        self.assertEqual(done["viewport"]["devicePixelRatio"], 2)
        # The X server counts device pixels: the window really is twice as large.
        self.assertEqual(s.web_view_size(scale=2), (2560, 1600))
        # The monitor is the same screen, told in physical pixels at its own scale.
        monitor = a["primary_monitor"]["value"]
        self.assertEqual(monitor["size"], {"width": 3840, "height": 2160})
        self.assertEqual(monitor["position"], {"x": 0, "y": 0})
        self.assertEqual(monitor["scaleFactor"], 2)
        self.assertEqual(a["available_monitors"], ok([monitor]))
        self.assertEqual(a["monitor_from_point"]["inside"], ok(monitor))
        self.assertEqual(a["monitor_from_point"]["far_away"], ok(None))
        self.assertEqual(s.stderr(), "")

    def test_scale_2_on_a_small_screen_reports_what_the_window_manager_gave(self):
        # 1920x1080 device pixels is 960x540 logical: the 1280x800 window cannot fit, and
        # openbox shrinks it. The answer is the window's real size, not the asked one.
        s = self.session("window_geometry", env={"GDK_SCALE": "2"})
        a = s.wait_done()["answers"]
        self.assertEqual(a["scale_factor"], ok(2))
        w, h = s.window_size()
        # The inner size is the web view's: the window's menu bar sits above it.
        inner = a["inner_size"]["value"]
        self.assertEqual(inner["width"], w)
        self.assertTrue(0 < h - inner["height"] <= 2 * 40, (inner, h))
        self.assertLessEqual(w, 1920)
        self.assertEqual(a["primary_monitor"]["value"]["size"], SCREEN)

    def test_scale_1_reports_the_logical_size(self):
        s = self.session("window_geometry")
        a = s.wait_done()["answers"]
        self.assertEqual(a["scale_factor"], ok(1))
        self.assertEqual(a["inner_size"], ok({"width": 1280, "height": 800}))


class MonitorTest(ScenarioTest):
    def test_monitors_describe_the_xvfb_screen(self):
        s = self.session("window_geometry")
        a = s.wait_done()["answers"]
        monitor = a["primary_monitor"]["value"]
        self.assertEqual(a["available_monitors"], ok([monitor]))
        self.assertEqual(monitor["size"], SCREEN)
        self.assertEqual(monitor["position"], {"x": 0, "y": 0})
        self.assertEqual(monitor["scaleFactor"], 1)
        # The work area lies within the screen (openbox reserves nothing without panels).
        work = monitor["workArea"]
        self.assertGreaterEqual(work["position"]["x"], 0)
        self.assertGreaterEqual(work["position"]["y"], 0)
        self.assertLessEqual(work["position"]["x"] + work["size"]["width"], 1920)
        self.assertLessEqual(work["position"]["y"] + work["size"]["height"], 1080)
        # The X server's root window agrees on the screen's size.
        root = s._x(["xwininfo", "-root"])
        self.assertIn("Width: 1920", root)
        self.assertIn("Height: 1080", root)

        at = a["monitor_from_point"]
        for name in ("origin", "inside", "last_pixel"):
            self.assertEqual(at[name], ok(monitor), name)
        # The screen's far edges are outside it (half-open rectangle), and so is
        # anything far off.
        for name in ("right_of_screen", "below_screen", "far_away", "negative"):
            self.assertEqual(at[name], ok(None), name)
        self.assertFalse(a["monitor_from_point_no_y"]["ok"])


class CursorTest(ScenarioTest):
    def _follow(self, s, points):
        after = 0
        for x, y in points:
            s.xdotool("mousemove", x, y)
            # The pointer is where xdotool put it, in screen coordinates.
            loc = s.xdotool("getmouselocation", "--shell")
            self.assertIn(f"X={x}\n", loc)
            self.assertIn(f"Y={y}\n", loc)
            seen = s.wait_report(lambda r: r.get("cursor") == ok({"x": x, "y": y}),
                                 timeout=15, after=after)
            after = s.reports().index(seen) + 1

    def test_cursor_position_follows_the_pointer(self):
        s = self.session("window_cursor")
        s.wait_report({"ready": True})
        s.window()
        # The window sits at about (321, 160) to (1601, 980) of the screen. One point over
        # it, two beside it: the answer is the screen position whatever lies under the
        # pointer.
        self._follow(s, [(800, 500), (1700, 1000), (5, 7)])
        self.assertEqual(s.stderr(), "")

    def test_cursor_position_is_physical_at_scale_2(self):
        s = self.session("window_cursor", env={"GDK_SCALE": "2"})
        s.wait_report({"ready": True})
        s.window()
        self._follow(s, [(300, 200), (1235, 877)])


# WebKitGTK hands printing to the desktop portal (org.freedesktop.portal.Print) when it
# believes it runs inside a Flatpak sandbox, which it decides by /.flatpak-info. The
# session bus here has no portal, so the request is cancelled before any dialog exists.
PORTAL_PRINTING = os.path.exists("/.flatpak-info")


class PrintTest(ScenarioTest):
    def _other_windows(self, s, main):
        return [(wid, s.window_name(wid)) for wid in s.client_windows() if wid != main]

    def _start_printing(self):
        """A session whose page has asked to print; the session and its main window."""
        s = self.session("webview_print")
        main = s.window()
        s.wait_report({"ready": True})
        s.key("p")
        s.wait_report({"printing": True})
        return s, main

    @staticmethod
    def _dismiss(s, wid):
        # The dialog is modal: close it the way a user would. Real key presses
        # (XTEST) go to the active window; `key --window` would send synthetic
        # events, which GTK ignores.
        s.xdotool("windowactivate", "--sync", wid, check=False)
        s.xdotool("key", "Escape")

    def test_print_settles_with_null_and_the_app_lives_on(self):
        s, main = self._start_printing()
        if not PORTAL_PRINTING:
            found = s.poll(lambda: self._other_windows(s, main) or None, 30, "no dialog")
            self._dismiss(s, found[0][0])
        done = s.wait_done(timeout=30)
        self.assertEqual(done["printed"], ok(None))
        self.assertEqual(done["title_after"], ok("Tavorin"))
        s.settle(1)
        self.assertTrue(s.running())
        self.assertEqual(s.client_windows(), [main])
        self.assertEqual(s.stderr(), "")
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)

    @unittest.skipIf(PORTAL_PRINTING, "WebKitGTK prints through the desktop portal here "
                     "(/.flatpak-info exists) and the session bus has none: no dialog opens")
    def test_a_termination_while_the_dialog_is_open_ends_the_program(self):
        s, main = self._start_printing()
        s.poll(lambda: self._other_windows(s, main) or None, 30, "no dialog")
        s.terminate()
        self.assertEqual(s.wait_exit(timeout=10), 0)
        self.assertEqual(s.stderr(), "")

    @unittest.skipIf(PORTAL_PRINTING, "WebKitGTK prints through the desktop portal here "
                     "(/.flatpak-info exists) and the session bus has none: no dialog opens")
    def test_print_opens_a_dialog_over_the_window(self):
        s, main = self._start_printing()
        dialogs = s.poll(lambda: self._other_windows(s, main) or None, 30,
                         "no window appeared after print")
        self.assertEqual(len(dialogs), 1, f"dialogs: {dialogs!r}")
        wid, name = dialogs[0]
        self.assertEqual(name, "Print")
        self.assertEqual(s.xprop_ids("-id", wid, "WM_TRANSIENT_FOR"), [main])
        order = s.xprop_ids("-root", "_NET_CLIENT_LIST_STACKING")
        self.assertGreater(order.index(wid), order.index(main))
        s.screenshot("print-dialog", wid=wid)
        s.screenshot("print-dialog-over-window", wid="root")

        # The page keeps running while the dialog is open.
        s.settle(1.5)
        self.assertGreaterEqual(len([r for r in s.reports() if "tick" in r]), 2)
        settled_while_open = any(r.get("done") for r in s.reports())

        self._dismiss(s, wid)
        done = s.wait_done(timeout=15)
        self.assertEqual(done["printed"], ok(None))
        s.poll(lambda: wid not in s.client_windows() or None, 10, "the dialog stayed open")
        self.assertTrue(s.running())
        self.assertEqual(s.client_windows(), [main])
        with open(os.path.join(s.artifacts, "print-settled.txt"), "w") as f:
            f.write("before the dialog closed\n" if settled_while_open
                    else "after the dialog closed\n")


if __name__ == "__main__":
    unittest.main()
