#!/usr/bin/env python3
"""Start-up, memory and idle wake-ups of the product beside a bare WebKitGTK
browser (surf), on the same page, in alternating runs.

    run_bench.py --build BUILD_DIR [--pairs 10] [--idle 15] [--idle-after 30] [--json OUT]
                 [--env NAME=VALUE ...] [--other BINARY [--other-env NAME=VALUE ...]]

Each run gets its own session from tests/e2e/run_scenario.py (Xvfb, openbox,
a private session bus, a fresh home) and a server of this script's own on the
base URL's port, which answers every request in one write with Nagle's
algorithm off, so that no response waits on a delayed acknowledgement. For
every run it takes:

- start-up: from just before exec to the arrival of the request the page's
  first script makes (the first element of its head), and, on the way, of
  the request for the page itself;
- memory: the proportional set size (PSS) summed over the whole process tree
  (the UI process, the web and network processes, the sandbox's helpers),
  5 s after the page's load event, surf's window opened at the size of the
  product's web view from its first frame (--surf-size);
- idle: the context switches of every thread of the tree over --idle
  seconds from --idle-after seconds after the load event (the web process
  is busy for some seconds after it), the UI process's main thread on its
  own too.

Runs alternate (the product first in one pair, surf first in the next) after
one warm-up run of each that is not counted. Every figure is reported as the
product's median over surf's, with the range of the per-pair ratios. With
--other, a second build of the product (say, the tree before a change) takes
part in every pair too and is reported beside it. Figures only: nothing here
passes or fails on a time.
"""

import argparse
import http.server
import json
import os
import re
import socket
import ssl
import statistics
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))

from run_scenario import Session  # noqa: E402

PAGE = "page"
SETTLE_S = 5.0


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            m = re.match(rf"{name}:[A-Z]+=(.*)", line.strip())
            if m:
                return m.group(1)
    return None


# -- the server --------------------------------------------------------------

class Arrivals:
    """When each request arrived (time.monotonic()), in order."""

    def __init__(self):
        self.lock = threading.Lock()
        self.seen = []

    def add(self, path):
        t = time.monotonic()
        with self.lock:
            self.seen.append((path, t))

    def first(self, path, after):
        with self.lock:
            for p, t in self.seen:
                if p == path and t >= after:
                    return t
        return None


def make_handler(page, arrivals):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def setup(self):
            super().setup()
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

        def log_message(self, *args):
            pass

        def do_GET(self):
            path = self.path.split("?", 1)[0]
            arrivals.add(path)
            if path == "/":
                body, kind = page, "text/html; charset=utf-8"
            else:
                body, kind = b"", "text/plain"
            head = (f"HTTP/1.1 200 OK\r\nContent-Type: {kind}\r\n"
                    f"Content-Length: {len(body)}\r\nCache-Control: no-store\r\n\r\n")
            # Headers and body in one write: two would wait on the client's
            # delayed acknowledgement.
            self.wfile.write(head.encode() + body)

    return Handler


class Server:
    """HTTPS on the loopback addresses (both, as localhost may be either)."""

    def __init__(self, port, cert, key, page):
        self.arrivals = Arrivals()
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        handler = make_handler(page, self.arrivals)
        self.servers = []
        for family, host in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
            cls = type("S", (http.server.ThreadingHTTPServer,),
                       {"address_family": family, "allow_reuse_address": True,
                        "daemon_threads": True})
            try:
                srv = cls((host, port), handler)
            except OSError:
                if family == socket.AF_INET6:
                    continue
                raise
            srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
            threading.Thread(target=srv.serve_forever, daemon=True).start()
            self.servers.append(srv)

    def close(self):
        for srv in self.servers:
            srv.shutdown()
            srv.server_close()


# -- the process tree ----------------------------------------------------------

def tree(root):
    """root and every process below it."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        children.setdefault(ppid, []).append(int(name))
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo += children.get(pid, [])
    return out


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def role(pid, root):
    if pid == root:
        return "ui"
    name = comm(pid)
    if name.startswith("WebKitWebProces"):
        return "web"
    if name.startswith("WebKitNetworkPr"):
        return "network"
    return "helpers"


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def keep_smaps(pid, path):
    """A copy of the process's smaps, to see which mappings the PSS is in."""
    try:
        with open(f"/proc/{pid}/smaps", encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def switches(pid):
    """{tid: voluntary + involuntary context switches} of every thread."""
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                n = 0
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches:",
                                        "nonvoluntary_ctxt_switches:")):
                        n += int(line.split()[1])
                out[int(tid)] = n
        except OSError:
            pass
    return out


