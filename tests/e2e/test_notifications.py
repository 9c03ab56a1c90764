"""Notifications from the hosted pages reach the desktop's notification
service: granted from the start on the base URL's origin, refused to a frame
of another origin, shown under the application's name and desktop entry, and
a click on one brings the minimised window back and tells the page. The
service is a stand-in (notification_service.py) that the session's private
bus starts when the first notification goes out."""

import json
import os
import subprocess
import unittest

from run_scenario import APP_ID, ScenarioTest, system_python

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = os.path.join(HERE, "notification_service.py")
SERVICE_NAME = "org.freedesktop.Notifications"


class NotificationsTest(ScenarioTest):
    def start(self, scenario="notifications"):
        services = {SERVICE_NAME: lambda s: [system_python(), SERVICE, s.path("notify.jsonl")]}
        return self.session(scenario, bus_services=services)

    @staticmethod
    def notified(s):
        try:
            with open(s.path("notify.jsonl"), encoding="utf-8") as f:
                calls = [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []
        return [c["args"] for c in calls if c["method"] == "Notify"]

    @staticmethod
    def user(s, method, nid):
        """The user acts on the notification, as the stand-in lets a test."""
        subprocess.run(["gdbus", "call", "--session", "--dest", SERVICE_NAME, "--object-path",
                        "/org/freedesktop/Notifications", "--method",
                        "com.morivel.TavorinTest.Notifications." + method, str(nid)],
                       env=s.env, check=True, capture_output=True, timeout=10)

    def test_a_notification_reaches_the_desktop_and_its_click_brings_the_window_back(self):
        s = self.start()
        r = s.wait_report({"step": "permission"}, timeout=60)
        # Granted before anything asked, and asking again says so.
        self.assertEqual((r["permission"], r["asked"]), ("granted", "granted"))
        # The frame of another origin is not granted, and what it shows fails.
        # (The engine reads its permission as "default": it takes its
        # refusals as a list of named origins only.)
        framed = r["framed"]
        self.assertIn(framed["permission"], ("default", "denied"))
        self.assertEqual((framed["asked"], framed["shown"]), ("denied", "error"))

        s.wait_report({"event": "show"})
        sent = s.poll(lambda: self.notified(s), 10, "no notification reached the service")
        self.assertEqual(len(sent), 1, sent)
        n = sent[0]
        self.assertEqual((n["summary"], n["body"]), ("New booking", "Room 4, two nights from Friday"))
        self.assertEqual(n["app_name"], "Tavorin")
        self.assertEqual(n["hints"].get("desktop-entry"), APP_ID)
        self.assertIn("default", n["actions"])  # a click on it is reported

        wid = s.minimise()
        after = len(s.reports())
        self.user(s, "Click", n["id"])
        s.wait_report({"event": "click"}, after=after)
        s.wait_window_state(lambda state: "_NET_WM_STATE_HIDDEN" not in state, wid)
        s.poll(lambda: s.xdotool("getactivewindow", check=False).strip() == str(wid), 10,
               "the window did not get the focus back")
        # The service closes it once clicked: the page hears that too.
        s.wait_report({"event": "close"}, after=after)
        self.assertEqual(len(self.notified(s)), 1)
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.stderr(), "")


if __name__ == "__main__":
    unittest.main()
