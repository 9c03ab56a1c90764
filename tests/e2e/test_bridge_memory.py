"""Requests the shell refuses keep nothing: many large wrong-key requests
leave the process's memory where it was, wrong-key JSON is never read, and a
body or a message text over the bound is refused unread while the bridge goes
on answering."""

import time
import unittest

from run_scenario import ScenarioTest, ok

MiB = 1 << 20


def status_bytes(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no " + field)


def rss(pid):
    return status_bytes(pid, "VmRSS")


def peak_rss(pid):  # the highest the resident set has been since exec
    return status_bytes(pid, "VmHWM")


def sanitized(pid):
    with open(f"/proc/{pid}/maps") as f:
        return "libasan" in f.read()


class BridgeMemoryTest(ScenarioTest):
    binary_variable = "TAVORIN_E2E_TEST_HOST"

    def grows_less_than_50_mib(self, s, step, timeout):
        """Waits for the page's report of `step` and checks what the process's
        memory did since the page was warm; returns the report."""
        s.settle(1)
        pid = s.binary_proc.pid
        before = rss(pid)
        report = s.wait_report({"step": step}, timeout=timeout)
        if sanitized(pid):  # ASan's quarantine holds freed memory on purpose
            return report
        # A posted text reaches the UI process as the JavaScript engine's own
        # string, which its collector frees when it next runs: what must hold
        # is that nothing keeps it, so memory comes back within a while.
        deadline = time.monotonic() + 20
        while True:
            s.settle(1)
            after = rss(pid)
            if after - before < 50 * MiB or time.monotonic() > deadline:
                break
        self.assertLess(after - before, 50 * MiB, (before, after))
        return report

    def test_refused_requests_keep_nothing_and_an_oversized_body_is_refused(self):
        s = self.session("bridge_memory")
        s.wait_report({"step": "warm"}, timeout=120)
        sent = self.grows_less_than_50_mib(s, "sent", timeout=600)
        # Never answered: each load ends as failed, with no answer (within 5 s).
        self.assertEqual(sent["outcomes"], {"failed": 200})
        # The key line: short, escaped, at most one a second.
        lines = [l for l in s.stderr().splitlines() if "__SHELL_INVOKE_KEY__" in l]
        self.assertGreaterEqual(len(lines), 1)
        self.assertLess(len(lines), 60, len(lines))
        for line in lines:
            self.assertLess(len(line), 200, line)
            self.assertIn("(received \"" + "w" * 64 + "\" ... ", line)
        done = s.wait_done(timeout=120)
        self.assertEqual(done["over"], {"status": 500, "response": None,
                                        "text": "request body too large: the limit is "
                                                "67108864 bytes"})
        self.assertEqual(done["next"], ok({"after": "over"}))
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)

    def test_json_bodies_with_a_wrong_key_are_never_read(self):
        # Four million levels of nesting in 8 MiB: read into a tree, each body
        # would take some 300 MiB at its peak. Unread, the peak barely moves.
        s = self.session("bridge_json_memory")
        s.wait_report({"step": "warm"}, timeout=120)
        pid = s.binary_proc.pid
        before = rss(pid)
        done = s.wait_done(timeout=120)
        self.assertEqual(done["outcomes"], ["failed"] * 4)
        self.assertEqual(done["next"], ok({"after": "json"}))
        if not sanitized(pid):
            self.assertLess(peak_rss(pid) - before, 100 * MiB, (before, peak_rss(pid)))
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)

    def test_a_message_text_over_the_bound_is_refused_unread(self):
        s = self.session("bridge_message_bound")
        warm = s.wait_report({"step": "warm"}, timeout=120)
        self.assertEqual(warm["warm"], ok({"warm": 1}))
        sent = self.grows_less_than_50_mib(s, "sent", timeout=300)
        # Each text is refused on the page's console; the call after them
        # answers, and what was not a string went nowhere.
        too_large = "message too large: the limit is 67108864 bytes"
        self.assertEqual(sent["told"], [too_large] * sent["count"])
        self.assertEqual(sent["next"], ok({"after": "over"}))
        lines = [l for l in s.stderr().splitlines() if l.startswith("message refused:")]
        self.assertGreaterEqual(len(lines), 1)
        self.assertLessEqual(len(lines), sent["count"])
        self.assertEqual(set(lines), {"message refused: " + too_large})
        done = s.wait_done(timeout=120)
        self.assertEqual(done["order"], ["large", "small"])
        self.assertEqual(done["largeLength"], 1 << 20)
        self.assertEqual(done["smallAnswer"], ok({"n": 1}))
        self.assertEqual(done["told"], sent["told"])
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