def place_at_size(config_home, size):
    """Has the window manager open surf's window at SIZE from its first frame.

    The web process's backing stores grow with the view, so the two browsers
    must show the same area; and a window resized after load starts its
    buffers afresh, which would leave surf with fewer of them than a window
    that was the right size all along."""
    width, height = size.split("x")
    with open("/etc/xdg/openbox/rc.xml", encoding="utf-8") as f:
        rc = f.read()
    rule = (f'<applications>\n  <application name="surf"><size><width>{width}</width>'
            f'<height>{height}</height></size></application>')
    os.makedirs(os.path.join(config_home, "openbox"), exist_ok=True)
    with open(os.path.join(config_home, "openbox", "rc.xml"), "w", encoding="utf-8") as f:
        f.write(rc.replace("<applications>", rule, 1))


# -- one run -----------------------------------------------------------------

class Run(Session):
    def _start_binary(self, mode="wb"):
        self.exec_time = time.monotonic()
        super()._start_binary(mode)


def measure(name, binary, args, env, size, opts, idle_s):
    server = {}

    def prepare(s):
        server["s"] = Server(opts["port"], opts["cert"], opts["key"], opts["page"])
        if size:
            place_at_size(s.env["XDG_CONFIG_HOME"], size)

    try:
        with Run(PAGE, binary=binary, args=args, env=env, port=opts["port"], cert=opts["cert"],
                 key=opts["key"], scenarios_dir=HERE, server=False, prepare=prepare,
                 name="startup_" + name) as s:
            arrivals = server["s"].arrivals
            t0 = s.exec_time

            def arrived(path):
                return lambda: arrivals.first(path, t0)

            first = s.poll(arrived("/first"), 60, f"{name}: no /first")
            document = arrivals.first("/", t0)
            loaded = s.poll(arrived("/loaded"), 60, f"{name}: no /loaded")
            if size:
                wid = s.poll(lambda: s.xdotool("search", "--onlyvisible", "--pid",
                                               str(s.binary_proc.pid), check=False).split(),
                             30, f"{name}: no window")[0]
                geometry = s.xdotool("getwindowgeometry", wid, check=False)
                if f"Geometry: {size}" not in geometry:
                    raise SystemExit(f"{name}'s window did not open at {size}: {geometry}")
            time.sleep(SETTLE_S)
            root = s.binary_proc.pid
            pids = tree(root)
            memory = {}
            for pid in pids:
                r = role(pid, root)
                memory[r] = memory.get(r, 0) + pss_kib(pid) / 1024
                if opts.get("smaps"):
                    keep_smaps(pid, os.path.join(opts["smaps"], f"{name}-{r}-{pid}.smaps"))
            out = {
                "first_script_ms": (first - t0) * 1000,
                "document_request_ms": (document - t0) * 1000 if document else None,
                "pss_mib": dict(memory, total=sum(memory.values())),
                "idle_switches": {},
            }
            if idle_s > 0:
                time.sleep(max(0.0, loaded + opts["idle_after"] - time.monotonic()))
                pids = tree(root)
                before = {pid: switches(pid) for pid in pids}
                time.sleep(idle_s)
                wakes = {}
                for pid in pids:
                    after = switches(pid)
                    r = role(pid, root)
                    d = sum(n - before[pid].get(tid, 0) for tid, n in after.items())
                    wakes[r] = wakes.get(r, 0) + d
                    if pid == root:
                        wakes["ui main thread"] = after.get(root, 0) - before[pid].get(root, 0)
                wakes["total"] = sum(v for k, v in wakes.items() if k != "ui main thread")
                out["idle_switches"] = wakes
            return out
    finally:
        if "s" in server:
            server["s"].close()


# -- the report --------------------------------------------------------------

def flatten(run):
    out = {"exec → page request, ms": run["document_request_ms"],
           "exec → first script, ms": run["first_script_ms"]}
    for k, v in run["pss_mib"].items():
        out[f"PSS {k}, MiB"] = v
    for k, v in run["idle_switches"].items():
        out[f"idle switches {k}"] = v
    return out


