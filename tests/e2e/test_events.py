"""Events between the page and the native side in real WebKitGTK: listen, emit
and emit_to reaching the listeners they should, the built-in window events
when the window manager acts on the window, close requests, files dropped
from another X client, and how the process ends on a termination signal."""

import os
import signal
import subprocess
import time
import unittest

from run_scenario import APP_ID, MENU_BAR_HEIGHT, ScenarioTest, err, ok

HERE = os.path.dirname(os.path.abspath(__file__))
DRAG_SOURCE = os.path.join(HERE, "drag_source.py")
RULE = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."


def heard(event, tag):
    return lambda r: r.get("event") == event and r.get("heard") == tag


class EventCommandsTest(ScenarioTest):
    def test_listen_emit_and_emit_to_reach_the_listeners_of_the_table(self):
        s = self.session("events")
        done = s.wait_done()
        # Ids from 0, one per listener, in the order the page listened.
        self.assertEqual(done["ids"], {"Any": 0, "AnyLabel": 1, "App": 2, "Window": 3,
                                       "Webview": 4, "WebviewWindow": 5})
        reach = done["reach"]
        everyone = sorted(done["ids"])
        self.assertEqual(reach["to Window main"], {"answer": ok(None),
                                                   "tags": ["Any", "AnyLabel", "Window"]})
        self.assertEqual(reach["to App"]["tags"], ["Any", "App"])
        self.assertEqual(reach["to Any"]["tags"], everyone)
        self.assertEqual(reach["to Webview main"]["tags"], ["Any", "AnyLabel", "Webview"])
        self.assertEqual(reach["emit"]["tags"], everyone)
        # A handler gets event, payload (null without one) and its own id.
        self.assertEqual(done["first_delivery"], {"heard": "Any", "event": "check",
                                                  "payload": {"n": 1}, "id": 0})
        self.assertEqual(done["shape"]["payload"], None)
        self.assertEqual(done["shape"]["event"], "check")

    def test_unregister_listener_alone_only_leaves_the_missing_callback_warning(self):
        s = self.session("events")
        done = s.wait_done()
        after = done["after_unregister"]
        self.assertEqual(after["heard"], [])
        self.assertEqual(len(after["warnings"]), 1, after)
        self.assertIn("Couldn't find callback id", after["warnings"][0])
        self.assertEqual(done["unlisten"], ok(None))
        self.assertEqual(done["after_unlisten"], {"heard": [], "warnings": []})
        self.assertEqual(done["unlisten_unknown"], ok(None))

    def test_a_reloaded_page_starts_afresh_and_its_first_listener_hears(self):
        s = self.session("events_reload")
        done = s.wait_done()
        self.assertEqual(done["load"], 2)
        # The first page had id 0; ids go on across the reload.
        self.assertEqual(done["id"], 1)
        self.assertEqual(done["heard"], [{"heard": "load2", "event": "again", "payload": 2,
                                          "id": 1}])

    def test_names_that_break_the_rule_are_refused(self):
        s = self.session("events")
        done = s.wait_done()
        self.assertEqual(done["bad_listen"], err("invalid args `event` for command `listen`: " + RULE))
        self.assertEqual(done["bad_emit"], err("invalid args `event` for command `emit`: " + RULE))
        self.assertEqual(done["good_names"], [ok(None)] * 3)
        self.assertEqual(done["key_visible"], [])

    def test_a_page_gone_back_to_still_hears_its_events_and_keeps_the_window(self):
        s = self.session("events_back")
        s.wait_report({"page": "second"})
        n = len(s.reports())
        s.key("alt+Left")
        self.assertEqual(s.wait_report({"page": "events_back"}, after=n)["heard"], ["ping"])
        n = len(s.reports())
        s.close_window(expect_close=False)
        s.wait_report(heard("shell://close-requested", "close"), after=n)
        s.settle(1.0)
        self.assertTrue(s.running())
        os.kill(s.binary_proc.pid, signal.SIGTERM)
        self.assertEqual(s.wait_exit(), 0)


