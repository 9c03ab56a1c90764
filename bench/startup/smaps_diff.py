#!/usr/bin/env python3
"""Where two processes' PSS differs, mapping by mapping.

    smaps_diff.py A.smaps B.smaps [--top 25]

Sums each file's Pss by what is mapped (a library or file path, [heap],
[stack], memfd:NAME, or "anonymous") and prints the largest differences, in
KiB, A minus B. Files come from run_bench.py --smaps.
"""

import argparse
import re
import sys

HEADER = re.compile(r"^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$")


def by_mapping(path):
    out = {}
    name = None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = HEADER.match(line)
            if m:
                name = m.group(1).strip() or "anonymous"
                name = re.sub(r" \(deleted\)$", "", name)
                if name.startswith("/lib/"):
                    name = "/usr" + name  # the sandbox shows /usr/lib as /lib
                continue
            if line.startswith("Pss:") and name is not None:
                out[name] = out.get(name, 0) + int(line.split()[1])
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("a")
    p.add_argument("b")
    p.add_argument("--top", type=int, default=25)
    args = p.parse_args()
    a, b = by_mapping(args.a), by_mapping(args.b)
    rows = sorted(set(a) | set(b), key=lambda k: -abs(a.get(k, 0) - b.get(k, 0)))
    print(f"{'A - B':>9} {'A':>9} {'B':>9}  mapping (KiB of PSS)")
    for k in rows[:args.top]:
        print(f"{a.get(k, 0) - b.get(k, 0):>9} {a.get(k, 0):>9} {b.get(k, 0):>9}  {k}")
    print(f"{sum(a.values()) - sum(b.values()):>9} {sum(a.values()):>9} {sum(b.values()):>9}  total")
    return 0


if __name__ == "__main__":
    sys.exit(main())