def report(runs, idle_s, idle_after):
    names = list(runs)
    rows = [flatten(r) for r in runs["surf"]]
    keys = list(rows[0])
    for name in names:
        for r in runs[name]:
            for k in flatten(r):
                if k not in keys:
                    keys.append(k)
    width = max(len(k) for k in keys) + 2
    head = f"{'':<{width}}" + "".join(f"{n + ' med':>14}" for n in names)
    head += "".join(f"{n + '/surf':>22}" for n in names if n != "surf")
    lines = [head, "-" * len(head)]
    for k in keys:
        line = f"{k:<{width}}"
        values = {n: [flatten(r).get(k) for r in runs[n]] for n in names}
        med = {}
        for n in names:
            v = [x for x in values[n] if x is not None]
            med[n] = statistics.median(v) if v else None
            line += f"{med[n]:>14.1f}" if med[n] is not None else f"{'–':>14}"
        for n in names:
            if n == "surf":
                continue
            if not med[n] or not med["surf"]:
                line += f"{'–':>22}"
                continue
            pairs = [a / b for a, b in zip(values[n], values["surf"]) if a and b]
            spread = f" ({min(pairs):.2f}–{max(pairs):.2f})" if pairs else ""
            line += f"{med[n] / med['surf']:>8.2f}x{spread:>13}"
        lines.append(line)
    lines.append("")
    lines.append(f"medians of {len(runs['surf'])} alternating pairs; ratio of medians, with the "
                 f"range of the per-pair ratios; PSS {SETTLE_S:g} s after the load event"
                 + (f", idle over {idle_s:g} s from {idle_after:g} s after it" if idle_s else ""))
    return "\n".join(lines)


def parse_env(pairs):
    out = {}
    for item in pairs or []:
        name, sep, value = item.partition("=")
        if not sep:
            raise SystemExit(f"--env wants NAME=VALUE, not {item!r}")
        out[name] = value
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", required=True)
    p.add_argument("--binary", help="the product binary (default BUILD/src/tavorin)")
    p.add_argument("--env", action="append", help="NAME=VALUE for the product's runs")
    p.add_argument("--other", help="a second product binary run in every pair too")
    p.add_argument("--other-env", action="append", help="NAME=VALUE for --other's runs")
    p.add_argument("--pairs", type=int, default=10)
    p.add_argument("--idle", type=float, default=15.0,
                   help="seconds of idle counted (0: none)")
    p.add_argument("--idle-after", type=float, default=30.0,
                   help="seconds after the load event the idle count starts: the web "
                        "process is still busy for a while after load")
    p.add_argument("--surf-size", default="1280x800",
                   help="surf's window opens at this size, the product's web view's (its "
                        "menu bar comes on top); 'own' leaves surf's own 800x600")
    p.add_argument("--json", help="write every run's figures here")
    p.add_argument("--smaps", help="keep every process's smaps of every run in this folder "
                                   "(compare them with smaps_diff.py)")
    a = p.parse_args()
    build = os.path.abspath(a.build)
    url = cache_value(build, "TAVORIN_BASE_URL") or ""
    m = re.fullmatch(r"https://localhost:([0-9]+)/", url)
    if not m:
        raise SystemExit(f"the build's base URL is {url!r}, not https://localhost:PORT/")
    with open(os.path.join(HERE, PAGE + ".html"), "rb") as f:
        page = f.read()
    opts = {"port": int(m.group(1)), "cert": os.path.join(build, "certs", "cert.pem"),
            "key": os.path.join(build, "certs", "key.pem"), "page": page,
            "idle_after": a.idle_after, "smaps": a.smaps and os.path.abspath(a.smaps)}
    surf_size = None if a.surf_size == "own" else a.surf_size
    contenders = {
        "tavorin": (a.binary or os.path.join(build, "src", "tavorin"), [], parse_env(a.env), None),
        # -t: surf takes the self-signed certificate the product trusts.
        "surf": ("/usr/bin/surf", ["-t", url], {}, surf_size),
    }
    if a.other:
        contenders["other"] = (os.path.abspath(a.other), [], parse_env(a.other_env), None)
    names = list(contenders)
    for name in names:  # warm-up: libraries and fonts in the page cache
        measure(name, *contenders[name], opts, 0)
    runs = {n: [] for n in names}
    for i in range(a.pairs):
        order = names if i % 2 == 0 else names[::-1]
        for name in order:
            runs[name].append(measure(name, *contenders[name], opts, a.idle))
        print(f"pair {i + 1}: " + ", ".join(
            f"{n} {runs[n][-1]['first_script_ms']:.0f} ms" for n in names), file=sys.stderr)
    if a.json:
        with open(a.json, "w", encoding="utf-8") as f:
            json.dump(runs, f, indent=2)
    print(report(runs, a.idle, a.idle_after))
    return 0


if __name__ == "__main__":
    sys.exit(main())
