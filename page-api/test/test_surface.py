"""The drift check of the package's command table (scripts/surface.py)."""

import json
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = os.path.dirname(HERE)
SOURCE = os.path.dirname(PACKAGE)
sys.path.insert(0, os.path.join(PACKAGE, "scripts"))

import surface  # noqa: E402


def real_table():
    with open(os.path.join(PACKAGE, "surface.json"), encoding="utf-8") as f:
        return json.load(f)


class SurfaceCheckTest(unittest.TestCase):
    def setUp(self):
        self.families = surface.family_sources(os.path.join(SOURCE, "src", "families"))
        self.modules = surface.module_keys(os.path.join(PACKAGE, "src"))
        self.granted = surface.granted_keys(os.path.join(SOURCE, "permissions"))

    def test_the_package_follows_the_access_table(self):
        self.assertEqual(surface.check(real_table(), self.granted, self.families, self.modules), [])
        # The keys of the tray family and the link opener are out of the typed surface.
        self.assertFalse(any(k.startswith(("plugin:tray|", "plugin:opener|"))
                             for k in real_table()["wrapped"]))

    def test_a_command_granted_later_fails_until_the_package_follows(self):
        with tempfile.TemporaryDirectory() as tmp:
            permissions = os.path.join(tmp, "permissions")
            shutil.copytree(os.path.join(SOURCE, "permissions"), permissions)
            with open(os.path.join(permissions, "grants", "3-more.json"), "w") as f:
                json.dump({"local": True, "windows": ["main"],
                           "permissions": ["core:window:allow-set-title"]}, f)
            granted = surface.granted_keys(permissions)
        faults = surface.check(real_table(), granted, self.families, self.modules)
        self.assertEqual(faults, ["plugin:window|set_title is granted to the hosted application's "
                                  "pages but neither wrapped nor left out in surface.json"])

    def test_each_drift_is_named(self):
        granted = {"plugin:window|title", "plugin:window|theme", "plugin:tray|new",
                   "plugin:app|register_listener"}
        good = {
            "wrapped": {"plugin:window|title": "window", "plugin:window|theme": "window"},
            "left_out": {"plugin:tray|new": "no-family",
                         "plugin:app|register_listener": "not-implemented"},
        }
        families = {"window": 't["title"] t["theme"] t["set_title"]', "app": 't["version"]'}
        modules = {"window": {"plugin:window|title", "plugin:window|theme"}}
        self.assertEqual(surface.check(good, granted, families, modules), [])

        def changed(table=None, granted_=None, families_=None, modules_=None):
            t = json.loads(json.dumps(good))
            (table or (lambda _: None))(t)
            return surface.check(t, granted_ or granted, families_ or families,
                                 modules_ or modules)

        cases = [
            ("a granted key the table misses",
             changed(granted_=granted | {"plugin:window|scale_factor"}),
             "plugin:window|scale_factor is granted to the hosted application's pages but "
             "neither wrapped nor left out in surface.json"),
            ("a key no longer granted",
             changed(granted_=granted - {"plugin:window|theme"}),
             "plugin:window|theme is in surface.json but the access table grants the hosted "
             "application's pages no rule for it"),
            ("a key both wrapped and left out",
             changed(lambda t: t["left_out"].update({"plugin:window|title": "no-effect"})),
             "plugin:window|title is both wrapped and left out"),
            ("an unknown reason",
             changed(lambda t: t["left_out"].update({"plugin:tray|new": "later"})),
             "plugin:tray|new is left out for `later`, which is none of no-family, "
             "not-implemented, no-effect, always-fails"),
            ("a family that came", changed(families_={**families, "tray": 't["new"]'}),
             "plugin:tray|new is left out as no-family, but the family is registered"),
            ("a command that came",
             changed(families_={**families, "app": 't["register_listener"]'}),
             "plugin:app|register_listener is left out as not-implemented, but its family has it"),
            ("a wrapped command that went", changed(families_={**families, "window": 't["title"]'}),
             "plugin:window|theme is wrapped but its family has no such command"),
            ("a wrapped key its module does not call",
             changed(modules_={"window": {"plugin:window|title"}}),
             "plugin:window|theme is wrapped in src/window.ts, which does not call it"),
            ("a module calling an unwrapped key",
             changed(modules_={"window": modules["window"] | {"plugin:window|set_title"}}),
             "src/window.ts calls plugin:window|set_title, which surface.json does not wrap there"),
        ]
        for what, faults, expected in cases:
            with self.subTest(what):
                self.assertIn(expected, faults)

    def test_calls_are_found_in_code_not_in_comments_or_strings(self):
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "m.ts"), "w") as f:
                f.write('// invoke("plugin:a|one")\n'
                        '/** invoke("plugin:a|two") */\n'
                        'const url = "https://x"; invoke("plugin:a|three", { u: "//" });\n'
                        "invoke(\n  'plugin:a|four');\n")
            self.assertEqual(surface.module_keys(tmp), {"m": {"plugin:a|three", "plugin:a|four"}})


if __name__ == "__main__":
    unittest.main()
