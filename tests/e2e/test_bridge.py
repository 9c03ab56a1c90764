"""The bridge in real WebKitGTK: the page-side API, both transports, large
answers and page channels, driven by the test-only host's test family."""

import re
import unittest

from run_scenario import ScenarioTest, err, ok

Z85 = re.compile(r"^[0-9a-zA-Z.\-:+=^!/*?&<>()\[\]{}@%$#]{20}$")
FROZEN = {"writable": False, "enumerable": False, "configurable": False}


class BridgeTest(ScenarioTest):
    binary_variable = "TAVORIN_E2E_TEST_HOST"

    def run_checks(self, scenario):
        s = self.session(scenario)
        done = s.wait_done(timeout=120)
        self.assertNotIn("error", done, done.get("error"))
        for r in s.reports():
            self.assertNotIn("page_error", r)
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)
        return done, s

    def check_api(self, api):
        for name in ("window_ipc", "window_isShell", "window_internals"):
            self.assertEqual({k: api[name][k] for k in FROZEN}, FROZEN, name)
        for name, d in api["members"].items():
            self.assertIsNotNone(d, name)
            self.assertEqual({k: d[k] for k in FROZEN}, FROZEN, name)
        self.assertTrue(api["isShell"])
        self.assertTrue(api["ipc_frozen"])
        self.assertTrue(api["internals_ipc_frozen"])
        self.assertEqual(api["pattern"], "brownfield")
        self.assertTrue(api["pattern_frozen"])
        self.assertTrue(api["internals_extensible"])
        self.assertEqual(api["plugins_type"], "object")
        self.assertFalse(api["key_on_window"])
        self.assertEqual(api["metadata"], {"currentWindow": {"label": "main"},
                                           "currentWebview": {"label": "main"}})
        self.assertTrue(api["callbacks_is_map"])
        self.assertEqual(api["convert_ipc"], "ipc://localhost/plugin%3Aevent%7Clisten")
        self.assertEqual(api["convert_default"], "asset://localhost/a%20b%2Fc")
        self.assertEqual(api["frame"], {"internals": "undefined", "isShell": "undefined",
                                        "ipc": "undefined"})

    def check_common_calls(self, calls):
        self.assertEqual(calls["echo_default"], ok({"type": "object", "value": {}}))
        self.assertEqual(calls["echo_object"], ok({"type": "object", "value": {
            "a": [1, "x", None], "m": {"k": 1}, "u": [7, 8], "t": {"replaced": True}}}))
        self.assertEqual(calls["echo_null"], ok({"type": "null", "value": None}))
        self.assertEqual(calls["echo_quotes"], ok({"type": "object", "value": {
            "s": "it's \"quoted\" \\ \u2028 \u00e9"}}))
        self.assertEqual(calls["fail"], err("test failure"))
        self.assertEqual(calls["unlisted"], err("Command plugin:test|nope not allowed by ACL"))
        self.assertEqual(calls["later"], ok({"type": "object", "value": {"late": True}}))

    def check_sizes(self, sizes):
        for name, r in sizes.items():
            kind, size = name.split("_")
            self.assertEqual(r, {"ok": True, "type": kind, "length": int(size), "quotes": True,
                                 "backslashes": True}, name)

    def check_channels(self, channels, large_raw_kind):
        def stream(count, size, kind):
            return {"answer": {"ok": True}, "indices": list(range(count)), "end": [count],
                    "kinds": [kind] if count else [], "sizes": [size] if count else []}

        self.assertEqual(channels["json_small"], stream(3, 100, "string"))
        self.assertEqual(channels["json_8191"], stream(2, 8191, "string"))
        self.assertEqual(channels["json_8192"], stream(2, 8192, "string"))
        self.assertEqual(channels["raw_1023"], stream(2, 1023, "ArrayBuffer"))
        self.assertEqual(channels["raw_1024"], stream(2, 1024, large_raw_kind))
        self.assertEqual(channels["empty"], stream(0, 10, "string"))
        self.assertEqual(channels["fetch_missing"], err("data not found"))
        self.assertEqual(channels["fetch_no_header"], err("missing channel id header"))

    def test_scheme_transport(self):
        done, s = self.run_checks("bridge_transport")
        self.check_api(done["api"])
        calls = done["calls"]
        self.check_common_calls(calls)
        # The scheme carries the page's own and the bridge's headers.
        headers = {k.lower(): v for k, v in calls["headers"]["value"]["value"].items()}
        self.assertEqual(headers["x-test"], "yes")
        self.assertEqual(headers["content-type"], "application/json")
        self.assertEqual(headers["origin"], s.base_url.rstrip("/"))
        self.assertRegex(headers["shell-callback"], r"^\d+$")
        self.assertRegex(headers["shell-error"], r"^\d+$")
        self.assertRegex(headers["shell-invoke-key"], Z85)
        # Raw payloads and answers travel as bytes.
        self.assertEqual(calls["echo_uint8"], ok({"type": "ArrayBuffer", "bytes": [1, 2, 255]}))
        self.assertEqual(calls["echo_array"], ok({"type": "ArrayBuffer", "bytes": [4, 5, 6]}))
        self.assertEqual(calls["echo_buffer"], ok({"type": "ArrayBuffer", "bytes": [9, 0]}))
        self.check_sizes(done["sizes"])
        self.check_channels(done["channels"], "ArrayBuffer")
        # The content scheme answers every path with its 500, and the
        # page (another origin) may read it.
        self.assertEqual(done["content"], {"status": 500, "type": "text/plain",
                                           "text": "asset not found: app main.js"})

    def test_message_channel_when_the_scheme_is_blocked(self):
        done, _ = self.run_checks("bridge_blocked")
        self.check_api(done["api"])
        calls = done["calls"]
        self.check_common_calls(calls)
        # Only the caller's own headers: the call came as a script message.
        self.assertEqual(calls["headers"], ok({"type": "object", "value": {"X-Test": "yes"}}))
        # Raw payloads and answers become arrays of numbers on this channel.
        self.assertEqual(calls["echo_uint8"], ok({"type": "array", "value": [1, 2, 255]}))
        self.assertEqual(calls["echo_array"], ok({"type": "array", "value": [4, 5, 6]}))
        self.assertEqual(calls["echo_buffer"], ok({"type": "array", "value": [9, 0]}))
        # Answers above 10240 bytes take the JSON.parse form here.
        self.check_sizes(done["sizes"])
        self.check_channels(done["channels"], "array")

    def run_reload(self, scenario):
        s = self.session(scenario)
        done = s.wait_done(timeout=60)
        self.assertEqual(done["load"], 2)
        self.assertEqual(done["echo"], ok({"after": "reload"}))
        # The late answer is large: it goes through the JSON.parse taken at
        # document start, never the one the new page put in place.
        self.assertEqual(done["parseSawLateAnswer"], 0)
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)
        self.assertNotIn("CRITICAL", s.stderr())
        return done

    @staticmethod
    def unknown_callbacks(warnings):
        return [w for w in warnings if "Couldn't find callback id" in w]

    def test_answer_after_a_reload_over_the_scheme(self):
        # The old page's request goes with it; its late answer is finished
        # on the main thread without harm. (The old page may still have
        # resent the call as a message while it unloaded; then the new page
        # gets that answer and only warns.)
        done = self.run_reload("bridge_reload")
        self.assertLessEqual(len(self.unknown_callbacks(done["warnings"])), 1, done["warnings"])

    def test_answer_after_a_reload_over_the_message_channel(self):
        # The late answer runs a callback id the new page does not know: one
        # warning that hints at the reload, nothing else.
        done = self.run_reload("bridge_reload_blocked")
        unknown = self.unknown_callbacks(done["warnings"])
        self.assertEqual(len(unknown), 1, done["warnings"])
        self.assertIn("reloaded", unknown[0])

    def test_every_run_has_its_own_key(self):
        keys = []
        for _ in range(2):
            s = self.session("bridge_key")
            done = s.wait_done()
            self.assertTrue(done["ok"])
            self.assertRegex(done["key"], Z85)
            keys.append(done["key"])
            s.close_window()
            self.assertEqual(s.wait_exit(), 0)
            s.stop()
        self.assertNotEqual(keys[0], keys[1])


if __name__ == "__main__":
    unittest.main()
