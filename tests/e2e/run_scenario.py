#!/usr/bin/env python3
"""End-to-end runner: the real shell binary, in a real X server, on a scenario page.

A `Session` gives one binary run its own world and takes it down again:

* a throwaway HOME and XDG_* folders, with xdg-open in its generic mode, handler
  desktop entries for mailto and tel, a default browser for http and https, and
  $BROWSER, all of which only record what they were asked to open;
* a private D-Bus session bus that can start the accessibility bus and nothing
  else (a desktop portal that never answers costs WebKitGTK a minute and a half
  of D-Bus time-outs);
* Xvfb on a free display (1920x1080x24) with openbox, so maximise, focus and
  full screen are the real thing; or, with display="wayland", weston's
  headless compositor, whose protocol log shows what the binary asked of it;
* demo/server.py on the base URL's port, serving the scenario page at "/"
  and writing every POST /report body to a results file;
* the binary itself, with its standard output and error kept.

Scenario pages report with `fetch("/report", {method: "POST", body: JSON})`
(scenarios/harness.js wraps that). A test waits for reports, acts on the
window with xdotool, and asserts on reports, hand-offs, exit status and stderr.

    with Session("window_basics") as s:
        s.wait_done()
        self.assertEqual(s.window_title(), "Tavorin")
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.stderr(), "")

Configuration comes from the environment (ctest sets it; see E2E.cmake):
    TAVORIN_E2E_BINARY      the shell binary (the product `tavorin`)
    TAVORIN_E2E_TEST_HOST   the test-only host binary, when it is built
    TAVORIN_E2E_CERT        the certificate the binary trusts for localhost
    TAVORIN_E2E_KEY         its private key
    TAVORIN_E2E_PORT        the base URL's port (8443)
    TAVORIN_E2E_ARTIFACTS   where logs and screenshots of each session go
    TAVORIN_E2E_KEEP        set to 1 to keep each session's throwaway folder
    TAVORIN_E2E_APP_ID      the product's application id, as CMakeLists.txt states it
    TAVORIN_E2E_VERSION     the product's version, likewise

Run one scenario by hand (prints the reports and what was handed off):
    python3 tests/e2e/run_scenario.py --binary build/src/tavorin --cert build/certs/cert.pem \\
        --key build/certs/key.pem window_basics --close
"""

import argparse
import ctypes
import ctypes.util
import fcntl
import json
import os
import re
import select
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
SCENARIOS_DIR = os.path.join(HERE, "scenarios")
SERVER = os.path.join(SOURCE_DIR, "demo", "server.py")
# The built page API package, which the server serves under /tavorin/.
PAGE_API_PACKAGE = os.path.join(SOURCE_DIR, "page-api", "dist", "index.js")
NEEDS_PAGE_API = unittest.skipUnless(os.path.isfile(PAGE_API_PACKAGE),
                                     "page-api/ is not built (npm ci && npm run build)")
SCREEN = "1920x1080x24"
# The product's identity, written once in CMakeLists.txt and passed on by ctest.
APP_ID = os.environ.get("TAVORIN_E2E_APP_ID")
VERSION = os.environ.get("TAVORIN_E2E_VERSION")
# How much longer than a plain build the binary under test may take for what
# a test bounds in time (a sanitized build is slower).
TIME_SCALE = float(os.environ.get("TAVORIN_E2E_TIME_SCALE") or 1)

# Variables that would take xdg-open out of its generic mode, or point the
# binary at the developer's own desktop session.
DESKTOP_VARIABLES = (
    "XDG_CURRENT_DESKTOP", "DE", "DESKTOP_SESSION", "KDE_FULL_SESSION",
    "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
    "LXQT_SESSION_CONFIG", "XDG_SESSION_DESKTOP", "XDG_SESSION_TYPE", "WAYLAND_DISPLAY",
    "DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS",
    "GTK_MODULES", "GTK_THEME", "BROWSER", "TERMINAL",
)

# The private session bus, shared with the platform smoke test; each session
# listens in a folder of its own.
BUS_CONFIG = os.path.join(HERE, "session-bus.conf")

# Records one launch: who was asked (the first argument) and with what.
RECORDER = """#!{python}
import fcntl, json, sys
entry = {{"handler": sys.argv[1], "args": sys.argv[2:]}}
with open({log!r}, "a", encoding="utf-8") as f:
    fcntl.flock(f, fcntl.LOCK_EX)
    f.write(json.dumps(entry) + "\\n")
"""

# A launcher on PATH ahead of the real one: records its argument vector,
# then runs the real program, so the test sees both what the shell ran and
# what the handler got.
LAUNCHER = """#!/bin/sh
{recorder} launcher:{name} "$@"
exec {real} "$@"
"""

# handler name -> the MIME types (scheme handlers) it is the default for.
HANDLERS = {
    "browser": ("x-scheme-handler/http", "x-scheme-handler/https"),
    "mailto": ("x-scheme-handler/mailto",),
    "tel": ("x-scheme-handler/tel",),
    # Anything else xdg-open could be asked for; nothing should reach it.
    "other": ("x-scheme-handler/sms", "x-scheme-handler/file", "x-scheme-handler/ftp",
              "x-scheme-handler/javascript", "x-scheme-handler/facetime",
              "x-scheme-handler/about", "x-scheme-handler/data", "x-scheme-handler/blob",
              "text/plain", "text/html", "inode/directory", "application/octet-stream"),
}


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class HarnessError(AssertionError):
    """The session could not do what the test asked (a time-out, a missing window)."""


# The application menu bar above the web view, in X pixels at scale 1 (GTK's
# default theme under Xvfb).
MENU_BAR_HEIGHT = 25


def env_path(name, default=None):
    value = os.environ.get(name) or default
    return os.path.abspath(value) if value else None


