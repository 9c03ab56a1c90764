"""A hostile page and a hostile frame against the bridge in real WebKitGTK:
a frame of another origin cannot reach the native side with the page's
rights, page code that replaced the built-ins never sees the invoke key, and
a web process killed mid-call leaves a working bridge."""

import unittest

from run_scenario import ScenarioTest, err, ok

TOGGLE = "plugin:window|internal_toggle_maximize"


def refused(cmd):
    return {"status": 200, "response": "error", "text": f'"Command {cmd} not allowed by ACL"'}


class BridgeHardeningTest(ScenarioTest):
    binary_variable = "TAVORIN_E2E_TEST_HOST"

    def finish(self, s):
        for r in s.reports():
            self.assertNotIn("page_error", r)
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)

    def test_a_frame_of_another_origin_is_refused_or_dropped(self):
        s = self.session("bridge_frames")
        done = s.wait_done(timeout=60)
        self.assertNotEqual(done["other"], s.base_url.rstrip("/"))
        r = done["results"]
        self.assertTrue(r["got_key"])
        # The message handler lives in the shell's own world: the frame has
        # none to post to, and the top frame's relay is out of its reach.
        self.assertEqual(r["message_handler"], "undefined")
        self.assertEqual(r["post_without_key"], "TypeError")
        self.assertEqual(r["post_with_key"], "TypeError")
        for name in ("parent_ipc", "parent_internals", "parent_document"):
            self.assertEqual(r[name], "SecurityError", name)
        self.assertEqual(r["frame_bridge"], "undefined")
        # The scheme judges the frame by its own origin: with the key the
        # table refuses it; with a wrong key it is dropped (the load fails
        # with no answer, and nothing of it is kept), without one it is a bad
        # request.
        self.assertEqual(r["scheme_with_key"], refused(TOGGLE))
        self.assertEqual(r["scheme_test_with_key"], refused("plugin:test|echo"))
        self.assertEqual(r["scheme_wrong_key"], "failed: TypeError: Load failed")
        self.assertEqual(r["scheme_without_key"], {"status": 500, "response": None,
                                                  "text": "missing Shell-Invoke-Key header"})
        # Nothing was carried out, and the page's own bridge still works.
        self.assertEqual(done["maximized"], ok(False))
        self.assertNotIn("_NET_WM_STATE_MAXIMIZED_VERT", s.window_state())
        self.assertEqual(done["after"], ok({"after": "frames"}))
        lines = [l for l in s.stderr().splitlines() if "__SHELL_INVOKE_KEY__" in l]
        self.assertEqual(len(lines), 1, s.stderr())
        self.finish(s)

    def check_tamperings(self, scenario, transport_note):
        s = self.session(scenario)
        done = s.wait_done(timeout=120)
        results = done["results"]
        self.assertGreaterEqual(len(results), 12)
        for name, r in results.items():
            with self.subTest(transport=transport_note, tampering=name):
                self.assertEqual(r["leaks"], [], r)
                self.assertTrue(r["payload_hook"], r)
                self.assertEqual(r["answer"], {"i": r["answer"].get("i"), "hook": "converted"}, r)
                if name != "window.ipc.postMessage":
                    self.assertTrue(r["installed"], r)
        # The bridge's own member cannot be replaced at all.
        self.assertFalse(results["window.ipc.postMessage"]["installed"])
        self.assertTrue(done["after"])
        self.finish(s)
        return done

    def test_tampered_built_ins_never_see_the_key_on_the_scheme(self):
        done = self.check_tamperings("bridge_tamper", "scheme")
        self.assertTrue(done["key_known"])

    def test_tampered_built_ins_never_see_the_key_on_the_message_channel(self):
        done = self.check_tamperings("bridge_tamper_blocked", "message")
        self.assertFalse(done["key_known"])

    def test_an_opaque_origin_top_document_never_holds_the_local_grants(self):
        # Served from the base URL, so its URL looks like the application's
        # own; its origin is opaque. The scheme sees "Origin: null" and
        # refuses it; the message channel judges it by that origin too, and
        # drops its calls, as it drops every message with no page URL.
        for scenario, title in (("bridge_opaque", err("Origin header is not a valid URL")),
                                ("bridge_opaque_blocked", "unsettled")):
            with self.subTest(scenario=scenario):
                s = self.session(scenario, name=f"{type(self).__name__}.{scenario}")
                done = s.wait_done(timeout=60)
                self.assertEqual(done["origin"], "null")
                self.assertEqual(done["href"], s.base_url)
                self.assertTrue(done["bridge"])
                self.assertEqual(done["title"], title)
                self.finish(s)
                s.stop()

    def check_crash(self, scenario):
        s = self.session(scenario)
        s.wait_report({"load": 1, "started": True})
        killed = s.kill_web_process()
        done = s.wait_done(timeout=60)
        self.assertEqual(done["load"], 2)
        self.assertEqual(done["echo"], ok({"after": "crash"}))
        self.assertEqual(done["title"], ok("Tavorin"))
        self.assertTrue(set(s.web_processes()).isdisjoint(killed))
        # The old page's answer comes after its process died.
        s.settle(3.5)
        self.assertTrue(s.running())
        self.finish(s)
        self.assertNotIn("CRITICAL", s.stderr())

    def test_web_process_killed_mid_call_over_the_scheme(self):
        self.check_crash("bridge_crash")

    def test_web_process_killed_mid_call_over_the_message_channel(self):
        self.check_crash("bridge_crash_blocked")


if __name__ == "__main__":
    unittest.main()
