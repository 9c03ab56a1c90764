"""A setup hook that fails: the test-only host runs the real shell on the
headless backend with a hook that answers an error."""
import os
import subprocess
import tempfile
import unittest


class SetupFailureTest(unittest.TestCase):
    def test_setup_failure_is_fatal_with_one_line(self):
        host = os.environ.get("TAVORIN_E2E_TEST_HOST")
        if not host:
            self.skipTest("no test host in this build")
        with tempfile.TemporaryDirectory() as home:
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home}
            done = subprocess.run([host, "--fail-setup", "the hosted application is unreachable"],
                                  env=env, capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 101)
        self.assertEqual(done.stderr.decode(),
                         "Failed to setup app: error encountered during setup hook: "
                         "the hosted application is unreachable\n")
        self.assertEqual(done.stdout, b"")


if __name__ == "__main__":
    unittest.main()
