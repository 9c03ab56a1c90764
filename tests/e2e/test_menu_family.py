"""The menu family from a real page: a page menu replaces the application
menu and hears its shortcut; a context menu at the pointer hears a click; a
reloaded page hears nothing of the items its predecessor listened to."""
import unittest

from run_scenario import ScenarioTest


class MenuFamilyTest(ScenarioTest):
    def test_page_menu_becomes_the_application_menu_and_hears_ctrl_r(self):
        s = self.session("menu_family")
        done = s.wait_done(timeout=60)
        self.assertTrue(done["app"]["ok"], done["app"])
        # The default menu took the first 26 ids; the page's item is next.
        item = done["items"]["value"][0]
        self.assertEqual(item[1:], ["26", "MenuItem"])
        # The answer names the menu it replaced: the default menu, now in the
        # page's resource table with its six submenus.
        self.assertEqual(done["previous"]["value"][1], "25")
        self.assertEqual([c[2] for c in done["previousItems"]["value"]], ["Submenu"] * 6)
        s.screenshot("page-menu")
        n = len(s.reports())
        s.key("ctrl+r")
        got = s.wait_report({"channel": "app"}, after=n)
        self.assertEqual(got, {"channel": "app", "message": "26", "index": 0})
        s.key("ctrl+r")
        self.assertEqual(s.wait_report({"channel": "app", "index": 1})["message"], "26")
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.stderr(), "")

    def test_popup_at_the_pointer_and_a_click_on_its_item(self):
        s = self.session("menu_family")
        s.wait_done(timeout=60)
        s.activate()
        wid = s.window()
        s.xdotool("mousemove", "--window", wid, 300, 150)
        s.xdotool("click", 3)
        self.assertEqual(s.wait_report(lambda r: "popup" in r)["popup"], {"ok": True, "value": None})
        s.wait_popup_menu()
        s.screenshot("popup", wid="root")
        # The menu opens with its corner at the pointer: its first item just below it.
        s.xdotool("mousemove_relative", "--", 30, 12)
        s.settle(0.2)
        s.xdotool("click", 1)
        got = s.wait_report({"channel": "popup"})
        self.assertEqual(got, {"channel": "popup", "message": "open-here", "index": 0})

    def test_a_reloaded_page_hears_nothing_of_the_items_the_page_before_it_listened_to(self):
        s = self.session("menu_family_reload")
        first = s.wait_done(timeout=60)
        self.assertTrue(first["shown"]["ok"], first)
        n = len(s.reports())
        s.key("ctrl+r")  # the first page hears it, and reloads
        self.assertEqual(s.wait_report({"channel": "old"}, after=n)["index"], 0)
        second = s.wait_done(timeout=60, after=n)
        self.assertEqual(second["load"], 2)
        self.assertTrue(second["added"]["ok"], second)
        n = len(s.reports())
        # The old item is still in the menu, without its page's handler; the
        # new page's own item answers after it, so anything the old one sent
        # would have come first.
        s.key("ctrl+r")
        s.key("ctrl+j")
        self.assertEqual(s.wait_report({"channel": "new"}, after=n)["index"], 0)
        self.assertEqual([r for r in s.reports()[n:] if "channel" not in r or r["channel"] != "new"],
                         [])
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.stderr(), "")


if __name__ == "__main__":
    unittest.main()
