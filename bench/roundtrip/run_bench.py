#!/usr/bin/env python3
"""Runs the round-trip benchmark page in both hosts and prints one table.

    run_bench.py --build BUILD_DIR [--json OUT] [--timeout S]

Each host gets its own session from tests/e2e/run_scenario.py (Xvfb,
openbox, a private session bus, demo/server.py
on the build's port with its certificate). The page times the scheme
transport, the 10 MiB raw echo and a soak of 100k calls in batches of 100
(every answer checked), then moves to a page whose policy keeps fetch off
the "ipc" scheme and times the message transport and its soak. Figures only:
nothing here passes or fails on a time.
"""

import argparse
import json
import os
import re
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))

from run_scenario import Session  # noqa: E402

SCENARIOS = os.path.join(HERE, "scenarios")
# The figures the product owner asked for.
GOAL_ROUND_TRIP = 1.10
GOAL_ECHO = 0.95
GOAL_SOAK = 0.90


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            m = re.match(rf"{name}:[A-Z]+=(.*)", line.strip())
            if m:
                return m.group(1)
    return None


def run_host(name, binary, args, port, cert, key, timeout, env=None):
    with Session("bench", binary=binary, args=args, port=port, cert=cert, key=key,
                 scenarios_dir=SCENARIOS, name="bench_" + name, env=env) as s:
        s.wait_done(timeout=timeout)
        reports = [r for r in s.reports() if "phase" in r]
        err = s.stderr()
    out = {r["phase"]: r for r in reports}
    for r in reports:
        if "error" in r:
            raise SystemExit(f"{name} {r['phase']}: {r['error']}\nstderr: {err[-2000:]}")
    return out


def merge(runs):
    """One figure set from several rounds: the median of each number."""
    first = runs[0]
    if isinstance(first, dict):
        return {k: merge([r[k] for r in runs]) for k in first if all(k in r for r in runs)}
    if isinstance(first, (int, float)) and not isinstance(first, bool):
        return statistics.median(runs)
    return first


def fmt_ms(v):
    return f"{v:.3f} ms"


def ratios(bridge, bare):
    """Bridge over bare for every figure compared, so the table, the goals and
    the per-round lines cannot disagree."""
    out = {}
    for phase in ("scheme", "message"):
        b, r = bridge[phase]["tiny"], bare[phase]["tiny"]
        out[phase] = {k: b[k + "_ms"] / r[k + "_ms"] for k in ("median", "mean")}
    b, r = bridge["scheme"]["echo"], bare["scheme"]["echo"]
    out["echo"] = {k: b[k + "_mib_s"] / r[k + "_mib_s"] for k in ("best", "median")}
    for phase in ("scheme", "message"):
        out["soak_" + phase] = (bridge[phase]["soak"]["calls_per_s"]
                                / bare[phase]["soak"]["calls_per_s"])
    return out


