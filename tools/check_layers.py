#!/usr/bin/env python3
"""Fails when a file under src/ includes a header of a layer above its own.

The layers, lowest first, as src/CMakeLists.txt links them:

    support < access < config < platform < bridge < families < shell

The platform interface sees only support; each backend (platform/gtk,
platform/headless) sees the interface and nothing of the other. Only the
program's entry (shell/main) knows which backend is compiled in, and only the
GTK backend includes toolkit headers.

Usage: check_layers.py SRC_DIR [STAMP]   (writes STAMP when all is well)
"""

import pathlib
import re
import sys

BELOW_BRIDGE = {"support", "access", "config", "platform", "bridge"}
ALLOWED = {
    "support": {"support"},
    "access": {"support", "access"},
    "config": {"support", "access", "config"},
    "platform": {"support", "platform"},
    "platform/headless": {"support", "platform", "platform/headless"},
    "platform/gtk": {"support", "platform", "platform/gtk"},
    "bridge": BELOW_BRIDGE,
    "families": BELOW_BRIDGE | {"families"},
    "shell": BELOW_BRIDGE | {"families", "shell"},
    "shell/main": BELOW_BRIDGE | {"families", "shell", "platform/gtk"},
}
# Folders that belong to the layer of their parent.
SAME_LAYER = {"families/menu": "families", "bridge/scripts": "bridge"}
TOOLKIT = re.compile(r"#\s*include\s*<(gtk|gdk|webkit2|webkit|glib|gio|libsoup|jsc)[/.-]")
PROJECT = re.compile(r'#\s*include\s*"([^"]+)"')


def layer_of(relative_dir):
    """The layer a folder of src/ (or a header path's folder) belongs to."""
    parts = relative_dir.split("/")
    for n in (2, 1):
        key = "/".join(parts[:n])
        if key in ALLOWED:
            return key
        if key in SAME_LAYER:
            return SAME_LAYER[key]
    return None


def check(src):
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") and not path.name.endswith(".cpp.in"):
            continue
        rel = path.relative_to(src)
        own = layer_of(str(rel.parent))
        if own is None:
            problems.append(f"{rel}: lies in no layer")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            if TOOLKIT.search(line) and own != "platform/gtk":
                problems.append(f"{rel}:{number}: a toolkit header outside platform/gtk: {line.strip()}")
                continue
            m = PROJECT.search(line)
            if not m or "/" not in m.group(1):
                continue
            target = layer_of(m.group(1).rsplit("/", 1)[0])
            if target is None:
                continue  # a generated or third-party header
            if target not in ALLOWED[own]:
                problems.append(f"{rel}:{number}: layer {own} includes {m.group(1)} of layer {target}")
    return problems


def main():
    src = pathlib.Path(sys.argv[1])
    problems = check(src)
    for p in problems:
        print(f"check_layers: {p}", file=sys.stderr)
    if problems:
        return 1
    if len(sys.argv) > 2:
        pathlib.Path(sys.argv[2]).write_text("layers hold\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
