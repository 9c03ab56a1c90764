"""A second launch while Tavorin runs: the running instance's window comes
forward and no second instance starts on the same website data."""
import subprocess
import time
import unittest

from run_scenario import ScenarioTest


class SecondLaunchTest(ScenarioTest):
    def test_second_launch_brings_the_running_window_to_the_front(self):
        s = self.session("window_basics")
        s.wait_done()
        wid = s.window()
        s.xdotool("windowminimize", wid)
        deadline = time.time() + 10
        while "_NET_WM_STATE_HIDDEN" not in s.window_state(wid) and time.time() < deadline:
            time.sleep(0.1)
        self.assertIn("_NET_WM_STATE_HIDDEN", s.window_state(wid))

        env = dict(s.env)
        env.update(s.extra_env)
        second = subprocess.run([s.binary] + list(s.args), env=env, cwd=s.path("home"),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(second.returncode, 0)
        self.assertEqual(second.stderr.decode(), "")

        deadline = time.time() + 10
        while "_NET_WM_STATE_HIDDEN" in s.window_state(wid) and time.time() < deadline:
            time.sleep(0.1)
        self.assertNotIn("_NET_WM_STATE_HIDDEN", s.window_state(wid))
        self.assertEqual(s.client_windows(), [wid])
        self.assertTrue(s.running())
        s.screenshot("after-second-launch")


if __name__ == "__main__":
    unittest.main()
