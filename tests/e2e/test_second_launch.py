"""A second launch while Tavorin runs: the running instance's window comes
forward and no second instance starts on the same website data."""
import subprocess
import unittest

from run_scenario import ScenarioTest


class SecondLaunchTest(ScenarioTest):
    def test_second_launch_brings_the_running_window_to_the_front(self):
        s = self.session("window_basics")
        s.wait_done()
        wid = s.minimise()

        argv, env, cwd = s.binary_command()
        second = subprocess.run(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=60)
        self.assertEqual(second.returncode, 0)
        self.assertEqual(second.stderr.decode(), "")

        s.wait_window_state(lambda state: "_NET_WM_STATE_HIDDEN" not in state, wid)
        self.assertEqual(s.client_windows(), [wid])
        self.assertTrue(s.running())
        s.screenshot("after-second-launch")


if __name__ == "__main__":
    unittest.main()