def artifacts_root():
    return env_path("TAVORIN_E2E_ARTIFACTS", os.path.join(tempfile.gettempdir(),
                                                          "tavorin-e2e-artifacts"))


def which(program, skip_dir=None):
    for d in os.environ.get("PATH", "").split(os.pathsep):
        if not d or (skip_dir and os.path.abspath(d) == skip_dir):
            continue
        p = os.path.join(d, program)
        if os.path.isfile(p) and os.access(p, os.X_OK):
            return p
    return None


def system_python():
    """A Python that has PyGObject, for the stand-in services on the bus."""
    for candidate in ("/usr/bin/python3", shutil.which("python3")):
        if candidate and subprocess.run(
                [candidate, "-c", "import gi; gi.require_version('Gio', '2.0')"],
                capture_output=True).returncode == 0:
            return candidate
    raise HarnessError("no python3 with PyGObject (tools/install-deps.sh installs python3-gi)")


def write_file(path, text, mode=0o644):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, mode)


def _read_jsonl(path):
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            # A last line without its end is still being written.
            if line.strip() and line.endswith("\n"):
                out.append(json.loads(line))
    return out


def ok(value):
    """A bridge call's answer as the page reports it: success with `value`."""
    return {"ok": True, "value": value}


def err(text):
    """A bridge call's answer as the page reports it: failure with `text`."""
    return {"ok": False, "error": text}


