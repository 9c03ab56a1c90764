#!/usr/bin/env python3
"""Writes seed inputs for the libFuzzer targets, one folder a target, made
afresh from the WPT data (../shared/testdata/wpt) and the end-to-end scenario
pages, so that each fuzzer starts from real inputs of every length rather
than from nothing.

usage: tools/fuzz_seeds.py OUT_DIR [WPT_DIR]
OUT_DIR/<target>/ gets one file a seed. A missing WPT folder only leaves its
seeds out."""

import hashlib
import json
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCENARIOS = os.path.join(ROOT, "tests", "e2e", "scenarios")
MAX_LEN = 4096  # tools/fuzz.sh runs every target with -max_len=4096


def utf8(text):
    # WPT data holds lone surrogates on purpose; they travel as their bytes.
    return text.encode("utf-8", "surrogatepass")


def load(wpt, *path):
    try:
        with open(os.path.join(wpt, *path), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return []


def strings(value):
    """Every string inside a JSON value."""
    if isinstance(value, str):
        yield value
    elif isinstance(value, list):
        for v in value:
            yield from strings(v)
    elif isinstance(value, dict):
        for v in value.values():
            yield from strings(v)


def scenario_texts():
    texts = []
    for name in sorted(os.listdir(SCENARIOS)):
        if name.endswith((".html", ".js")):
            with open(os.path.join(SCENARIOS, name), encoding="utf-8") as f:
                texts.append(f.read())
    return texts


def pattern_text(pattern):
    """A URL Pattern constructor string for a WPT pattern (a string, or an
    init dictionary written out component by component)."""
    if isinstance(pattern, str):
        return pattern
    if not isinstance(pattern, dict):
        return None
    out = ""
    if "protocol" in pattern:
        out += pattern["protocol"] + "://"
    if "username" in pattern or "password" in pattern:
        out += pattern.get("username", "") + ":" + pattern.get("password", "") + "@"
    out += pattern.get("hostname", "")
    if "port" in pattern:
        out += ":" + pattern["port"]
    out += pattern.get("pathname", "")
    if "search" in pattern:
        out += "?" + pattern["search"]
    if "hash" in pattern:
        out += "#" + pattern["hash"]
    return out


def url_pattern_seeds(wpt, urls):
    seeds = []
    pieces = []
    for case in load(wpt, "urlpattern", "urlpatterntestdata.json"):
        args = case.get("pattern") or []
        text = pattern_text(args[0]) if args else None
        if text is None:
            continue
        inputs = case.get("inputs") or []
        url = pattern_text(inputs[0]) if inputs else ""
        seeds.append(utf8(text) + b"\0" + utf8(url or ""))
        pieces.append(text)
    for case in load(wpt, "urlpattern", "urlpattern-generate-test-data.json"):
        text = pattern_text(case.get("pattern"))
        if text is not None:
            seeds.append(utf8(text))
            pieces.append(text)
    # Long inputs: paths of many groups, wildcards and regular expressions,
    # up to the length the fuzzer takes, matched against long URLs.
    paths = [p for p in pieces if p.startswith("/")]
    long_url = max(urls, key=len, default="https://example.com/")
    for step in (3, 7, 11):
        joined = "".join(paths[i] for i in range(0, len(paths), step)) or "/"
        joined *= MAX_LEN // len(joined) + 1
        for length in (512, 2048, MAX_LEN // 2 - 32):
            path = joined[:length]
            seeds.append(utf8("https://example.com" + path) + b"\0" +
                         utf8("https://example.com" + path.replace(":", "x")))
    group = "/:g(\\d+)"
    seeds.append(utf8(group * ((MAX_LEN // 2) // len(group))) + b"\0" +
                 utf8("/1" * (MAX_LEN // 4)))
    seeds.append(utf8("https://*.example.com/" + "*/" * 1000) + b"\0" + utf8(long_url))
    seeds.append(b"https://localhost:8443/*\0https://localhost:8443/index.html")
    return seeds


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    wpt = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "..", "shared", "testdata",
                                                             "wpt")
    pages = scenario_texts()
    keys = sorted({k for t in pages for k in re.findall(r"plugin:[A-Za-z_]+\|[A-Za-z_]+", t)})

    urls = [c["input"] for c in load(wpt, "url", "urltestdata.json")
            if isinstance(c, dict) and "input" in c]
    setters = load(wpt, "url", "setters_tests.json")
    if isinstance(setters, dict):
        for cases in setters.values():
            if isinstance(cases, list):
                for c in cases:
                    if isinstance(c, dict):
                        urls += [c[k] for k in ("href", "new_value") if isinstance(c.get(k), str)]
    hosts = [c["input"] for c in load(wpt, "url", "toascii.json")
             if isinstance(c, dict) and "input" in c]

    mimes = [c["input"] for name in ("mime-types.json", "generated-mime-types.json")
             for c in load(wpt, "mimesniff", name) if isinstance(c, dict) and "input" in c]

    def message(cmd, payload):
        return json.dumps({"cmd": cmd, "callback": 1, "error": 2, "payload": payload,
                           "options": {"headers": {"X-Test": "yes"},
                                       "customProtocolIpcBlocked": True},
                           "__SHELL_INVOKE_KEY__": "0123456789abcdefghij"}).encode()

    payloads = [{}, {"label": "main"}, {"rgba": [1, 2, 3, 4], "width": 1, "height": 1},
                {"paths": ["a", "/b", "c"]}, {"value": "x" * 2000}, [1, 2, 3], None]
    seeds = {
        "fuzz_url": [utf8(u) for u in urls + hosts],
        "fuzz_url_pattern": url_pattern_seeds(wpt, urls),
        "fuzz_mime": [utf8(m) for m in mimes],
        "fuzz_glob": [b"main\0main", b"*\0main", b"**/*.txt\0dir/sub/a.txt",
                      b"[a-z]?{x,y}\0by", b"$HOME/**\0$HOME/a/b"],
        "fuzz_path": [b"a/./b/../c", b"../x", b"..", b"a/b/", b"/", b"a\0/b\0c",
                      b"/foo/bar\0/tmp/file\0baz", b"dir/file.txt\0.txt", b".bashrc"],
        "fuzz_message": [message(k, p) for k in keys for p in payloads[:2]] +
                        [message(keys[0] if keys else "plugin:window|title", p)
                         for p in payloads],
        "fuzz_scheme_request": [
            b"\0".join([utf8(k.replace(":", "%3A").replace("|", "%7C")), ct,
                        b"https://localhost:8443", b"1", b"+7", b"0123456789abcdefghij", body])
            for k in keys
            for ct, body in ((b"application/json", b'{"label":"main"}'),
                             (b"application/octet-stream", bytes(range(256))))],
        "fuzz_authorise": [utf8(k) for k in keys] + [utf8(u) for u in urls[:200]],
    }
    for target, items in seeds.items():
        folder = os.path.join(out, target)
        os.makedirs(folder, exist_ok=True)
        for item in items:
            item = item[:MAX_LEN]
            name = hashlib.sha1(item).hexdigest()
            with open(os.path.join(folder, name), "wb") as f:
                f.write(item)


if __name__ == "__main__":
    main()
