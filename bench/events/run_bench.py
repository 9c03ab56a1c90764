#!/usr/bin/env python3
"""Times events from a page in real WebKitGTK: one emit to 1, 10 and 100
page listeners beside one invoke round trip, in the product binary.

    run_bench.py --build BUILD_DIR [--rounds N] [--json OUT]

Each round is a session from tests/e2e/run_scenario.py (Xvfb, openbox, a
private session bus, demo/server.py on the build's port). The page reports
the mean latency of an emit until its last listener has run, and the cost
per event of a burst of emits sent without waiting. Figures only: nothing
here passes or fails on a time.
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


def base_port(build):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r"TAVORIN_BASE_URL:[A-Z]+=https://localhost:([0-9]+)/$", line.strip())
            if m:
                return int(m.group(1))
    raise SystemExit("the build's base URL is not https://localhost:PORT/")


def one_round(build, port, timeout):
    with Session("bench_events", binary=os.path.join(build, "src", "tavorin"), port=port,
                 cert=os.path.join(build, "certs", "cert.pem"),
                 key=os.path.join(build, "certs", "key.pem"),
                 scenarios_dir=os.path.join(HERE, "scenarios"), name="bench_events") as s:
        s.wait_done(timeout=timeout)
        reports = [r for r in s.reports() if "phase" in r]
    for r in reports:
        if r["phase"] == "failed":
            raise SystemExit("the page failed: " + r["error"])
    return reports


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", required=True)
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--timeout", type=float, default=300)
    p.add_argument("--json", help="also write the figures here")
    a = p.parse_args()
    build = os.path.abspath(a.build)
    port = base_port(build)
    rounds = [one_round(build, port, a.timeout) for _ in range(a.rounds)]

    def med(pick):
        return statistics.median(pick(r) for r in rounds)

    trip = med(lambda r: next(x["mean_ms"] for x in r if x["phase"] == "roundtrip"))
    rows = [("invoke round trip", trip, None)]
    for n in (1, 10, 100):
        emit = lambda r: next(x for x in r if x["phase"] == "emit" and x["listeners"] == n)  # noqa: E731
        rows.append((f"emit to {n} listener{'s' if n > 1 else ''}",
                     med(lambda r: emit(r)["mean_ms"]), med(lambda r: emit(r)["per_event_ms"])))
    print(f"{'':24} {'latency (mean)':>18} {'per event (burst)':>18} {'latency / round trip':>21}")
    for name, latency, per_event in rows:
        burst = f"{per_event:.3f} ms" if per_event is not None else ""
        print(f"{name:24} {latency:15.3f} ms {burst:>18} {latency / trip:20.2f}x")
    if a.json:
        with open(a.json, "w", encoding="utf-8") as f:
            json.dump({"rounds": rounds}, f, indent=1)


if __name__ == "__main__":
    main()
