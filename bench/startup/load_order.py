#!/usr/bin/env python3
"""Which libraries the product should name first, and what naming them saves.

The dynamic loader looks each symbol up in every loaded object in load order
and stops at the first that defines it, so a library that binds many symbols
and loads far down costs its symbols' count times its place. This script:

- runs PLAIN (a build with -DTAVORIN_LOAD_ORDER=OFF) with --help under the
  loader's debugging output, counts where every binding lands, and proposes
  the libraries with at least --min bindings, most first. Where two of them
  define the same symbol, it keeps the two in their plain order, so that no
  binding changes;
- with ORDERED (the product as built), checks that every symbol any loaded
  library defines still resolves to the same library, and times both from exec
  to exit, best and median of --runs.

    python3 bench/startup/load_order.py build-plain/src/tavorin build-bench/src/tavorin
"""
import argparse
import collections
import os
import re
import statistics
import subprocess
import tempfile
import time


def loader_trace(binary):
    """The global scope and the count of bindings into each object."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "ld")
        env = dict(os.environ, LD_DEBUG="scopes,bindings", LD_DEBUG_OUTPUT=out)
        subprocess.run([binary, "--help"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        (name,) = os.listdir(tmp)
        scope, counts = None, collections.Counter()
        with open(os.path.join(tmp, name)) as trace:
            for line in trace:
                if scope is None and "scope 0:" in line:
                    scope = line.split("scope 0:", 1)[1].split()[1:]
                m = re.search(r" to (\S+) \[0\]: normal symbol", line)
                if m:
                    counts[m.group(1)] += 1
    if scope is None:
        raise SystemExit(f"{binary}: the loader printed no scope")
    return scope, counts


def definitions(scope):
    """Each object's defined dynamic symbols."""
    defined = {}
    for path in scope:
        out = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True,
                             text=True, check=False).stdout
        defined[path] = {f[2] for f in (line.split() for line in out.splitlines())
                         if len(f) >= 3 and f[1] not in "UuVvWw"}
    return defined


def cost(scope, counts):
    place = {path: i for i, path in enumerate(scope)}
    return sum(n * place.get(path, 0) for path, n in counts.items())


def propose(scope, counts, defined, least):
    first = [p for p, n in counts.most_common() if n >= least and p in scope[1:]]
    plain = {path: i for i, path in enumerate(scope)}
    moved = True
    while moved:
        # A library that defines what a named one defines, and came before it,
        # is named just before it, named already or not.
        moved = False
        for i, a in enumerate(first):
            for b in scope[1:]:
                if plain[b] < plain[a] and b not in first[:i] and defined[a] & defined[b]:
                    if b in first:
                        first.remove(b)
                    first.insert(i, b)
                    moved = True
                    break
            if moved:
                break
    return first


def winners(scope, defined):
    place = {path: i for i, path in enumerate(scope)}
    by_symbol = collections.defaultdict(list)
    for path, symbols in defined.items():
        for symbol in symbols:
            by_symbol[symbol].append(path)
    return {s: os.path.basename(min(ps, key=place.__getitem__))
            for s, ps in by_symbol.items() if len(ps) > 1}


def timed(binary, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run([binary, "--help"], stdout=subprocess.DEVNULL, check=False)
        times.append((time.perf_counter() - start) * 1000)
    return min(times), statistics.median(times)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("plain")
    ap.add_argument("ordered", nargs="?")
    ap.add_argument("--min", type=int, default=600, help="bindings a library needs to be named")
    ap.add_argument("--runs", type=int, default=30)
    args = ap.parse_args()

    scope, counts = loader_trace(args.plain)
    defined = definitions(scope)
    first = propose(scope, counts, defined, args.min)
    proposed = [scope[0]] + first + [p for p in scope[1:] if p not in first]
    print(f"{len(scope)} objects; {sum(counts.values())} bindings")
    print("proposed, most bound first:", " ".join(os.path.basename(p) for p in first))
    print(f"look-up steps: plain {cost(scope, counts)}, proposed {cost(proposed, counts)}")
    if not args.ordered:
        return
    ordered, _ = loader_trace(args.ordered)
    before, after = winners(scope, defined), winners(ordered, defined)
    changed = sorted(s for s in before if after.get(s) != before[s])
    print(f"look-up steps as built: {cost(ordered, counts)}")
    print(f"symbols that resolve elsewhere as built: {len(changed)}", " ".join(changed[:20]))
    for name, binary in (("plain", args.plain), ("as built", args.ordered)):
        best, median = timed(binary, args.runs)
        print(f"exec to exit of --help, {name}: best {best:.1f} ms, median {median:.1f} ms")


if __name__ == "__main__":
    main()
