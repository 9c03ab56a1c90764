"""The shell on a Wayland compositor (weston's headless backend): the window
maps with the application id, the page loads and reaches the bridge, the
new-window policy hands a link to the browser, closing the window ends the
process with status 0; what Wayland does not tell a client (where a window
or the pointer is on the screen) is answered as an error, never as a
made-up position, and so is what it does not let a client do."""

import os
import re
import shutil
import unittest

import test_bridge
from run_scenario import APP_ID, VERSION, ScenarioTest, err, ok

NO_POSITION = err("runtime error: Wayland does not tell a window where it is on the screen")
NO_POINTER = err("runtime error: Wayland does not tell where the pointer is on the screen")
NO_PLACEMENT = err("runtime error: Wayland does not let a window place itself on the screen")
NO_WARP = err("runtime error: Wayland does not let a window move the pointer")

# The headless compositor has no seat: the web process's GDK says so on
# standard error (and that no desktop portal answers). Nothing else may.
WEB_PROCESS_GDK = re.compile(r"^\(WebKitWebProcess:\d+\): Gdk-(WARNING|CRITICAL) \*\*: ")


def shell_stderr(text):
    return [line for line in text.splitlines() if line.strip() and not WEB_PROCESS_GDK.match(line)]


@unittest.skipUnless(shutil.which("weston"), "weston is not installed (tools/install-deps.sh)")
class WaylandTest(ScenarioTest):
    def test_window_page_bridge_new_window_and_close(self):
        s = self.session("wayland", display="wayland")
        self.assertEqual(s.wait_mapped(APP_ID), "Tavorin")
        self.assertEqual(s.wayland_app_ids(), [APP_ID])
        self.assertNotIn("DISPLAY", s.env)

        done = s.wait_done()
        a, viewport = done["answers"], done["viewport"]
        self.assertEqual(a["title"], ok("Tavorin"))
        self.assertEqual(a["version"], ok(VERSION))
        self.assertEqual(a["is_visible"], ok(True))
        scale = a["scale_factor"]["value"]
        self.assertEqual(scale, viewport["devicePixelRatio"])
        self.assertEqual(a["webview_size"], ok({"width": viewport["innerWidth"] * scale,
                                                "height": viewport["innerHeight"] * scale}))
        self.assertEqual(a["inner_size"], a["webview_size"])
        # The monitor is the compositor's output, which Wayland does report.
        monitor = a["current_monitor"]["value"]
        self.assertEqual(monitor["size"], {"width": 1920, "height": 1080})
        self.assertEqual(a["available_monitors"], ok([monitor]))
        self.assertEqual(a["primary_monitor"], ok(monitor))
        self.assertEqual(a["monitor_from_point"], ok(monitor))
        for name in ("inner_position", "outer_position"):
            with self.subTest(name=name):
                self.assertEqual(a[name], NO_POSITION)
        self.assertEqual(a["cursor_position"], NO_POINTER)

        self.assertEqual(done["opened"], "null")
        self.assertEqual(s.wait_handed_to("browser"), ["https://example.com/from-wayland?step=1#top"])
        self.assertEqual(s.wayland_app_ids(), [APP_ID])  # no second window

        s.close_window()
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(shell_stderr(s.stderr()), [])

    def test_what_wayland_does_not_allow_answers_an_error(self):
        host = os.environ.get("TAVORIN_E2E_TEST_HOST")
        if not host:
            self.skipTest("no test host in this build")
        s = self.session("window_placement", display="wayland", binary=host)
        s.wait_mapped(APP_ID)
        done = s.wait_done()
        self.assertEqual(done["center"], NO_PLACEMENT)
        self.assertEqual(done["set_position"], NO_PLACEMENT)
        self.assertEqual(done["set_cursor_position"], NO_WARP)
        # GDK's Wayland backend leaves these undone: an error, not a success.
        for command in ("set_always_on_top", "set_always_on_bottom", "set_skip_taskbar",
                        "set_visible_on_all_workspaces", "request_user_attention"):
            with self.subTest(command=command):
                self.assertEqual(done[command],
                                 err(f"runtime error: {command} is not supported on Wayland"))
        self.assertEqual(done["is_always_on_top"], ok(False))
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)


@unittest.skipUnless(shutil.which("weston"), "weston is not installed (tools/install-deps.sh)")
class WaylandBridgeTest(test_bridge.BridgeTest):
    """The bridge checks of test_bridge, both transports and the run's own
    key, on Wayland. (The reload checks look for a clean standard error, which
    the web process's GDK warnings about the seatless compositor spoil.)"""

    test_answer_after_a_reload_over_the_scheme = None
    test_answer_after_a_reload_over_the_message_channel = None

    def session(self, scenario, **kw):
        kw.setdefault("display", "wayland")
        s = super().session(scenario, **kw)
        s.wait_mapped(APP_ID)
        return s


if __name__ == "__main__":
    unittest.main()