class Session:
    """One run of a binary on one scenario page; a context manager.

    scenario      page name: scenarios/<scenario>.html is served at "/"
    site          instead of a scenario, a folder served as it is (the demo)
    binary        the binary to run (default $TAVORIN_E2E_BINARY)
    args          its arguments
    handlers      which recording handlers to install ("browser", "mailto",
                  "tel", "other"); leave one out to test a missing handler
    browser_env   False: $BROWSER fails instead of recording, so xdg-open
                  has no fall-back for a scheme without a handler
    env           extra environment for the binary
    name          artifacts folder name (default: the scenario)
    title         the title the main window is found by
    screen        the Xvfb screen, WIDTHxHEIGHTxDEPTH (on Wayland, the output's size)
    display       "x11" (Xvfb and openbox) or "wayland" (headless weston)
    prepare       called with the session once its HOME and private bus exist,
                  before the display, the server and the binary start: to put
                  files in HOME, or a stand-in service on the bus (`spawn`)
    bus_services  {bus name: argv, or a callable given the session that
                  returns it}: services the private bus starts itself when
                  they are first called (bus activation), as a desktop session
                  starts its portal
    server        False: the binary starts with no server on its port
                  (`start_server` brings one later)
    server_cert   (cert, key): the server answers with this certificate, not
                  with the one the binary trusts
    """

    def __init__(self, scenario, *, binary=None, args=(),
                 handlers=("browser", "mailto", "tel", "other"), browser_env=True, env=None,
                 name=None, title="Tavorin", port=None, cert=None, key=None, scenarios_dir=None,
                 verbose_server=False, site=None, screen=SCREEN, display="x11",
                 prepare=None, bus_services=None, server=True, server_cert=None):
        if display not in ("x11", "wayland"):
            raise HarnessError(f"unknown display kind {display!r}")
        self.wayland = display == "wayland"
        self.scenario = scenario
        self.site = site
        self.binary = binary or env_path("TAVORIN_E2E_BINARY")
        self.args = list(args)
        self.handlers = tuple(handlers)
        self.browser_env = browser_env
        self.extra_env = dict(env or {})
        self.name = re.sub(r"[^A-Za-z0-9_.-]+", "_", name or scenario or "site")
        self.title = title
        self.port = int(port or os.environ.get("TAVORIN_E2E_PORT") or 8443)
        self.cert_file = cert or env_path("TAVORIN_E2E_CERT")
        self.key_file = key or env_path("TAVORIN_E2E_KEY")
        self.scenarios_dir = scenarios_dir or SCENARIOS_DIR
        self.verbose_server = verbose_server
        self.screen = screen
        self.prepare = prepare
        self.bus_services = dict(bus_services or {})
        self.with_server = server
        self.server_cert = server_cert  # (cert, key) the server answers with, if its own
        self.base_url = f"https://localhost:{self.port}/"
        self.artifacts = os.path.join(artifacts_root(), self.name)
        self.procs = {}
        self.helpers = []  # names of the processes started with spawn()
        self.files = {}
        self.tmp = None
        self.lock = None
        self.display = None
        self.env = None
        self.binary_proc = None
        self._wid = None

    # -- set-up and tear-down ------------------------------------------------

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        for what, value in (("binary", self.binary), ("certificate", self.cert_file),
                            ("key", self.key_file)):
            if not value or not os.path.exists(value):
                raise HarnessError(f"no {what} for the session: {value!r}")
        if self.site:
            if not os.path.isfile(os.path.join(self.site, "index.html")):
                raise HarnessError(f"no index.html in {self.site}")
        elif not os.path.isfile(os.path.join(self.scenarios_dir, self.scenario + ".html")):
            raise HarnessError(f"no scenario page {self.scenario}.html in {self.scenarios_dir}")
        self._take_port()
        self.tmp = tempfile.mkdtemp(prefix="tavorin-e2e-")
        shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts, exist_ok=True)
        self._make_home()
        self._start_bus()
        if self.prepare:
            self.prepare(self)
        if self.wayland:
            self._start_weston()
        else:
            self._start_display()
        if self.with_server:
            self._start_server()
        self._start_binary()

    def stop(self):
        if self.procs.get("binary") and self.procs["binary"].poll() is None:
            if self.display and not self.wayland:
                self._try(lambda: self.screenshot("at-stop"))
            self._end("binary", grace=3.0)
        base = ("binary", "server", "wm", "xvfb", "weston", "bus")
        for name in [n for n in self.procs if n not in base] + list(base[1:]):
            self._end(name, grace=2.0)
        for f in self.files.values():
            f.close()
        self.files = {}
        if self.tmp:
            for name in ("binary.stdout", "binary.stderr", "server.stderr", "reports.jsonl",
                         "opened.jsonl", "wm.stderr", "xvfb.stderr", "weston.log",
                         "weston.stderr", *(h + ".stderr" for h in self.helpers)):
                src = os.path.join(self.tmp, name)
                if os.path.exists(src):
                    self._try(lambda: shutil.copy(src, self.artifacts))
            if os.environ.get("TAVORIN_E2E_KEEP") == "1":
                print(f"kept {self.tmp}", file=sys.stderr)
            else:
                shutil.rmtree(self.tmp, ignore_errors=True)
            self.tmp = None
        if self.lock:
            self.lock.close()
            self.lock = None

    @staticmethod
    def _try(fn):
        try:
            fn()
        except Exception:  # noqa: BLE001 (tear-down keeps going)
            pass

    def _take_port(self):
        # The base URL's port is fixed at build time, so sessions of different
        # build trees on one machine take turns instead of colliding.
        path = os.path.join(tempfile.gettempdir(), f"tavorin-e2e-port-{self.port}.lock")
        self.lock = open(path, "a")
        deadline = time.monotonic() + 900
        while True:
            try:
                fcntl.flock(self.lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return
            except BlockingIOError:
                if time.monotonic() > deadline:
                    raise HarnessError(f"port {self.port} stayed taken by another E2E session")
                time.sleep(0.5)

    def path(self, *parts):
        """A path inside the session's throwaway folder."""
        return os.path.join(self.tmp, *parts)

    def _make_home(self):
        t = self.path
        dirs = {
            "HOME": t("home"), "XDG_DATA_HOME": t("home", ".local", "share"),
            "XDG_CONFIG_HOME": t("home", ".config"), "XDG_CACHE_HOME": t("home", ".cache"),
            "XDG_STATE_HOME": t("home", ".local", "state"), "XDG_RUNTIME_DIR": t("runtime"),
        }
        for d in dirs.values():
            os.makedirs(d, exist_ok=True)
        os.chmod(dirs["XDG_RUNTIME_DIR"], 0o700)
        bin_dir = t("bin")
        apps = os.path.join(dirs["XDG_DATA_HOME"], "applications")
        os.makedirs(bin_dir)
        os.makedirs(apps)

        self.opened_log = t("opened.jsonl")
        self.results = t("reports.jsonl")
        open(self.opened_log, "w").close()
        open(self.results, "w").close()
        recorder = os.path.join(bin_dir, "record-open")
        write_file(recorder, RECORDER.format(python=sys.executable, log=self.opened_log), 0o755)

        for name in ("xdg-open", "gtk-launch"):
            real = which(name, skip_dir=bin_dir)
            if real:
                write_file(os.path.join(bin_dir, name),
                           LAUNCHER.format(recorder=recorder, name=name, real=real), 0o755)

        defaults = []
        for handler in self.handlers:
            desktop = f"tavorin-e2e-{handler}.desktop"
            mimes = HANDLERS[handler]
            write_file(os.path.join(apps, desktop), "\n".join([
                "[Desktop Entry]", "Type=Application", f"Name=E2E {handler} handler",
                f"Exec={recorder} {handler} %u", "NoDisplay=true", "Terminal=false",
                "MimeType=" + ";".join(mimes) + ";", ""]))
            defaults += [f"{m}={desktop}" for m in mimes]
        write_file(os.path.join(dirs["XDG_CONFIG_HOME"], "mimeapps.list"),
                   "[Default Applications]\n" + "\n".join(defaults) + "\n")
        browser = os.path.join(bin_dir, "browser")
        if self.browser_env:
            write_file(browser, f'#!/bin/sh\nexec {recorder} BROWSER "$@"\n', 0o755)
        else:
            write_file(browser, "#!/bin/sh\nexit 1\n", 0o755)

        env = {k: v for k, v in os.environ.items() if k not in DESKTOP_VARIABLES}
        env.pop("TAVORIN_E2E_KEEP", None)
        env.update(dirs)
        env.update({
            "PATH": bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "BROWSER": browser,
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "XDG_CONFIG_DIRS": "/etc/xdg",
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            # The texts the tests look for (GTK's, WebKit's and the system's
            # own) untranslated, whatever the machine's language.
            "LANG": "C.UTF-8",
            "LANGUAGE": "",
        })
        env.pop("LC_ALL", None)
        env.pop("LC_MESSAGES", None)
        if self.wayland:
            # GTK's accessibility bridge stays in: the headless compositor has
            # no input devices, so the window's close button is pressed
            # through the accessibility interface (close_window).
            env["GDK_BACKEND"] = "wayland"
            del env["NO_AT_BRIDGE"]
        self.env = env

    def _spawn(self, name, argv, env=None, stdout=None, mode="wb", **kw):
        err = self.files[name + ".stderr"] = open(self.path(name + ".stderr"), mode)
        if stdout is None:
            stdout = self.files[name + ".stdout"] = open(self.path(name + ".stdout"), mode)
        proc = subprocess.Popen(argv, env=env or self.env, stdin=subprocess.DEVNULL,
                                stdout=stdout, stderr=err, start_new_session=True, **kw)
        self.procs[name] = proc
        return proc

    def _end(self, name, grace):
        # Taken out of the table: a second stop() must not signal a process
        # group id that may since have been given to someone else.
        proc = self.procs.pop(name, None)
        if not proc:
            return
        if proc.poll() is None:
            # Each child leads its own process group: the binary's web and
            # network processes go with it, and nothing else does.
            for sig in (signal.SIGTERM, signal.SIGKILL):
                try:
                    os.killpg(proc.pid, sig)
                except ProcessLookupError:
                    break
                try:
                    proc.wait(grace)
                    break
                except subprocess.TimeoutExpired:
                    continue
        else:
            try:
                os.killpg(proc.pid, signal.SIGKILL)  # leftovers of an exited leader
            except (ProcessLookupError, PermissionError):
                pass
        if proc.stdout and not proc.stdout.closed:
            proc.stdout.close()

    def spawn(self, name, argv, ready_line=False, timeout=10):
        """Starts a helper process in the session's environment (a stand-in
        service, or a second X client on this display: a drag source, a window
        to take the focus), ended with the session; its standard error lands
        in `<name>.stderr`. ready_line: wait for its first line on standard
        output and return it too; a text: that line must be this text."""
        self.helpers.append(name)
        proc = self._spawn(name, argv, stdout=subprocess.PIPE if ready_line else None)
        if not ready_line:
            return proc
        line = self._read_line(proc, name, timeout)
        if isinstance(ready_line, str) and line.strip() != ready_line:
            raise HarnessError(f"{name} printed {line!r}, not {ready_line!r}")
        return proc, line

    def _read_line(self, proc, what, timeout):
        deadline = time.monotonic() + timeout
        buf = b""
        while time.monotonic() < deadline:
            r, _, _ = select.select([proc.stdout], [], [], 0.1)
            if r:
                chunk = os.read(proc.stdout.fileno(), 4096)
                if not chunk:
                    break
                buf += chunk
                if b"\n" in buf:
                    return buf.split(b"\n", 1)[0].decode()
            elif proc.poll() is not None:
                break
        raise HarnessError(f"{what} did not start: {self._log_tail(what)}")

    def _log_tail(self, name):
        try:
            with open(self.path(name + ".stderr"), "rb") as f:
                return f.read()[-2000:].decode(errors="replace")
        except OSError:
            return ""

    def _bus_config(self):
        """The shared bus configuration, or one of this session's own that
        adds a folder of the session's activatable services to it."""
        if not self.bus_services:
            return BUS_CONFIG
        services = self.path("bus-services")
        os.makedirs(services)
        for name, argv in self.bus_services.items():
            if callable(argv):
                argv = argv(self)
            # The bus splits Exec like a shell; every word is quoted.
            exec_line = " ".join("'" + a.replace("'", "'\\''") + "'" for a in argv)
            write_file(os.path.join(services, name + ".service"),
                       f"[D-BUS Service]\nName={name}\nExec={exec_line}\n")
        config = self.path("session-bus.conf")
        write_file(config, "\n".join([
            '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"',
            ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">',
            "<busconfig>", f"  <include>{BUS_CONFIG}</include>",
            f"  <servicedir>{services}</servicedir>", "</busconfig>", ""]))
        return config

    def _start_bus(self):
        bus_dir = self.path("bus")
        os.makedirs(bus_dir)
        proc = self._spawn("bus", ["dbus-daemon", "--nofork", "--print-address",
                                   "--config-file=" + self._bus_config(),
                                   "--address=unix:dir=" + bus_dir],
                           stdout=subprocess.PIPE)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self._read_line(proc, "bus", 10).strip()

    def _start_display(self):
        r, w = os.pipe()
        proc = self._spawn("xvfb", ["Xvfb", "-displayfd", str(w), "-screen", "0", self.screen,
                                    "-nolisten", "tcp", "-noreset"], pass_fds=(w,))
        os.close(w)
        with os.fdopen(r, "rb", buffering=0) as f:
            proc.stdout = f
            number = self._read_line(proc, "xvfb", 20).strip()
            proc.stdout = None
        self.display = ":" + number
        self.env["DISPLAY"] = self.display
        self._spawn("wm", ["openbox", "--sm-disable"])
        # The manager is up once it has claimed the root window.
        self.poll(lambda: "window id" in self._x(["xprop", "-root",
                                                  "_NET_SUPPORTING_WM_CHECK"], check=False),
                  10, "openbox did not start: " + self._log_tail("wm"))

    def _start_weston(self):
        # Headless: no outputs on a screen, no input devices. The "proto"
        # log records every request the clients make (app id, title, maps).
        socket = "wayland-tavorin"
        width, height = self.screen.split("x")[:2]
        self._spawn("weston", ["weston", "--backend=headless-backend.so", "--no-config",
                               f"--socket={socket}", f"--width={width}", f"--height={height}",
                               "--idle-time=0", "--log=" + self.path("weston.log"),
                               "--logger-scopes=log,proto"])

        def ready():
            if self.procs["weston"].poll() is not None:
                raise HarnessError("weston ended at start: " + self._log_tail("weston"))
            return os.path.exists(os.path.join(self.env["XDG_RUNTIME_DIR"], socket))
        self.poll(ready, 15, lambda: "weston did not start: " + self._log_tail("weston"))
        self.display = socket
        self.env["WAYLAND_DISPLAY"] = socket

    def start_server(self, cert=None, key=None):
        """Starts the server on the base URL's port (after `stop_server`, or in
        a session made with server=False); with `cert` and `key`, it answers
        with that certificate instead of the one the binary trusts."""
        if self.procs.get("server"):
            raise HarnessError("the server already runs")
        self.server_cert = (cert, key) if cert else None
        self._start_server(mode="ab")

    def stop_server(self):
        """Ends the server: the port refuses connections until it starts again."""
        self._end("server", grace=2.0)
        f = self.files.pop("server.stderr", None)
        if f:
            f.close()

    def _start_server(self, mode="wb"):
        cert, key = self.server_cert or (self.cert_file, self.key_file)
        argv = [sys.executable, SERVER, "--port", str(self.port), "--cert", cert,
                "--key", key, "--results", self.results]
        if self.site:
            argv += ["--root", self.site]
        else:
            argv += ["--scenario", self.scenario, "--scenarios-dir", self.scenarios_dir,
                     "--other-origin"]
        if self.verbose_server:
            argv.append("--verbose")
        proc = self._spawn("server", argv, stdout=subprocess.PIPE, mode=mode)
        self._read_line(proc, "server", 15)

    def binary_command(self):
        """(argv, env, cwd) the binary is started with, for launching it again."""
        env = dict(self.env)
        env.update(self.extra_env)
        return [self.binary] + self.args, env, self.path("home")

    def _start_binary(self, mode="wb"):
        argv, env, cwd = self.binary_command()
        self.binary_proc = self._spawn("binary", argv, env=env, cwd=cwd, mode=mode)

    def relaunch(self):
        """Starts the binary again on the same home, display and server, once
        the last run has ended; returns the number of reports so far (for
        `after=`). Its output is appended to that of the runs before it."""
        if self.running():
            raise HarnessError("the binary still runs")
        # Its network process may still be writing what the run left: give
        # the group time to end by itself before ending what is left of it.
        def group_gone():
            try:
                os.killpg(self.binary_proc.pid, 0)
                return False
            except ProcessLookupError:
                return True
        self._try(lambda: self.poll(group_gone, 10, "the last run's processes stay"))
        self._end("binary", grace=3.0)
        for name in ("binary.stdout", "binary.stderr"):
            self.files.pop(name).close()
        self._wid = None
        count = len(self.reports())
        self._start_binary(mode="ab")
        return count

    # -- waiting ---------------------------------------------------------------

    def poll(self, fn, timeout, message):
        """fn()'s first truthy value, tried until `timeout` seconds have passed;
        then a HarnessError with `message` (a string, or a callable making one)."""
        deadline = time.monotonic() + timeout
        while True:
            value = fn()
            if value:
                return value
            if time.monotonic() > deadline:
                raise HarnessError(message() if callable(message) else message)
            time.sleep(0.05)

    def running(self):
        return self.binary_proc is not None and self.binary_proc.poll() is None

    def _ended_early(self):
        return (f"the binary ended with status {self.binary_proc.returncode}; "
                f"stderr: {self.stderr()[-3000:]!r}")

    def reports(self):
        """Every report the page has sent so far, in order (dicts)."""
        return _read_jsonl(self.results)

    def wait_report(self, predicate=None, timeout=30.0, after=0):
        """The first report from index `after` on that satisfies `predicate`
        (a callable, or a dict whose items must all be in the report)."""
        if isinstance(predicate, dict):
            want = predicate
            predicate = lambda r: all(r.get(k) == v for k, v in want.items())  # noqa: E731
        predicate = predicate or (lambda r: True)

        def find():
            for r in self.reports()[after:]:
                if predicate(r):
                    return r
            if not self.running():
                raise HarnessError(self._ended_early())
            return None

        return self.poll(find, timeout, lambda: (
            f"no matching report within {timeout}s; reports: {self.reports()!r}; "
            f"stderr: {self.stderr()[-2000:]!r}"))

    def wait_done(self, timeout=60.0, after=0):
        """The page's final report, {"done": true, ...}; also takes a screenshot."""
        report = self.wait_report(lambda r: r.get("done") is True, timeout, after)
        self._try(lambda: self.screenshot("done"))
        return report

    def wait_exit(self, timeout=20.0):
        """The binary's exit status (negative: the signal that ended it)."""
        try:
            return self.binary_proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"the binary did not exit within {timeout}s") from None

    def stderr(self):
        """Everything the binary (and its web processes) wrote to standard error."""
        self.files["binary.stderr"].flush()
        with open(self.path("binary.stderr"), "rb") as f:
            return f.read().decode(errors="replace")

    def stdout(self):
        self.files["binary.stdout"].flush()
        with open(self.path("binary.stdout"), "rb") as f:
            return f.read().decode(errors="replace")

    def _server_json(self, path):
        cert = self.server_cert[0] if self.server_cert else self.cert_file
        ctx = ssl.create_default_context(cafile=cert)
        # A certificate of the server's own may name another host on purpose.
        ctx.check_hostname = not self.server_cert
        with urllib.request.urlopen(self.base_url + path, context=ctx, timeout=5) as r:
            return json.loads(r.read())

    def hits(self):
        """The server's GET counts by path (what the page loaded, and how often)."""
        return self._server_json("hits")

    def connections(self):
        """How many connections the server has accepted, handshakes that
        failed included (this call's own among them)."""
        return self._server_json("connections")["accepted"]

    # -- what was handed to the system ------------------------------------------

    def opened(self):
        """Every recorded launch, in order: {"handler": ..., "args": [...]}.
        handler is "launcher:xdg-open" / "launcher:gtk-launch" for what the
        binary ran, "browser", "mailto", "tel" or "other" for the desktop
        handler xdg-open chose, "BROWSER" for $BROWSER."""
        return _read_jsonl(self.opened_log)

    def handed_to(self, handler):
        """The targets a handler received, in order (first argument each)."""
        return [e["args"][0] if e["args"] else "" for e in self.opened()
                if e["handler"] == handler]

    def launches(self):
        """Argument vectors of every xdg-open / gtk-launch the binary ran."""
        return [[e["handler"].split(":", 1)[1]] + e["args"] for e in self.opened()
                if e["handler"].startswith("launcher:")]

    def wait_handed_to(self, handler, count=1, timeout=15.0):
        return self.poll(lambda: (lambda got: got if len(got) >= count else None)(
            self.handed_to(handler)), timeout,
            lambda: f"{handler} got fewer than {count} targets; opened: {self.opened()!r}")

    def settle(self, seconds=1.0):
        """Let asynchronous hand-offs finish before asserting that none happened."""
        time.sleep(seconds)

    # -- the Wayland side --------------------------------------------------------

    def _require_wayland(self):
        if not self.wayland:
            raise HarnessError("not a Wayland session")

    def wayland_requests(self, pattern, text=None):
        """(client, groups) for every request in weston's protocol log whose
        text after "rq " matches the regular expression `pattern`; groups are
        the pattern's own groups."""
        self._require_wayland()
        if text is None:
            text = self._weston_log()
        rx = re.compile(r"\]\[proto\] client (\S+) rq " + pattern)
        return [(m.group(1), m.groups()[1:]) for m in rx.finditer(text)]

    def _weston_log(self):
        try:
            with open(self.path("weston.log"), encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def wait_mapped(self, app_id, timeout=30.0):
        """Waits until a toplevel with that app id is mapped: its client set the
        app id, acknowledged a configure and attached a buffer to the
        toplevel's surface. Returns the title it set."""
        def mapped():
            if not self.running():
                raise HarnessError(self._ended_early())
            log = self._weston_log()

            def ids(pattern, client):
                return [g[0] for c, g in self.wayland_requests(pattern, log) if c == client]
            for client, (toplevel,) in self.wayland_requests(
                    r'xdg_toplevel@(\d+)\.set_app_id\("' + re.escape(app_id) + r'"\)', log):
                xdg = ids(rf"xdg_surface@(\d+)\.get_toplevel\(new id xdg_toplevel@{toplevel}\)",
                          client)
                if not xdg:
                    continue
                surface = ids(rf"xdg_wm_base@\d+\.get_xdg_surface\(new id xdg_surface@{xdg[-1]}, "
                              r"wl_surface@(\d+)\)", client)
                acked = ids(rf"xdg_surface@{xdg[-1]}\.(ack_configure)", client)
                attached = surface and ids(rf"wl_surface@{surface[-1]}\.(attach)\(wl_buffer@",
                                           client)
                if acked and attached:
                    titles = ids(rf'xdg_toplevel@{toplevel}\.set_title\("(.*)"\)', client)
                    return titles[-1] if titles else ""
            return None
        return self.poll(mapped, timeout, f"no window with app id {app_id!r} was mapped")

    def wayland_app_ids(self):
        """Every app id a client set on a toplevel, in order."""
        return [g[0] for _, g in self.wayland_requests(
            r'xdg_toplevel@\d+\.set_app_id\("(.*)"\)')]

    def press_close_button(self, timeout=30.0):
        """Presses the close button of the window's title bar through the
        accessibility interface (AT-SPI), the way a screen reader user does:
        the headless compositor has no pointer to click it with."""
        self.press_button("Close", timeout=timeout)

    def press_button(self, name, role="push button", timeout=30.0):
        """Presses the binary's button of that name through the accessibility
        interface (AT-SPI); the session needs env={"NO_AT_BRIDGE": "0"} on X11."""
        python = _python_with_atspi()
        if not python:
            raise HarnessError("no python3 with gi and Atspi (python3-gi, gir1.2-atspi-2.0)")
        r = subprocess.run([python, os.path.join(HERE, "atspi_press.py"), "--pid",
                            str(self.binary_proc.pid), "--role", role, "--name",
                            name, "--timeout", str(timeout)],
                           env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                           text=True, timeout=timeout + 15)
        if r.returncode != 0:
            raise HarnessError(f"the button {name!r} could not be pressed: {r.stderr.strip()}")

    # -- the X side ------------------------------------------------------------

    def _x(self, argv, check=True, timeout=10):
        r = subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                           text=True, timeout=timeout)
        if check and r.returncode != 0:
            raise HarnessError(f"{' '.join(argv)} failed ({r.returncode}): {r.stderr.strip()}")
        return r.stdout

    def accessibility(self, script, *args):
        """Runs one of this folder's accessibility readers (atspi_page.py,
        atspi_menu.py) on the binary, under the system's Python, whose
        pyatspi they need; its CompletedProcess."""
        return subprocess.run(["/usr/bin/python3", os.path.join(HERE, script),
                               str(self.binary_proc.pid), *args],
                              env=self.env, capture_output=True, text=True, timeout=60)

    def xdotool(self, *args, check=True):
        return self._x(["xdotool"] + [str(a) for a in args], check=check)

    def xprop(self, *args, check=True):
        """What `xprop *args` prints, e.g. ("-id", wid, "WM_CLASS")."""
        return self._x(["xprop"] + [str(a) for a in args], check=check)

    def xprop_ids(self, *args, check=True):
        """The window ids in what `xprop *args` prints, e.g. ("-root", "_NET_CLIENT_LIST")."""
        out = self.xprop(*args, check=check)
        return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", out)]

    def client_windows(self):
        """Top-level windows the window manager manages (_NET_CLIENT_LIST)."""
        return self.xprop_ids("-root", "_NET_CLIENT_LIST", check=False)

    def wait_popup_menu(self, timeout=10.0):
        """Waits until the binary shows a pop-up menu (a window of its own the
        window manager does not manage) and returns its X id."""
        def shown():
            out = self.xdotool("search", "--onlyvisible", "--class", APP_ID, check=False)
            clients = {int(w) for w in self.client_windows()}
            popups = [w for w in out.split() if int(w) not in clients]
            return popups[0] if popups else None
        return self.poll(shown, timeout, "no pop-up menu was shown")

    def window(self, timeout=30.0):
        """The main window's X id (a managed window named `title`)."""
        def find():
            if not self.running():
                raise HarnessError(self._ended_early())
            for wid in self.client_windows():
                if self._x(["xdotool", "getwindowname", str(wid)], check=False).rstrip(
                        "\n") == self.title:
                    return wid
            return None
        if self._wid and self._wid in self.client_windows():
            return self._wid
        self._wid = self.poll(find, timeout, lambda: (
            f"no window titled {self.title!r}; windows: "
            f"{[self.window_name(w) for w in self.client_windows()]!r}"))
        return self._wid

    def window_named(self, title, timeout=10.0):
        """The X id of the managed window with that title."""
        return self.poll(lambda: next((w for w in self.client_windows() if self._x(
            ["xdotool", "getwindowname", str(w)], check=False).rstrip("\n") == title), None),
            timeout, f"no window titled {title!r}")

    def geometry(self, wid=None):
        """(x, y, width, height) of a window's client area on the screen, from
        xwininfo (xdotool's own geometry adds the frame twice under openbox)."""
        out = self._x(["xwininfo", "-id", str(wid or self.window())])
        value = lambda label: int(re.search(label + r":\s+(-?\d+)", out).group(1))  # noqa: E731
        return (value("Absolute upper-left X"), value("Absolute upper-left Y"),
                value("Width"), value("Height"))

    def window_name(self, wid=None):
        return self._x(["xdotool", "getwindowname", str(wid or self.window())]).rstrip("\n")

    def window_title(self):
        return self.window_name()

    def window_size(self, wid=None):
        """(width, height) of the window's client area, in X pixels."""
        out = self._x(["xwininfo", "-id", str(wid or self.window())])
        return (int(re.search(r"Width: (\d+)", out).group(1)),
                int(re.search(r"Height: (\d+)", out).group(1)))

    def web_view_size(self, scale=1):
        """(width, height) of the main window's web view: its client area below the menu bar."""
        w, h = self.window_size()
        return (w, h - MENU_BAR_HEIGHT * scale)

    def window_state(self, wid=None):
        """The _NET_WM_STATE atoms of the window, e.g. {"_NET_WM_STATE_FOCUSED"}."""
        out = self._x(["xprop", "-id", str(wid or self.window()), "_NET_WM_STATE"], check=False)
        return set(re.findall(r"_NET_WM_STATE_[A-Z_]+", out))

    def wait_window_size(self, predicate, timeout=10.0):
        """Waits until predicate((w, h)) holds; returns the size."""
        last = []

        def check():
            last[:] = [self.window_size()]
            return last[0] if predicate(last[0]) else None
        return self.poll(check, timeout, lambda: f"window size stayed {last}")

    def wait_window_state(self, predicate, wid=None, timeout=10.0):
        """Waits until predicate(window_state(wid)) holds; returns the state."""
        last = []

        def check():
            last[:] = [self.window_state(wid)]
            # The state may rightly be empty, which poll() would take for "not yet".
            return predicate(last[0])
        self.poll(check, timeout, lambda: f"window state stayed {sorted(last[0])}")
        return last[0]

    def minimise(self):
        """Minimises the main window, as a user would, and answers its id once
        the window manager shows it hidden."""
        wid = self.window()
        self.xdotool("windowminimize", wid)
        self.wait_window_state(lambda state: "_NET_WM_STATE_HIDDEN" in state, wid)
        return wid

    def resize(self, width, height):
        """Asks for a new client size, as a user dragging the border would."""
        self.xdotool("windowsize", self.window(), width, height)

    def activate(self):
        self.xdotool("windowactivate", "--sync", self.window(), check=False)
        self.poll(lambda: self.xdotool("getactivewindow", check=False).strip() == str(
            self.window()), 5, "the main window could not be activated")

    def key(self, *keys):
        """Real key presses (xdotool key syntax: "ctrl+c", "F11") into the main window."""
        self.activate()
        self.xdotool("key", "--clearmodifiers", *keys)

    def type_text(self, text):
        self.activate()
        self.xdotool("type", "--delay", "20", text)

    def click(self, x=None, y=None, button=1):
        """A real click at (x, y) of the window's client area (default: its centre)."""
        self.activate()
        w, h = self.window_size()
        x = w // 2 if x is None else x
        y = h // 2 if y is None else y
        self.xdotool("mousemove", "--window", self.window(), x, y)
        self.xdotool("click", button)

    def close_window(self, expect_close=True):
        """The user's close: Alt+F4 in openbox sends WM_DELETE_WINDOW; on
        Wayland, the title bar's close button.

        Now and then, on a loaded machine, openbox lets the first Alt+F4 on a
        freshly mapped window go nowhere (the shell sits idle in its loop and
        a second one closes it). With `expect_close` the close is sent once
        more when the window is still managed after a few seconds; the retry
        is written to the artifacts' harness.log. A test whose page keeps the
        window open passes expect_close=False and gets exactly one request:
        it asks openbox to close the window the way a task bar does
        (_NET_CLOSE_WINDOW), which openbox answers with the same
        WM_DELETE_WINDOW and never drops, as a retry could not tell a lost
        request from a slow one."""
        if self.wayland:
            return self.press_close_button()
        wid = self.window()
        self.activate()
        if not expect_close:
            self._ask_window_manager_to_close(wid)
            return
        self.xdotool("key", "--clearmodifiers", "alt+F4")
        deadline = time.monotonic() + 4
        while time.monotonic() < deadline:
            if not self.running() or wid not in self.client_windows():
                return
            time.sleep(0.05)
        with open(os.path.join(self.artifacts, "harness.log"), "a") as log:
            log.write("close_window: the first Alt+F4 went nowhere; sent again\n")
        try:
            self.activate()
        except HarnessError:
            # Only slow: the first one closed it after all.
            if not self.running() or wid not in self.client_windows():
                return
            raise
        self.xdotool("key", "--clearmodifiers", "alt+F4")

    def _ask_window_manager_to_close(self, wid):
        """An EWMH _NET_CLOSE_WINDOW client message to the root window."""
        x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(_XEvent)]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.env["DISPLAY"].encode())
        if not display:
            raise HarnessError("cannot open display " + self.env["DISPLAY"])
        try:
            event = _XEvent()
            event.xclient.type = 33  # ClientMessage
            event.xclient.window = int(wid)
            event.xclient.message_type = x11.XInternAtom(display, b"_NET_CLOSE_WINDOW", 0)
            event.xclient.format = 32
            event.xclient.data[0] = 0  # CurrentTime
            event.xclient.data[1] = 2  # from a pager or task bar
            substructure = (1 << 19) | (1 << 20)  # SubstructureNotify | SubstructureRedirect
            if not x11.XSendEvent(display, x11.XDefaultRootWindow(display), 0, substructure,
                                  ctypes.byref(event)):
                raise HarnessError("the close request could not be sent")
            x11.XFlush(display)
        finally:
            x11.XCloseDisplay(display)

    def terminate(self):
        """SIGTERM to the binary alone, as `kill PID` or a session ending sends it."""
        self.binary_proc.send_signal(signal.SIGTERM)

    @staticmethod
    def _processes():
        """{pid: (ppid, state, cmdline)} of every process there is."""
        out = {}
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    cmd = f.read()
            except (OSError, IndexError, ValueError):
                continue
            out[int(pid)] = (int(fields[1]), fields[0], cmd)
        return out

    def descendants(self):
        """Pids of every process below the binary: the engine's (web, network,
        sandbox) and their own."""
        children = {}
        for pid, (ppid, _, _) in self._processes().items():
            children.setdefault(ppid, []).append(pid)
        found, todo = [], [self.binary_proc.pid]
        while todo:
            for pid in children.get(todo.pop(), []):
                todo.append(pid)
                found.append(pid)
        return found

    def still_running(self, pids):
        """Those of `pids` still running; one that ended and was not reaped
        yet (a zombie) has ended."""
        now = self._processes()
        return [p for p in pids if p in now and now[p][1] not in ("Z", "X")]

    def web_processes(self):
        """Pids of the WebKitWebProcess children of the binary."""
        now = self._processes()
        return [p for p in self.descendants() if b"WebKitWebProcess" in now.get(p, (0, "", b""))[2]]

    def kill_web_process(self):
        """SIGKILL to the binary's web content process(es); returns their pids."""
        pids = self.web_processes()
        if not pids:
            raise HarnessError("the binary has no web process")
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        return pids

    def screenshot(self, name, wid=None):
        """Saves a PNG of the main window into the artifacts folder; returns its path."""
        if self.wayland:
            raise HarnessError("no screenshots on the headless compositor")
        out = os.path.join(self.artifacts, name + ".png")
        argv = ["import", "-window", str(wid or self.window(timeout=2)), out]
        # A window that the window manager is mapping again (after a restore,
        # say) cannot be read for a moment: try again briefly.
        deadline = time.time() + 5
        while True:
            try:
                self._x(argv, timeout=20)
                return out
            except HarnessError:
                if time.time() >= deadline:
                    raise
                time.sleep(0.2)


