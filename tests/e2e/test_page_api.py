"""The page API package (page-api/), built and imported by a real page from
the test server, against the real shell: every function answers in the shape
the shell gives, errors reject with the shell's own text, events make the
round trip, and menus reach the page's actions."""

import os
import unittest

from run_scenario import NEEDS_PAGE_API, ScenarioTest, ok

# As in test_window_display: inside a Flatpak sandbox WebKitGTK prints
# through the desktop portal, which this session bus lacks: no dialog opens.
PORTAL_PRINTING = os.path.exists("/.flatpak-info")


def shell_error(text):
    return {"ok": False, "error": text, "name": "ShellError", "shellError": True,
            "notInShell": False}


def keys(value):
    return set(value["value"]) if isinstance(value.get("value"), dict) else value


@NEEDS_PAGE_API
class PageApiTest(ScenarioTest):
    def test_every_function_against_the_real_shell(self):
        s = self.session("page_api")
        done = s.wait_done(timeout=90)
        self.assertNotIn("page_error", str(s.reports()))
        self._queries(done["queries"], s)
        self._paths(done["paths"], s)
        self._images(done["images"])
        self._events(done["events"])
        self._maximise(done["maximise"])
        self._menus(done["menus"])
        self.assertEqual(done["closeListener"], "function")

        # The application menu's shortcut and the context menu's item reach
        # the page's actions, with the item's id.
        n = len(s.reports())
        s.key("ctrl+r")
        self.assertEqual(s.wait_report({"action": "reload"}, after=n)["id"], "reload")
        s.activate()
        s.xdotool("mousemove", "--window", s.window(), 300, 150)
        s.xdotool("click", 3)
        self.assertEqual(s.wait_report(lambda r: "popup" in r)["popup"], ok(None))
        s.wait_popup_menu()
        s.xdotool("mousemove_relative", "--", 30, 12)
        s.settle(0.2)
        s.xdotool("click", 1)
        self.assertEqual(s.wait_report({"action": "popup"})["id"], "open-here")

        # Printing settles with nothing once the dialog is answered; what
        # the page asks for while it is up opens no second one.
        main = s.window()
        s.key("p")
        s.wait_report({"printing": True})
        again = s.wait_report(lambda r: "printAgain" in r, timeout=30)
        self.assertEqual(again["printAgain"], [ok(None)] * 6)
        self.assertEqual(again["titleWhilePrinting"], ok("Tavorin"))
        self.assertNotIn("printed", str(s.reports()))
        if not PORTAL_PRINTING:
            dialog = s.poll(lambda: [w for w in s.client_windows() if w != main] or None, 30,
                            "no print dialog")[0]
            s.settle(1.0)
            self.assertEqual([w for w in s.client_windows() if w != main], [dialog])
            s.xdotool("windowactivate", "--sync", dialog, check=False)
            s.xdotool("key", "Escape")
        self.assertEqual(s.wait_report(lambda r: "printed" in r, timeout=30)["printed"], ok(None))

        # The first close request is the page's, which then lets the window go.
        s.close_window(expect_close=False)
        heard = s.wait_report({"closeRequested": True})
        self.assertEqual(heard["removed"], ok(None))
        self.assertTrue(s.running())
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.stderr(), "")

    def _queries(self, q, s):
        self.assertEqual((q["isTavorin"], q["label"], q["webviewLabel"]), (True, "main", "main"))
        self.assertEqual(q["invoke"], ok("Tavorin"))
        # The shell's error texts, unchanged, as ShellErrors.
        self.assertEqual(q["invokeError"], shell_error("window not found"))
        self.assertEqual(q["invokeRefused"],
                         shell_error("Command plugin:opener|open_url not allowed by ACL"))
        self.assertEqual(q["window.unknown"], shell_error("window not found"))
        self.assertEqual(q["window.named"], ok("Tavorin"))
        self.assertEqual(q["app.getName"], ok("Tavorin"))
        self.assertEqual(q["app.getVersion"], ok(os.environ["TAVORIN_E2E_VERSION"]))
        self.assertEqual(q["app.getIdentifier"], ok(os.environ["TAVORIN_E2E_APP_ID"]))
        self.assertTrue(q["app.getShellVersion"]["ok"])
        self.assertIsInstance(q["app.getShellVersion"]["value"], str)
        self.assertEqual(q["app.getBundleType"], ok(None))
        self.assertEqual(q["app.supportsMultipleWindows"], ok(True))
        self.assertEqual(q["window.title"], ok("Tavorin"))
        self.assertIn(q["window.theme"]["value"], ("light", "dark"))
        self.assertEqual(q["window.scaleFactor"], ok(1))
        self.assertEqual(q["window.innerSize"], ok({"width": 1280, "height": 800}))
        for name in ("window.innerPosition", "window.outerPosition", "window.cursorPosition",
                     "webview.position"):
            self.assertEqual(keys(q[name]), {"x", "y"}, name)
        self.assertEqual(keys(q["window.outerSize"]), {"width", "height"})
        monitor = q["window.primaryMonitor"]["value"]
        self.assertEqual(set(monitor), {"name", "size", "position", "workArea", "scaleFactor"})
        self.assertEqual(monitor["size"], {"width": 1920, "height": 1080})
        self.assertEqual(q["window.currentMonitor"], ok(monitor))
        self.assertEqual(q["window.availableMonitors"], ok([monitor]))
        self.assertEqual(q["window.monitorFromPoint"], ok(monitor))
        state = s.window_state()
        self.assertEqual(q["window.isFullscreen"], ok("_NET_WM_STATE_FULLSCREEN" in state))
        for name in ("isMinimized", "isAlwaysOnTop"):
            self.assertEqual(q["window." + name], ok(False), name)
        for name in ("isDecorated", "isResizable", "isMaximizable", "isMinimizable", "isClosable",
                     "isVisible", "isEnabled"):
            self.assertEqual(q["window." + name], ok(True), name)
        self.assertIn(q["window.isFocused"]["value"], (True, False))
        self.assertIn(q["window.isMaximized"]["value"], (True, False))
        self.assertEqual(q["getAllWindows"], ok([{"window": "main"}]))
        self.assertEqual(q["webview.size"]["value"]["width"], 1280)
        self.assertEqual(q["getAllWebviews"], ok([{"webview": "main", "window": "main"}]))

    def _paths(self, p, s):
        home = s.env["HOME"]
        self.assertEqual(p["home"], ok(home))
        self.assertEqual(p["homeJoined"], ok(home.rstrip("/") + "/files/a.txt"))
        self.assertEqual(p["noDirectory"], shell_error("unknown path"))
        self.assertEqual(p["resolve"], ok("/tmp/file/baz"))
        self.assertEqual(p["normalize"], ok("a/c"))
        self.assertEqual(p["join"], ok("a/b/c"))
        self.assertEqual(p["joinNone"], ok("."))
        self.assertEqual(p["dirname"], ok(""))
        self.assertEqual(p["extname"], ok("gz"))
        self.assertEqual(p["noExtension"], shell_error("path does not have an extension"))
        self.assertEqual(p["basename"], ok("file"))
        self.assertEqual(p["isAbsolute"], ok(True))

    def _images(self, i):
        self.assertEqual(i["image"], {"image": "number"})
        self.assertEqual(i["size"], ok({"width": 2, "height": 2}))
        self.assertEqual(i["rgba"], ok({"bytes": [n * 16 for n in range(16)]}))
        self.assertEqual(i["close"], ok(None))
        self.assertEqual(i["afterClose"]["error"], i["afterClose"]["error"])
        self.assertRegex(i["afterClose"]["error"], r"^The resource id \d+ is invalid\.$")
        self.assertEqual(i["closeByRid"], ok(None))
        self.assertEqual(i["closeAgain"], shell_error(f"The resource id {i['rid']} is invalid."))

    def _events(self, e):
        for name in ("emit", "emitTo", "emitToLabel", "stop", "stopTwice", "unlistenUnknown",
                     "afterStop"):
            self.assertEqual(e[name], ok(None), name)
        heard = sorted((h["as"], h["payload"]["n"]) for h in e["heard"])
        # Any hears all three; the window listener the emit and the label;
        # once only the first; nothing after the listeners went.
        self.assertEqual(heard, [("Any", 1), ("Any", 2), ("Any", 3), ("Window", 1), ("Window", 3),
                                 ("once", 1)])
        first = next(h for h in e["heard"] if h["as"] == "Any")
        self.assertEqual((first["event"], type(first["id"])), ("page-api-ping", int))
        self.assertEqual(e["badName"], shell_error(
            "invalid args `event` for command `emit`: Event name must include only alphanumeric "
            "characters, `-`, `/`, `:` and `_`."))
        for name in ("onMoved", "onFocusChanged", "onScaleChanged", "onThemeChanged",
                     "onDragDropEvent"):
            self.assertEqual(e[name], ok(None), name)

    def _maximise(self, m):
        self.assertEqual(m["states"], [ok(None), ok(True), ok(None), ok(False)])
        # The resize events told the page of the maximised size and back.
        self.assertTrue(m["sizes"], "no shell://resize reached the page")
        self.assertTrue(all(set(size) == {"width", "height"} for size in m["sizes"]))
        self.assertGreater(max(size["width"] for size in m["sizes"]), 1280)
        self.assertEqual(m["sizes"][-1]["width"], 1280)

    def _menus(self, m):
        self.assertEqual([(o["class"], o["menu"]) for o in m["made"]], [
            ("MenuItem", "MenuItem"), ("CheckMenuItem", "Check"), ("IconMenuItem", "Icon"),
            ("PredefinedMenuItem", "Predefined"), ("Submenu", "Submenu")])
        self.assertEqual((m["made"][0]["id"], m["made"][4]["id"]), ("plain", "sub"))
        for name in ("setText", "setEnabled", "setAccelerator", "setChecked", "iconSet",
                     "iconRemoved", "quitSetText", "subSetText", "subSetEnabled", "subSetIcon",
                     "append", "prepend", "insert", "remove", "closed"):
            self.assertEqual(m[name], ok(None), name)
        self.assertEqual(m["text"], ok("Plain"))
        self.assertEqual(m["textAfter"], ok("Plain again"))
        self.assertEqual(m["isEnabled"], ok(False))
        self.assertEqual(m["isChecked"], ok(True))
        self.assertEqual(m["quitText"], ok("Leave"))
        self.assertEqual(m["subText"], ok("More"))
        self.assertEqual(m["subEnabled"], ok(True))
        self.assertTrue(m["badAccelerator"]["error"].startswith(
            'menu error: Invalid accelerator format: "Shift+A+Ctrl"'), m["badAccelerator"])
        self.assertEqual(m["wrongKind"], shell_error("Unexpected menu kind"))
        # First (prepended), the separator and Copy (inserted at 1), Inside,
        # Plain and Compact (appended); then Plain taken out by reference and
        # First at 0.
        kinds = [(o["class"], o["id"]) for o in m["items"]["value"]]
        self.assertEqual([k[0] for k in kinds], ["IconMenuItem", "PredefinedMenuItem",
                                                 "PredefinedMenuItem", "MenuItem", "MenuItem",
                                                 "CheckMenuItem"])
        self.assertEqual(kinds[4][1], "plain")
        self.assertEqual(m["get"]["value"]["id"], "plain")
        self.assertEqual(m["getNone"], ok(None))
        self.assertEqual(m["removeAt"]["value"]["class"], "IconMenuItem")
        self.assertEqual(m["removeAtNone"], ok(None))
        self.assertEqual([o["class"] for o in m["itemsAfter"]["value"]],
                         ["PredefinedMenuItem", "PredefinedMenuItem", "MenuItem", "CheckMenuItem"])
        self.assertEqual([o["menu"] for o in m["defaultItems"]["value"]], ["Submenu"] * 6)
        # The menus replaced: the shell's default application menu, and no window menu.
        self.assertEqual(m["setAsAppMenu"]["value"]["class"], "Menu")
        self.assertEqual(m["setAsWindowMenu"], ok(None))
        self.assertEqual([o["class"] for o in m["appItems"]["value"]], ["Submenu"])


if __name__ == "__main__":
    unittest.main()
