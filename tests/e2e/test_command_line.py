"""--version and -h/--help: answered on standard output with status 0, with no
display, no session bus and without a word to the running instance; an answer
that cannot be written ends with status 1."""
import os
import subprocess
import tempfile
import unittest

from run_scenario import VERSION, ScenarioTest

USAGE = ("Usage: tavorin [-h | --help | --version]\n"
         "\n"
         "Tavorin opens the hosted Tavorin booking-management application in a window of its own.\n"
         "\n"
         "  -h, --help  print this help and exit\n"
         "  --version   print the version and exit\n")


class CommandLineTest(ScenarioTest):
    def test_version_and_help_answer_without_a_display(self):
        cases = [(["--version"], f"Tavorin {VERSION}\n"), (["--help"], USAGE), (["-h"], USAGE),
                 (["--help", "--version"], USAGE), (["extra", "--version"], f"Tavorin {VERSION}\n")]
        with tempfile.TemporaryDirectory() as home:
            # Nothing of a desktop: no display, no session bus.
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home}
            for args, expected in cases:
                with self.subTest(args=args):
                    done = subprocess.run([self.binary, *args], env=env, capture_output=True,
                                          timeout=60)
                    self.assertEqual((done.returncode, done.stdout.decode(), done.stderr.decode()),
                                     (0, expected, ""))

    def test_an_answer_that_cannot_be_written_ends_with_status_1(self):
        with tempfile.TemporaryDirectory() as home:
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home}
            for option in ("--version", "--help"):
                with self.subTest(option=option), open("/dev/full", "wb") as full:
                    done = subprocess.run([self.binary, option], env=env, stdout=full,
                                          stderr=subprocess.PIPE, timeout=60)
                    self.assertEqual((done.returncode, done.stderr.decode()),
                                     (1, "cannot write to standard output: "
                                         "No space left on device\n"))
                # A pipe whose reader has gone.
                with self.subTest(option=option, to="closed pipe"):
                    read, write = os.pipe()
                    os.close(read)
                    try:
                        done = subprocess.run([self.binary, option], env=env, stdout=write,
                                              stderr=subprocess.PIPE, timeout=60)
                    finally:
                        os.close(write)
                    self.assertEqual((done.returncode, done.stderr.decode()),
                                     (1, "cannot write to standard output: Broken pipe\n"))

    def test_the_running_instance_hears_nothing_of_them(self):
        s = self.session("window_basics")
        s.wait_done()
        # A launch that reached the running instance would bring it forward.
        wid = s.minimise()
        argv, env, cwd = s.binary_command()
        for option, expected in (("--version", f"Tavorin {VERSION}\n"), ("--help", USAGE)):
            done = subprocess.run([argv[0], option], env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=60)
            self.assertEqual((done.returncode, done.stdout.decode(), done.stderr.decode()),
                             (0, expected, ""))
        s.settle(1.5)
        self.assertIn("_NET_WM_STATE_HIDDEN", s.window_state(wid))
        self.assertEqual(s.client_windows(), [wid])
        self.assertTrue(s.running())


if __name__ == "__main__":
    unittest.main()