def _python_with_atspi():
    """A Python that has the GObject bindings and Atspi (the system's own,
    when the one running the tests is not)."""
    for python in dict.fromkeys((sys.executable, "/usr/bin/python3")):
        if python and os.path.exists(python) and subprocess.run(
                [python, "-c", "import gi; gi.require_version('Atspi', '2.0')"],
                capture_output=True).returncode == 0:
            return python
    return None


class ScenarioTest(unittest.TestCase):
    """Base class: `self.session(...)` opens a Session named after the test,
    closed when the test ends; tests are skipped when no binary is configured."""

    binary_variable = "TAVORIN_E2E_BINARY"

    def setUp(self):
        binary = os.environ.get(self.binary_variable)
        if not binary:
            self.skipTest(f"${self.binary_variable} is not set (run through ctest -L e2e)")
        self.binary = os.path.abspath(binary)

    def session(self, scenario, **kw):
        kw.setdefault("binary", self.binary)
        kw.setdefault("name", self.id().split(".", 1)[-1])
        # Sessions take the port in turn: one that a failed subtest left
        # running would hold it, and this one would wait out the whole test's
        # time for it.
        earlier = getattr(self, "_session", None)
        if earlier:
            earlier.stop()
        s = Session(scenario, **kw)
        self._session = s
        self.addCleanup(s.stop)
        s.start()
        return s