class WindowEventsTest(ScenarioTest):
    def test_resize_and_move_by_the_window_manager_in_physical_pixels(self):
        s = self.session("events")
        s.wait_done()
        start = len(s.reports())
        s.resize(1000, 700)
        s.wait_report(heard("shell://resize", "Window"), after=start)
        s.wait_report(heard("shell://resize", "WebviewWindow"), after=start)
        s.settle(0.5)
        resizes = [r for r in s.reports()[start:] if r.get("event") == "shell://resize"]
        # The window's content is the web view below the menu bar.
        self.assertEqual(resizes[-1]["payload"], {"width": 1000, "height": 700 - MENU_BAR_HEIGHT})
        # "Any", "Window" main and "WebviewWindow" main; not "AnyLabel" main.
        self.assertEqual({r["heard"] for r in resizes}, {"Any", "Window", "WebviewWindow"})

        start = len(s.reports())
        s.xdotool("windowmove", "--sync", s.window(), 100, 150)
        move = s.wait_report(lambda r: heard("shell://move", "Window")(r)
                             and r["payload"] == {"x": 100, "y": 150}, after=start)
        self.assertIsInstance(move["payload"]["x"], int)

    def test_sizes_are_physical_at_scale_2(self):
        s = self.session("events", env={"GDK_SCALE": "2"}, screen="3200x2000x24")
        done = s.wait_done()
        self.assertEqual(done["viewport"]["devicePixelRatio"], 2)
        start = len(s.reports())
        s.resize(2000, 1400)  # X pixels are physical pixels
        size = {"width": 2000, "height": 1400 - 2 * MENU_BAR_HEIGHT}  # below the menu bar
        r = s.wait_report(lambda r: heard("shell://resize", "Window")(r)
                          and r["payload"] == size, after=start)
        self.assertEqual(r["payload"], size)

    def test_focus_and_blur_when_another_window_takes_the_focus(self):
        s = self.session("events")
        s.wait_done()
        start = len(s.reports())
        # Openbox gives the new window the focus as it maps it.
        s.spawn("other", ["/usr/bin/python3", DRAG_SOURCE], ready_line="ready", timeout=20)
        other = s.window_named("drag-source")
        s.xdotool("windowactivate", "--sync", other, check=False)
        s.wait_report(heard("shell://blur", "Window"), after=start)
        start = len(s.reports())
        s.activate()
        r = s.wait_report(heard("shell://focus", "Window"), after=start)
        start = len(s.reports())
        s.xdotool("windowactivate", "--sync", other, check=False)
        s.wait_report(heard("shell://blur", "Window"), after=start)
        self.assertIsNone(r["payload"])


