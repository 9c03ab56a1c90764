"""A web content process that dies is replaced, and the page reloads in place;
one that dies each time it starts is not replaced for ever; the program ends
the engine's processes before it ends itself, so none of them is left to write
to its standard error afterwards."""

import json
import os
import signal
import threading
import time
import unittest

from run_scenario import ScenarioTest

KEEPS_ENDING = "The page cannot be shown because the process that shows it keeps ending."


def cpu_seconds(pid):
    """User and system CPU time the process has used so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Killer(threading.Thread):
    """Kills every web process of the session soon after it appears, as a
    broken graphics driver or too little memory ends it while it starts;
    keeps the pids it saw. A process that ends before it has told the engine
    its pid, WebKit itself takes for a broken installation, and it ends the
    whole program; how soon that is told depends on how busy the machine is,
    not on a time. So each is let live until its own threads are up (it tells
    its pid first thing), which is still long before it could show a page."""

    THREADS = 8

    def __init__(self, session):
        super().__init__(daemon=True)
        self.session = session
        self.seen = set()
        self.running = True

    def run(self):
        while self.running:
            for pid in self.session.web_processes():
                try:
                    if not is_web_process(pid):
                        continue
                    self.seen.add(pid)
                    if len(os.listdir(f"/proc/{pid}/task")) >= self.THREADS:
                        os.kill(pid, signal.SIGKILL)
                except (OSError, IndexError, ValueError):
                    pass
            time.sleep(0.005)

    def stop(self):
        self.running = False
        self.join(5)


def program_of(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        return f.read().split(b"\0", 1)[0]


def is_web_process(pid):
    """The web process itself, not the sandbox (bwrap) that starts it."""
    return os.path.basename(program_of(pid)) == b"WebKitWebProcess"


class Newcomers(threading.Thread):
    """Collects the programs of every process that appears below the binary
    and was not there at the start, until stopped. A copy of the binary
    itself does not count: a sanitized build's leak check runs in one as the
    program ends."""

    def __init__(self, session):
        super().__init__(daemon=True)
        self.session = session
        self.binary = program_of(session.binary_proc.pid)
        self.known = set(session.descendants())
        self.new = set()
        self.running = True

    def run(self):
        while self.running:
            for pid in set(self.session.descendants()) - self.known:
                self.known.add(pid)
                try:
                    program = program_of(pid)
                except OSError:
                    continue  # gone already: seen by nothing but its parent
                if program != self.binary:
                    self.new.add(program)
            time.sleep(0.005)

    def stop(self):
        self.running = False
        self.join(5)


class WebProcessTest(ScenarioTest):
    def test_killing_the_web_process_reloads_the_page_in_the_same_window(self):
        s = self.session("reload")
        first = s.wait_done()
        self.assertEqual(first["load"], 1)
        window = s.window()
        killed = s.kill_web_process()

        second = s.wait_done(after=1)
        self.assertEqual(second["load"], 2)
        self.assertEqual(second["location"], first["location"])
        self.assertEqual(s.hits().get("/"), 2)
        self.assertEqual(s.window(), window)
        self.assertEqual(s.client_windows(), [window])
        self.assertTrue(set(s.web_processes()).isdisjoint(killed))

        s.close_window()
        self.assertEqual(s.wait_exit(), 0)

    def ends_with_its_engine(self, s, end):
        engine = s.descendants()
        self.assertTrue(s.web_processes())
        end()
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.still_running(engine), [])
        self.assertEqual(s.stderr(), "")

    def test_closing_the_window_ends_the_engine_first(self):
        s = self.session("reload")
        s.wait_done()
        self.ends_with_its_engine(s, s.close_window)

    def test_a_termination_request_with_the_window_open_ends_the_engine_first(self):
        # The window is still held by the application as the loop ends.
        s = self.session("reload")
        s.wait_done()
        self.ends_with_its_engine(s, s.terminate)

    def test_a_session_ending_signals_every_process_and_nothing_is_started_again(self):
        # A session that ends sends its termination to the engine's processes
        # as it does to the program: what ends then is not recovered, neither
        # started again nor asked for the page.
        s = self.session("reload")
        s.wait_done()
        newcomers = Newcomers(s)
        newcomers.start()
        os.killpg(s.binary_proc.pid, signal.SIGTERM)
        self.assertEqual(s.wait_exit(), 0)
        newcomers.stop()
        self.assertEqual(newcomers.new, set())
        self.assertEqual(s.hits().get("/"), 1)

    def test_quit_on_a_page_that_never_answers_ends_its_process_too(self):
        # Untouched, so nothing has found it frozen yet; it cannot close its
        # page itself.
        s = self.session("busy")
        s.wait_done()
        s.settle(0.5)
        self.ends_with_its_engine(s, lambda: s.key("ctrl+q"))

    def message(self, s, *args):
        """The native message in the web view's place (atspi_page.py)."""
        r = s.accessibility("atspi_page.py", *args)
        if r.returncode == 2 and "no application" in r.stderr:
            return None
        if args[0] == "message-press":
            return r.returncode == 0
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout) if r.stdout.strip() not in ("", "null") else None

    def test_web_processes_that_die_as_they_start_are_not_replaced_for_ever(self):
        # The accessibility bridge on, so the window's message can be read.
        s = self.session("reload", env={"NO_AT_BRIDGE": "0"})
        killer = Killer(s)
        killer.start()
        self.addCleanup(killer.stop)
        started = time.monotonic()
        shown = s.poll(lambda: self.message(s, "message"), 30,
                       "no message in the web view's place")
        self.assertEqual(shown["texts"], [KEEPS_ENDING])
        self.assertEqual(shown["buttons"], ["Try Again"])
        s.screenshot("keeps-ending")
        # From here on, the start's own work (much more under a sanitizer)
        # is behind it.
        cpu_before = cpu_seconds(s.binary_proc.pid)
        measured = time.monotonic()
        time.sleep(max(0.0, 60 - (time.monotonic() - started)))
        cpu = cpu_seconds(s.binary_proc.pid) - cpu_before
        measured = time.monotonic() - measured
        killer.stop()

        self.assertLessEqual(len(killer.seen), 5, killer.seen)
        # Asking for nothing, the window idles (a process started and lost
        # without end kept it busy).
        self.assertLess(cpu, 0.1 * measured)
        self.assertEqual(s.reports(), [])
        self.assertEqual(self.message(s, "message")["texts"], [KEEPS_ENDING])

        # The processes live again: Try Again gives the page.
        s.poll(lambda: self.message(s, "message-press", "Try Again"), 10,
               "Try Again could not be pressed")
        done = s.wait_done(timeout=30)
        self.assertEqual(done["location"], s.base_url)
        s.poll(lambda: self.message(s, "message") is None, 10, "the message stayed")
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
