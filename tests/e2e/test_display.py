"""No display: one that cannot be opened at start-up, and an X display lost
during the run, each end the shell with status 101 and one line on standard
error naming the display."""
import os
import signal
import subprocess
import tempfile
import unittest

from run_scenario import ScenarioTest

PREFIX = "error while running the application: "


def unused_x_display():
    """A display number no X server listens on here."""
    for n in range(90, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return f":{n}"
    raise AssertionError("no free X display number")


class DisplayTest(ScenarioTest):
    def test_a_display_that_cannot_be_opened_is_fatal_with_one_line(self):
        x = unused_x_display()
        with tempfile.TemporaryDirectory() as home:
            runtime = os.path.join(home, "runtime")
            os.makedirs(runtime, mode=0o700)
            base = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                    "XDG_RUNTIME_DIR": runtime}
            cases = [
                ({}, "no display to open: neither WAYLAND_DISPLAY nor DISPLAY is set"),
                ({"DISPLAY": x}, f"cannot open the display (DISPLAY={x})"),
                ({"WAYLAND_DISPLAY": "tavorin-e2e-none"},
                 "cannot open the display (WAYLAND_DISPLAY=tavorin-e2e-none)"),
                ({"WAYLAND_DISPLAY": "tavorin-e2e-none", "DISPLAY": x},
                 f"cannot open the display (WAYLAND_DISPLAY=tavorin-e2e-none, DISPLAY={x})"),
            ]
            for extra, line in cases:
                with self.subTest(env=extra):
                    done = subprocess.run([self.binary], env={**base, **extra},
                                          capture_output=True, timeout=60)
                    self.assertEqual((done.returncode, done.stderr.decode()),
                                     (101, PREFIX + line + "\n"))
                    self.assertEqual(done.stdout, b"")

    def test_losing_the_x_display_during_the_run_is_fatal_with_one_line(self):
        s = self.session("window_basics")
        s.wait_done()
        display = s.env["DISPLAY"]
        # The X server goes away under the running shell.
        os.killpg(s.procs["xvfb"].pid, signal.SIGKILL)
        self.assertEqual(s.wait_exit(), 101)
        self.assertEqual(s.stderr(),
                         PREFIX + f"the connection to the display {display} was lost\n")


if __name__ == "__main__":
    unittest.main()