class DropTest(ScenarioTest):
    def drag(self, s, source, target):
        """A real XDND drag from the source window's centre to the target's."""
        sx, sy, sw, sh = s.geometry(source)
        tx, ty, tw, th = s.geometry(target)
        sx, sy, dx, dy = sx + sw // 2, sy + sh // 2, tx + tw // 2, ty + th // 2
        s.xdotool("mousemove", "--sync", sx, sy)
        time.sleep(0.1)
        s.xdotool("mousedown", 1)
        time.sleep(0.1)
        s.xdotool("mousemove_relative", "--sync", "--", -20, 0)  # past the drag threshold
        time.sleep(0.1)
        for i in range(1, 6):
            s.xdotool("mousemove", sx + (dx - sx) * i // 5, sy + (dy - sy) * i // 5)
            time.sleep(0.05)
        s.xdotool("mousemove_relative", "--", 2, 2)
        time.sleep(0.3)
        s.xdotool("mouseup", 1)

    def drag_in(self, s, items):
        """Drags `items` (drag_source.py's arguments) from a window beside the
        main one onto it; the number of reports before the drag."""
        s.spawn("source", ["/usr/bin/python3", DRAG_SOURCE] + items, ready_line="ready",
                timeout=20)
        source = s.window_named("drag-source")
        s.xdotool("windowmove", "--sync", s.window(), 0, 0)
        s.xdotool("windowmove", "--sync", source, 1450, 100)
        time.sleep(0.3)
        start = len(s.reports())
        self.drag(s, source, s.window())
        return start

    def test_a_dropped_file_reaches_the_listeners_with_its_real_path(self):
        s = self.session("events")
        s.wait_done()
        files = [s.path("home", "booking.txt"), s.path("home", "second file.pdf")]
        # A name in Latin-1, not UTF-8: the page could be told it only changed.
        latin1 = os.fsencode(s.path("home")) + b"/caf\xe9.txt"
        for f in files + [latin1]:
            with open(f, "w") as out:
                out.write("x")
        start = self.drag_in(s, files + ["hex:" + latin1.hex()])
        drop = s.wait_report(heard("shell://drag-drop", "AnyLabel"), after=start)
        self.assertEqual(drop["payload"]["paths"], files)
        self.assertEqual(list(drop["payload"]), ["paths", "position"])
        self.assertEqual(set(drop["payload"]["position"]), {"x", "y"})
        # "AnyLabel" main reaches the "Webview" main listeners too.
        webview = s.wait_report(heard("shell://drag-drop", "Webview"), after=start)
        self.assertEqual(webview["payload"], drop["payload"])
        enter = s.wait_report(heard("shell://drag-enter", "AnyLabel"), after=start)
        self.assertEqual(enter["payload"]["paths"], files)
        # The page's own drag-and-drop handlers saw nothing of it.
        s.settle(0.5)
        self.assertEqual([r for r in s.reports()[start:] if "page_dom_event" in r], [])

    def test_a_link_dragged_in_from_elsewhere_is_the_pages_own_and_a_file_uri_never(self):
        link = "https://example.com/booking/7"
        # GLib makes no file name of this one (the fragment), but it names a file.
        odd_file = "file:///tmp/booking.pdf#page=2"
        for uri, pages in ((link, True), (odd_file, False)):
            with self.subTest(uri=uri):
                s = self.session("events")
                s.wait_done()
                start = self.drag_in(s, ["uri:" + uri])
                if pages:
                    drop = s.wait_report(lambda r: r.get("page_dom_event") == "drop", after=start)
                    self.assertEqual((drop["files"], drop["uris"].strip()), (0, link))
                else:
                    drop = s.wait_report(heard("shell://drag-drop", "AnyLabel"), after=start)
                    self.assertEqual(drop["payload"]["paths"], [])
                s.settle(0.5)
                page = [r for r in s.reports()[start:] if "page_dom_event" in r]
                native = [r for r in s.reports()[start:]
                          if r.get("event", "").startswith("shell://drag")]
                self.assertEqual(bool(page), pages, page)
                self.assertEqual(bool(native), not pages, native)
                s.stop()


class CloseAndExitTest(ScenarioTest):
    binary_variable = "TAVORIN_E2E_TEST_HOST"

    def test_a_close_request_listened_for_as_the_window_keeps_it_open(self):
        s = self.session("events")
        s.wait_done()
        start = len(s.reports())
        s.close_window(expect_close=False)
        r = s.wait_report(heard("shell://close-requested", "close"), after=start)
        self.assertIsNone(r["payload"])
        s.settle(1.0)
        self.assertTrue(s.running())
        self.assertIn(s.window(), s.client_windows())
        # The system's termination ends it through the exit event, status 0.
        os.kill(s.binary_proc.pid, signal.SIGTERM)
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.stdout(), "test family: ready event\ntest family: exit event\n")
        self.assertEqual(s.stderr(), "")

    def test_sigint_also_ends_with_status_0_after_the_exit_event(self):
        s = self.session("events_close_any")
        s.wait_done()
        os.kill(s.binary_proc.pid, signal.SIGINT)
        self.assertEqual(s.wait_exit(), 0)
        self.assertTrue(s.stdout().endswith("test family: exit event\n"), s.stdout())

    def test_a_second_termination_while_the_first_is_carried_out_changes_nothing(self):
        s = self.session("events_close_any")
        s.wait_done()
        # A session that ends often sends two; the engine's processes are
        # still being ended when the second comes.
        s.terminate()
        time.sleep(0.02)
        s.terminate()
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.stdout(), "test family: ready event\ntest family: exit event\n")
        self.assertEqual(s.stderr(), "")

    def test_the_desktops_quit_action_ends_with_status_0_after_the_exit_event(self):
        s = self.session("events")
        s.wait_done()
        # What a desktop's "Quit" does for an application that offers the action.
        # GApplication's object path is its id with the dots as slashes.
        subprocess.run(["gdbus", "call", "--session", "--dest", APP_ID,
                        "--object-path", "/" + APP_ID.replace(".", "/"),
                        "--method", "org.gtk.Actions.Activate", "quit", "[]", "{}"],
                       env=s.env, check=True, capture_output=True, timeout=10)
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.stdout(), "test family: ready event\ntest family: exit event\n")

    def test_listeners_as_any_or_anylabel_do_not_keep_the_window(self):
        s = self.session("events_close_any")
        s.wait_done()
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.stdout(), "test family: ready event\ntest family: exit event\n")


if __name__ == "__main__":
    unittest.main()
