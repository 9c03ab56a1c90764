"""Hand-made requests to the "ipc" scheme from a real page: each header rule
answered with its text, the wrong invoke key dropped with one line on
standard error, other methods refused."""

import unittest

from run_scenario import ScenarioTest


def text_500(text):
    return {"status": 500, "response": None, "type": "text/plain", "text": text}


class BridgeRawTest(ScenarioTest):
    binary_variable = "TAVORIN_E2E_TEST_HOST"

    def test_scheme_requests_made_by_hand(self):
        s = self.session("bridge_raw")
        r = s.wait_done(timeout=120)["results"]
        # "+7" parses as 7: the request is answered like any other.
        self.assertEqual(r["plus_seven"]["status"], 200)
        self.assertEqual(r["plus_seven"]["response"], "ok")
        self.assertEqual(r["plus_seven"]["text"], '"Tavorin"')
        numeric = "Shell callback header value must be a numeric string"
        for name in ("empty", "plus", "minus_one", "overflow"):
            self.assertEqual(r["callback_" + name], text_500(numeric), name)
        self.assertEqual(r["error_overflow"],
                         text_500("Shell error header value must be a numeric string"))
        self.assertEqual(r["missing_key"], text_500("missing Shell-Invoke-Key header"))
        self.assertEqual(r["missing_callback"], text_500("missing Shell-Callback header"))
        self.assertEqual(r["missing_error"], text_500("missing Shell-Error header"))
        self.assertEqual(r["bad_json"]["status"], 500)
        self.assertEqual(r["unknown_type"],
                         text_500("content type text/csv is not implemented"))
        self.assertEqual(r["get"], {"status": 405, "response": None, "type": "text/plain",
                                    "text": "only POST and OPTIONS are allowed"})
        self.assertEqual(r["no_payload"], {"ok": True, "value": {}})
        # The wrong key: never answered (the load fails), one line naming the placeholder and
        # the key received, never the real one.
        self.assertIn("failed", r["wrong_key"])
        lines = [l for l in s.stderr().splitlines() if "__SHELL_INVOKE_KEY__" in l]
        self.assertEqual(len(lines), 1, s.stderr())
        self.assertIn(r["wrong_key_sent"], lines[0])
        self.assertNotIn(r["real_key"], s.stderr())
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
