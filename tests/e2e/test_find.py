"""The find bar in real GTK: Control+F that the page leaves opens it below the
web view, outside the page; it counts and steps through the matches as the
user types and presses Enter or F3, and Escape closes it. A page that keeps
Control+F keeps it; a new document closes the bar."""
import json
import unittest

from run_scenario import ScenarioTest


class FindBarTest(ScenarioTest):
    def bar(self, s):
        """The find bar as the accessibility bus shows it, or None while it is hidden."""
        r = s.accessibility("atspi_page.py", "find")
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)

    def wait_count(self, s, text):
        last = []

        def check():
            last[:] = [self.bar(s)]
            return last[0] is not None and last[0]["texts"] == [text]
        s.poll(check, 10, lambda: f"the bar never said {text!r}: {last}")

    def start(self, scenario):
        # GTK's accessibility bridge on, so that the bar can be read.
        s = self.session(scenario, env={"NO_AT_BRIDGE": "0"})
        done = s.wait_done(timeout=60)
        return s, done

    def test_control_f_finds_counts_steps_and_escape_closes(self):
        s, done = self.start("find")
        self.assertIsNone(self.bar(s))
        s.key("ctrl+f")
        s.wait_report({"page_keydown": "f", "ctrl": True})
        bar = s.poll(lambda: self.bar(s), 10, "Control+F opened no find bar")
        self.assertEqual(bar, {"texts": [], "buttons": ["Previous", "Next", "Close"],
                               "field": ""})
        s.type_text("saffron")
        self.wait_count(s, "1 of 12")
        s.screenshot("find-bar")
        # Enter and F3 on, with Shift back, round either end.
        for key, count in (("Return", "2 of 12"), ("F3", "3 of 12"), ("shift+Return", "2 of 12"),
                           ("shift+F3", "1 of 12"), ("shift+Return", "12 of 12"),
                           ("Return", "1 of 12")):
            s.key(key)
            self.wait_count(s, count)
        s.type_text("x")
        self.wait_count(s, "No matches")
        s.key("BackSpace")
        self.wait_count(s, "1 of 12")
        self.assertEqual(self.bar(s)["field"], "saffron")
        s.key("Escape")
        s.poll(lambda: self.bar(s) is None, 10, "Escape left the find bar open")
        # The keyboard is back in the page. Nothing of the bar was ever in its
        # document, and none of the keys typed into the bar reached it.
        n = len(s.reports())
        s.key("F2")
        report = s.wait_report(lambda r: "dom" in r, after=n)
        self.assertEqual(report["dom"], done["dom"])  # not one mutation since the load
        self.assertFalse(report["dom"]["count_text"])
        self.assertEqual([r["page_keydown"] for r in s.reports() if "page_keydown" in r], ["f"])
        # Open again: the text is kept and selected, so that typing replaces
        # it; Enter looks for the kept text again.
        for again in ("type", "enter"):
            s.key("ctrl+f")
            s.poll(lambda: self.bar(s), 10, "Control+F opened no find bar")
            self.assertEqual(self.bar(s)["texts"], [])
            if again == "type":
                s.type_text("garden")
            else:
                s.key("Return")
            self.wait_count(s, "1 of 3")
            self.assertEqual(self.bar(s)["field"], "garden")
            s.key("Escape")
            s.poll(lambda: self.bar(s) is None, 10, "Escape left the find bar open")
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.stderr(), "")

    def test_a_page_that_keeps_control_f_gets_it_and_no_bar_opens(self):
        s, _ = self.start("find_kept")
        s.key("ctrl+f")
        s.wait_report({"page_keydown": "f", "ctrl": True, "kept": True})
        s.settle(1)
        self.assertIsNone(self.bar(s))
        # F3, which the page leaves, still opens it.
        s.key("F3")
        s.poll(lambda: self.bar(s), 10, "F3 opened no find bar")

    def test_a_new_document_closes_the_bar(self):
        s, done = self.start("find")
        s.key("ctrl+f")
        s.poll(lambda: self.bar(s), 10, "Control+F opened no find bar")
        s.type_text("sea")
        self.wait_count(s, "1 of 1")
        # F5 from the bar's field: the field leaves it, the page reloads.
        n = len(s.reports())
        s.key("F5")
        reloaded = s.wait_done(after=n)
        self.assertEqual(reloaded["load"], done["load"] + 1)
        s.poll(lambda: self.bar(s) is None, 10, "the bar outlived its document")

    def test_the_edit_items_act_on_the_bars_field_and_leave_the_page_alone(self):
        s, _ = self.start("menu_edit")
        s.key("ctrl+a")
        s.key("ctrl+c")  # "hello world" on the clipboard
        s.key("End")
        n = len(s.reports())
        s.type_text("!")
        s.wait_report({"field": "a", "value": "hello world!", "inputType": "insertText"}, after=n)
        s.key("ctrl+f")
        s.poll(lambda: self.bar(s), 10, "Control+F opened no find bar")
        s.type_text("x")
        n = len(s.reports())
        # Undo by key and Paste from the menu while the bar's field has the
        # keyboard: the field has no undo, and the paste is the field's.
        s.key("ctrl+z")
        r = s.accessibility("atspi_menu.py", "choose", "Edit", "Paste")
        self.assertEqual(r.returncode, 0, r.stderr)
        s.poll(lambda: self.bar(s)["field"] == "xhello world", 10,
               lambda: f"the paste did not reach the bar's field: {self.bar(s)}")
        s.key("Escape")
        s.poll(lambda: self.bar(s) is None, 10, "Escape left the find bar open")
        s.settle(0.5)
        self.assertEqual([r for r in s.reports()[n:] if "field" in r], [])
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