def main():
    p = argparse.ArgumentParser(description="Run one E2E scenario and print what it reported")
    p.add_argument("scenario")
    p.add_argument("--binary", default=os.environ.get("TAVORIN_E2E_BINARY"))
    p.add_argument("--cert", default=os.environ.get("TAVORIN_E2E_CERT"))
    p.add_argument("--key", default=os.environ.get("TAVORIN_E2E_KEY"))
    p.add_argument("--port", type=int, default=None)
    p.add_argument("--timeout", type=float, default=60.0, help="seconds to wait for done")
    p.add_argument("--close", action="store_true", help="close the window after done")
    p.add_argument("--expect-status", type=int, help="the exit status expected after --close")
    p.add_argument("--expect", action="append", default=[], metavar="JSON",
                   help="items the done report must contain (repeatable)")
    p.add_argument("--expect-clean-stderr", action="store_true")
    p.add_argument("--verbose-server", action="store_true")
    a = p.parse_args()
    failures = []
    with Session(a.scenario, binary=a.binary, cert=a.cert, key=a.key, port=a.port,
                 verbose_server=a.verbose_server) as s:
        done = s.wait_done(a.timeout)
        for r in s.reports():
            print("report:", json.dumps(r))
        for e in s.opened():
            print("opened:", json.dumps(e))
        for item in a.expect:
            for k, v in json.loads(item).items():
                if done.get(k) != v:
                    failures.append(f"done[{k!r}] is {done.get(k)!r}, expected {v!r}")
        if a.close:
            s.close_window()
            status = s.wait_exit()
            print("exit status:", status)
            if a.expect_status is not None and status != a.expect_status:
                failures.append(f"exit status {status}, expected {a.expect_status}")
        err = s.stderr()
        if err:
            print("stderr:\n" + err, end="" if err.endswith("\n") else "\n")
        if a.expect_clean_stderr and err:
            failures.append("standard error was not empty")
        print("artifacts:", s.artifacts)
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
