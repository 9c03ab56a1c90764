"""The Debian package as a user gets it: tools/package.sh builds it, dpkg-deb
unpacks it into a throwaway root, the validators check its desktop entry,
AppStream metadata and the package itself, and the unpacked binary loads the
demo hosted application under Xvfb."""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))

from run_scenario import APP_ID, Session, ok  # noqa: E402

DESKTOP = f"usr/share/applications/{APP_ID}.desktop"
METAINFO = f"usr/share/metainfo/{APP_ID}.metainfo.xml"
ICONS = {32: f"usr/share/icons/hicolor/32x32/apps/{APP_ID}.png",
         128: f"usr/share/icons/hicolor/128x128/apps/{APP_ID}.png",
         256: f"usr/share/icons/hicolor/256x256/apps/{APP_ID}.png"}
FILES = {"usr/bin/tavorin", DESKTOP, METAINFO, *ICONS.values(),
         "usr/share/doc/tavorin/copyright", "usr/share/doc/tavorin/changelog.gz",
         "usr/share/man/man1/tavorin.1.gz"}


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, **kw)


def desktop_entry(path):
    keys = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                k, v = line.rstrip("\n").split("=", 1)
                keys[k] = v
    return keys


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.version = os.environ["TAVORIN_PACKAGE_VERSION"]
        cls.build = os.environ["TAVORIN_PACKAGE_BUILD"]
        options = [f"-DTAVORIN_DEMO_PORT={os.environ['TAVORIN_PACKAGE_DEMO_PORT']}",
                   f"-DTAVORIN_BASE_URL={os.environ['TAVORIN_PACKAGE_BASE_URL']}",
                   f"-DTAVORIN_TRUSTED_CERT={os.environ['TAVORIN_PACKAGE_TRUSTED_CERT']}"]
        env = dict(os.environ, BUILD_DIR=cls.build, JOBS=os.environ.get("JOBS", "4"))
        r = run([os.path.join(SOURCE_DIR, "tools", "package.sh"), *options], env=env)
        if r.returncode != 0:
            raise AssertionError(f"tools/package.sh failed:\n{r.stdout[-4000:]}\n{r.stderr[-4000:]}")
        cls.deb = r.stdout.strip().splitlines()[-1]
        cls.root = tempfile.mkdtemp(prefix="tavorin-package-")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def path(self, relative):
        return os.path.join(self.root, relative)

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name], check=True).stdout.strip()

    def test_name_file_list_and_modes(self):
        arch = run(["dpkg", "--print-architecture"], check=True).stdout.strip()
        self.assertEqual(os.path.basename(self.deb), f"tavorin_{self.version}_{arch}.deb")
        files = set()
        for line in run(["dpkg-deb", "-c", self.deb], check=True).stdout.splitlines():
            mode, owner, *_ = line.split()
            name = line.split()[-1].removeprefix("./").rstrip("/")
            with self.subTest(name=name):
                self.assertEqual(owner, "root/root")
                if mode.startswith("d"):
                    self.assertEqual(mode, "drwxr-xr-x")
                    continue
                files.add(name)
                self.assertEqual(mode, "-rwxr-xr-x" if name == "usr/bin/tavorin" else "-rw-r--r--")
        self.assertEqual(files, FILES)
        # No maintainer scripts: dpkg's triggers refresh the icon cache and
        # the desktop database.
        info = run(["dpkg-deb", "-I", self.deb], check=True).stdout
        for script in ("preinst", "postinst", "prerm", "postrm"):
            self.assertNotRegex(info, rf"\b{script}\b")

    def test_control_fields_and_computed_depends(self):
        self.assertEqual(self.field("Package"), "tavorin")
        self.assertEqual(self.field("Version"), self.version)
        depends = self.field("Depends")
        # The libraries are those dpkg-shlibdeps computes from the binary
        # itself, not a list kept by hand; xdg-utils comes first, for the
        # hand-offs to the desktop's handlers (xdg-open).
        with tempfile.TemporaryDirectory() as d:
            os.makedirs(os.path.join(d, "debian"))
            with open(os.path.join(d, "debian", "control"), "w") as f:
                f.write("Source: tavorin\n\nPackage: tavorin\nArchitecture: any\n")
            shutil.copytree(os.path.join(self.root, "usr"), os.path.join(d, "usr"))
            r = run(["dpkg-shlibdeps", "-O", "usr/bin/tavorin"], cwd=d, check=True)
        computed = re.search(r"shlibs:Depends=(.*)", r.stdout).group(1).strip()
        self.assertEqual(depends, "xdg-utils, " + computed)
        for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libc6"):
            self.assertIn(library, depends)
        # gtk-launch, for a hand-off to a named application only; a
        # dictionary for spell checking.
        self.assertEqual(self.field("Recommends"),
                         "libgtk-3-bin, hunspell-en-us | hunspell-dictionary")

    def test_desktop_entry(self):
        r = run(["desktop-file-validate", self.path(DESKTOP)])
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))
        entry = desktop_entry(self.path(DESKTOP))
        for key, value in {"Type": "Application", "Name": "Tavorin", "Exec": "tavorin",
                           "Icon": APP_ID, "StartupWMClass": APP_ID, "StartupNotify": "true",
                           "Terminal": "false"}.items():
            with self.subTest(key=key):
                self.assertEqual(entry.get(key), value)
        self.assertTrue(entry.get("Categories", "").endswith(";"))

    def test_icons_at_every_size(self):
        for size, relative in ICONS.items():
            with self.subTest(size=size), open(self.path(relative), "rb") as f:
                head = f.read(24)
                self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
                self.assertEqual(struct.unpack(">II", head[16:24]), (size, size))

    def test_appstream_metadata(self):
        r = run(["appstreamcli", "validate", "--no-net", self.path(METAINFO)])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotRegex(r.stdout + r.stderr, r"(?m)^\s*[EW]:")
        with open(self.path(METAINFO), encoding="utf-8") as f:
            text = f.read()
        self.assertIn(f"<id>{APP_ID}</id>", text)
        self.assertIn(f'<launchable type="desktop-id">{APP_ID}.desktop</launchable>', text)
        self.assertRegex(text, rf'<release version="{re.escape(self.version)}" date="\d{{4}}-\d\d-\d\d"/>')

    def test_lintian_finds_no_error(self):
        r = run(["lintian", "--no-tag-display-limit", self.deb])
        errors = [line for line in r.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], r.stdout)

    def run_session(self, binary, cert, key, scenario=None, **kw):
        s = Session(scenario, binary=binary, cert=cert, key=key,
                    port=int(os.environ["TAVORIN_PACKAGE_DEMO_PORT"]), **kw)
        self.addCleanup(s.stop)
        s.start()
        return s

    def test_unpacked_binary_loads_the_demo_and_records_deb(self):
        base = os.environ["TAVORIN_PACKAGE_BASE_URL"]
        port = os.environ["TAVORIN_PACKAGE_DEMO_PORT"]
        cert = os.path.join(self.build, "certs", "cert.pem")
        key = os.path.join(self.build, "certs", "key.pem")
        if base != f"https://localhost:{port}/" or not os.path.exists(key):
            self.skipTest(f"the package's base URL {base} is not the demo server's")
        binary = self.path("usr/bin/tavorin")

        s = self.run_session(binary, cert, key, site=os.path.join(SOURCE_DIR, "demo", "site"),
                             name="DebianPackageTest.demo")
        # The desktop matches the window to the desktop entry by its WM_CLASS.
        self.assertIn(f'"{APP_ID}"', s.xprop("-id", s.window(), "WM_CLASS"))
        s.poll(lambda: s.hits().get("/app.js"), 60, "the demo page did not load its script")
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)
        s.stop()

        s = self.run_session(binary, cert, key, "package_identity",
                             name="DebianPackageTest.identity")
        done = s.wait_done()
        self.assertEqual(done["bundle_type"], ok("deb"))
        self.assertEqual(done["version"], ok(self.version))
        self.assertEqual(done["identifier"], ok(APP_ID))
        self.assertEqual(done["name"], ok("Tavorin"))
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.stderr(), "")

    def test_plain_build_records_no_bundle_type(self):
        binary = os.environ.get("TAVORIN_E2E_BINARY")
        key = os.environ.get("TAVORIN_E2E_KEY")
        if not binary or not key or not os.path.exists(key):
            self.skipTest("no plain build with the demo certificate to compare with")
        s = self.run_session(binary, os.environ["TAVORIN_E2E_CERT"], key, "package_identity",
                             name="DebianPackageTest.plain")
        self.assertEqual(s.wait_done()["bundle_type"], ok(None))
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
