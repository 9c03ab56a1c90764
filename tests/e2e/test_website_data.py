"""Website data kept between runs: two runs of the shell on one home. What the
first run leaves (a sign-in cookie, a cookie from script, local storage,
IndexedDB, Cache Storage, a service worker, an HTTP cache entry, HSTS) the
second one finds; session cookies end with the run. Everything lands in the
application's own data and cache folders."""
import glob
import json
import os
import unittest

from run_scenario import APP_ID, ScenarioTest, write_file


# Files in the throwaway home that are not the shell's: the session's own
# set-up, its window manager's log, the GL driver's shader cache and the
# spell checker's personal word lists, which every program that checks
# spelling through Enchant shares.
NOT_THE_SHELLS = (".config/mimeapps.list", ".local/share/applications/", ".cache/openbox/",
                  ".cache/mesa_shader_cache/", ".config/enchant/")


class WebsiteDataTest(ScenarioTest):
    def two_runs(self, end_first_run):
        def open_cache_folder(s):
            # As an earlier version, or WebKit itself, left it: open to all.
            os.makedirs(s.path("home", ".cache", APP_ID), mode=0o755)
            os.chmod(s.path("home", ".cache", APP_ID), 0o755)
        s = self.session("website_data", prepare=open_cache_folder)
        first = s.wait_done()
        self.assertNotIn("error", first)
        nothing = {"sent_cookies": {}, "script_cookies": {}, "local_storage": None,
                   "indexeddb": None, "cache_storage": None, "service_workers": []}
        self.assertEqual(first["before"], nothing)
        token = first["token"]
        self.assertEqual(first["after"]["sent_cookies"], {
            "kept_script": token, "session_script": token, "kept_signin": "yes",
            "session_signin": "yes"})

        data = s.path("home", ".local", "share", APP_ID)
        cache = s.path("home", ".cache", APP_ID)
        # The HTTP cache writes its records a moment after the response.
        s.poll(lambda: glob.glob(os.path.join(cache, "WebKitCache", "*", "Records", "*")), 15,
               "no HTTP cache record was written")
        end_first_run(s)

        after = s.relaunch()
        second = s.wait_done(after=after)
        self.assertEqual(second["before"], {
            "sent_cookies": {"kept_script": token, "kept_signin": "yes"},
            "script_cookies": {"kept_script": token},
            "local_storage": token, "indexeddb": token, "cache_storage": token,
            "service_workers": [s.base_url],
        })
        self.assertEqual(s.hits()["/website_data_cached.txt"], 1)  # from the HTTP cache
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.stderr(), "")

        home = s.path("home")
        written = [os.path.relpath(os.path.join(d, f), home)
                   for d, _, files in os.walk(home) for f in files]
        allowed = tuple(os.path.relpath(p, home) + "/" for p in (data, cache)) + NOT_THE_SHELLS
        self.assertEqual([f for f in written if not f.startswith(allowed)], [])
        for name in ("cookies.sqlite", "localstorage", "databases/indexeddb", "serviceworkers"):
            self.assertTrue(os.path.exists(os.path.join(data, name)), name)
        for name in ("CacheStorage", "WebKitCache", "hsts-storage.sqlite"):
            self.assertTrue(os.path.exists(os.path.join(cache, name)), name)
        # Both folders are the user's alone, whatever lies inside them.
        for folder in (data, cache):
            self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700, folder)

    def test_kept_after_the_window_is_closed(self):
        def close(s):
            s.close_window()
            self.assertEqual(s.wait_exit(), 0)
        self.two_runs(close)

    def test_kept_after_sigterm(self):
        def terminate(s):
            s.terminate()
            # A SIGTERM leaves through the ordinary exit path.
            self.assertEqual(s.wait_exit(), 0)
        self.two_runs(terminate)

    def test_a_data_folder_that_cannot_be_made_is_told_and_nothing_goes_elsewhere(self):
        def block(s):
            write_file(s.path("home", ".local", "share", APP_ID), "not a folder")
        s = self.session("website_data", prepare=block, env={"NO_AT_BRIDGE": "0"})
        first = s.wait_done()
        self.assertNotIn("error", first)  # the site works, for this run

        def bars():
            r = s.accessibility("atspi_page.py", "notices")
            return json.loads(r.stdout) if r.returncode == 0 and r.stdout.strip() else None
        data = s.path("home", ".local", "share", APP_ID)
        told = [{"texts": ["Tavorin cannot keep this site's data, your sign-in among it, once it "
                           f"closes: the folder {data} cannot be made (Not a directory)."],
                 "buttons": ["Close"]}]
        self.assertEqual(s.poll(bars, 10, lambda: f"no bar told of it: {bars()}"), told)
        s.screenshot("storage-unavailable")
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)

        after = s.relaunch()
        second = s.wait_done(after=after)
        self.assertEqual(second["before"]["sent_cookies"], {})
        self.assertIsNone(second["before"]["local_storage"])
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)
        home = s.path("home")
        written = [os.path.relpath(os.path.join(d, f), home)
                   for d, _, files in os.walk(home) for f in files]
        self.assertEqual([f for f in written if not f.startswith(NOT_THE_SHELLS)],
                         [os.path.relpath(data, home)])


if __name__ == "__main__":
    unittest.main()