def table(bridge, bare, copied=None, copies=0):
    ratio = ratios(bridge, bare)
    rows = []
    line = "{:<26} {:>10} {:>10} {:>10} {:>10} {:>10} {:>10} {:>9} {:>9}"
    rows.append(line.format("transport", "bridge med", "bridge p99", "bridge avg",
                            "bare med", "bare p99", "bare avg", "ratio med", "ratio avg"))
    rows.append("-" * len(rows[0]))
    for phase, label in (("scheme", "scheme (fetch ipc:)"), ("message", "message (postMessage)")):
        b, r = bridge[phase]["tiny"], bare[phase]["tiny"]
        rows.append(line.format(label, fmt_ms(b["median_ms"]), fmt_ms(b["p99_ms"]),
                                fmt_ms(b["mean_ms"]), fmt_ms(r["median_ms"]),
                                fmt_ms(r["p99_ms"]), fmt_ms(r["mean_ms"]),
                                f"{ratio[phase]['median']:.2f}x",
                                f"{ratio[phase]['mean']:.2f}x"))
    simple = bare["scheme"].get("simple")
    if simple:
        rows.append(line.format("  bare, no preflight", "", "", "", fmt_ms(simple["median_ms"]),
                                fmt_ms(simple["p99_ms"]), fmt_ms(simple["mean_ms"]), "", ""))
    rows.append("")
    be, re_ = bridge["scheme"]["echo"], bare["scheme"]["echo"]
    line2 = "{:<26} {:>12} {:>12} {:>9}"
    rows.append(line2.format("10 MiB raw echo (scheme)", "bridge MiB/s", "bare MiB/s", "ratio"))
    rows.append("-" * len(rows[-1]))
    rows.append(line2.format("best of 5", f"{be['best_mib_s']:.1f}", f"{re_['best_mib_s']:.1f}",
                             f"{ratio['echo']['best']:.2f}x"))
    rows.append(line2.format("median of 5", f"{be['median_mib_s']:.1f}",
                             f"{re_['median_mib_s']:.1f}",
                             f"{ratio['echo']['median']:.2f}x"))
    if copied:
        ce = copied["scheme"]["echo"]
        rows.append(line2.format(f"bare + {copies} body copies", "",
                                 f"{ce['best_mib_s']:.1f}", "(best)"))
    rows.append("")
    soak = bridge["scheme"]["soak"]
    rows.append(line2.format(f"{soak['calls'] // 1000}k calls, {soak['batch']} at once",
                             "bridge /s", "bare /s", "ratio"))
    rows.append("-" * len(rows[-1]))
    for phase, label in (("scheme", "scheme"), ("message", "message")):
        rows.append(line2.format(label, f"{bridge[phase]['soak']['calls_per_s']:.0f}",
                                 f"{bare[phase]['soak']['calls_per_s']:.0f}",
                                 f"{ratio['soak_' + phase]:.2f}x"))
    rows.append("")
    rows.append(line2.format("page's sending work", "bridge", "bare", "extra"))
    rows.append("-" * len(rows[-1]))
    for phase in ("scheme", "message"):
        b, r = bridge[phase]["tiny"]["send_mean_ms"], bare[phase]["tiny"]["send_mean_ms"]
        rows.append(line2.format(f"{phase}, mean per call", fmt_ms(b), fmt_ms(r),
                                 fmt_ms(b - r)))
    parts = bridge["scheme"].get("parts")
    if parts:
        rows.append("")
        rows.append(line2.format("pieces of sending, µs", "bridge", "", ""))
        rows.append("-" * len(rows[-1]))
        for name, us in parts.items():
            rows.append(line2.format("  " + name, f"{us:.2f}", "", ""))
    rows.append("")
    rows.append(f"goal: round trip within {GOAL_ROUND_TRIP}x of bare (median), raw echo at "
                f"least {GOAL_ECHO}x and the soak at least {GOAL_SOAK}x of bare throughput "
                "(figures only, not a test)")
    for phase in ("scheme", "message"):
        x = ratio[phase]["median"]
        rows.append(f"  {phase:<8} round trip {x:.2f}x: "
                    + ("within" if x <= GOAL_ROUND_TRIP else "missed"))
    x = ratio["echo"]["best"]
    rows.append(f"  raw echo {x:.2f}x: " + ("within" if x >= GOAL_ECHO else "missed"))
    for phase in ("scheme", "message"):
        x = ratio["soak_" + phase]
        rows.append(f"  {phase:<8} soak {x:.2f}x: " + ("within" if x >= GOAL_SOAK else "missed"))
    return "\n".join(rows)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", required=True)
    p.add_argument("--json", help="write both hosts' raw figures here")
    p.add_argument("--timeout", type=float, default=300)
    p.add_argument("--rounds", type=int, default=3,
                   help="runs of each host, alternating; the table shows medians")
    p.add_argument("--bare-copies", type=int, default=3,
                   help="also run the bare host copying each body this many times, the "
                        "full-body copies the bridge's raw echo makes (0: skip)")
    p.add_argument("--bridge-env", action="append", default=[], metavar="NAME=VALUE",
                   help="environment for the bridge host's runs only (say, a glibc tunable "
                        "to compare allocator settings)")
    a = p.parse_args()
    bridge_env = {}
    for item in a.bridge_env:
        name, sep, value = item.partition("=")
        if not sep:
            raise SystemExit(f"--bridge-env wants NAME=VALUE, not {item!r}")
        bridge_env[name] = value
    build = os.path.abspath(a.build)
    # The test host always loads the base URL baked into the build, and
    # TAVORIN_DEMO_PORT need not be its port.
    url = cache_value(build, "TAVORIN_BASE_URL") or ""
    m = re.fullmatch(r"https://localhost:([0-9]+)/", url)
    if not m:
        raise SystemExit(f"the build's base URL is {url!r}, not https://localhost:PORT/")
    port = int(m.group(1))
    cert = os.path.join(build, "certs", "cert.pem")
    key = os.path.join(build, "certs", "key.pem")
    test_host = os.path.join(build, "tests", "tavorin_test_host")
    bare_host = os.path.join(build, "bench", "bench_bare_host")

    bridges, bares = [], []
    bare_args = ["--url", url, "--cert", cert, "--host", "localhost"]
    for _ in range(max(1, a.rounds)):
        bridges.append(run_host("bridge", test_host, [], port, cert, key, a.timeout, bridge_env))
        bares.append(run_host("bare", bare_host, bare_args, port, cert, key, a.timeout))
    bridge, bare = merge(bridges), merge(bares)
    copied = None
    if a.bare_copies > 0:
        copied = run_host("bare_copies", bare_host,
                          bare_args + ["--copies", str(a.bare_copies)], port, cert, key, a.timeout)
    if a.json:
        with open(a.json, "w", encoding="utf-8") as f:
            json.dump({"bridge": bridges, "bare": bares, "bare_copies": copied}, f, indent=2)
    print(bridge["scheme"].get("ua", ""))
    print(f"medians of {len(bridges)} alternating rounds per host")
    print(table(bridge, bare, copied, a.bare_copies))
    print("per round, bridge/bare:")
    for i, (b, r) in enumerate(zip(bridges, bares), 1):
        ratio = ratios(b, r)
        parts = [f"{phase} {ratio[phase]['median']:.2f}x" for phase in ("scheme", "message")]
        parts.append(f"echo {ratio['echo']['best']:.2f}x")
        parts += [f"soak {phase} {ratio['soak_' + phase]:.2f}x" for phase in ("scheme", "message")]
        parts += [f"send +{(b[phase]['tiny']['send_mean_ms'] - r[phase]['tiny']['send_mean_ms']) * 1000:.0f} µs {phase}"
                  for phase in ("scheme", "message")]
        print(f"  round {i}: " + ", ".join(parts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
