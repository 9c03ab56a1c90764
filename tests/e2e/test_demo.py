"""The demo hosted application in the shell: it loads, its outside links
reach the web browser and the mail client, driven from the keyboard, and its
context menu (made with the page API package) acts on a booking."""

import os
import unittest

from run_scenario import NEEDS_PAGE_API, SOURCE_DIR, ScenarioTest

DEMO_SITE = os.path.join(SOURCE_DIR, "demo", "site")


# The demo imports the page API package to learn it runs in the shell; without
# it, it is a page in an ordinary browser and has no booking menu.
@NEEDS_PAGE_API
class DemoTest(ScenarioTest):
    def test_demo_loads_and_hands_its_outside_links_to_the_system(self):
        s = self.session(None, site=DEMO_SITE, name="DemoTest.demo")
        s.window()
        s.poll(lambda: s.hits().get("/app.js"), 30, "the demo page did not load its script")
        s.settle(1.5)
        s.screenshot("demo")
        # The first two stops of the tab order: the website button, the mail link.
        s.key("Tab", "Return")
        self.assertEqual(s.wait_handed_to("browser"),
                         ["https://example.com/harbour-view?utm_source=tavorin-demo#rooms"])
        s.key("Tab", "Return")
        self.assertEqual(s.wait_handed_to("mailto"), [
            "mailto:front.desk@example.com?subject=Question%20from%20the%20booking%20desk"])
        self.assertEqual(len(s.client_windows()), 1)

        # A right-click on the first booking (Ada Lovelace, the earliest
        # arrival) opens its native menu at the pointer; its first item mails
        # the guest through the item's action.
        s.activate()
        s.xdotool("mousemove", "--window", s.window(), 300, 204)
        s.xdotool("click", 3)
        s.wait_popup_menu()
        s.screenshot("booking-menu", wid="root")
        s.xdotool("mousemove_relative", "--", 30, 12)
        s.settle(0.2)
        s.xdotool("click", 1)
        self.assertEqual(s.wait_handed_to("mailto", count=2)[1], "mailto:ada@example.com")
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
