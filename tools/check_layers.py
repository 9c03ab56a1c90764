#!/usr/bin/env python3
"""Fails when a file under src/ includes a header of a layer above its own.

The layers, lowest first, as src/CMakeLists.txt links them:

    support < access < config < platform < bridge < families < shell

The platform interface sees only support; each backend (platform/gtk,
platform/headless) sees the interface and nothing of the other. Only the
program's entry (shell/main) knows which backend is compiled in, and only the
GTK backend includes toolkit headers (GTK, GDK, WebKit, GLib, libsoup, X11,
cairo, pango and the like).

A quoted include is resolved as the compiler resolves it: against the
including file's folder, then against src/; an angle include against src/
only. Whatever it resolves to under src/ is judged by the file's real place.
A path that climbs out of its own layer with ".." is refused even when it
lands somewhere allowed: layers name what they include by their place under
src/.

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
# The toolkit and what it stands on, by the first part of the header's path:
# "gdk-pixbuf/", "glib-unix.h", "pangocairo.h", "cairo-xlib.h", "X11/Xlib.h".
TOOLKIT = re.compile(
    r"(gtk|gdk|atk|webkit|javascriptcore|jsc|glib|gio|gobject|libsoup|X11|xcb|wayland|cairo|pango)"
    r"[\w-]*(/|\.h$)")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of(relative_dir):
    """The layer a folder of src/ belongs to, or None."""
    parts = relative_dir.split("/")
    for n in (2, 1):
        key = "/".join(parts[:n])
        if key in ALLOWED:
            return key
        if key in SAME_LAYER:
            return SAME_LAYER[key]
    return None


def resolve(src, including_dir, name, quoted):
    """The file under src/ the include names, as a path relative to src/,
    or None when it names none there (a system or generated header)."""
    bases = [including_dir, src] if quoted else [src]
    for base in bases:
        candidate = (base / name).resolve()
        if candidate.is_file():
            try:
                return candidate.relative_to(src.resolve())
            except ValueError:
                return None  # a file, but outside src/
    return None


def climbs_out(rel_dir, name, quoted):
    """Whether a path with ".." leaves the including file's layer folder,
    read against the including file's folder as a quoted include is."""
    if ".." not in pathlib.PurePosixPath(name).parts:
        return False
    own = layer_of(str(rel_dir))
    root = pathlib.PurePosixPath(own).parts  # the layer's folder holds its same-layer folders
    start = list(rel_dir.parts) if quoted else []
    parts = start
    for part in pathlib.PurePosixPath(name).parts:
        if part == "..":
            if not parts:
                return True  # out of src/ itself
            parts = parts[:-1]
        elif part != ".":
            parts = parts + [part]
        if tuple(parts[:len(root)]) != root:
            return True
    return False


def check(src):
    src = pathlib.Path(src)
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") and not path.name.endswith(".cpp.in"):
            continue
        rel = path.relative_to(src)
        own = layer_of(rel.parent.as_posix())
        if own is None:
            problems.append(f"{rel}: lies in no layer")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            quoted, name = m.group(1) == '"', m.group(2)
            where = f"{rel}:{number}"
            if climbs_out(rel.parent, name, quoted):
                problems.append(f"{where}: an include that climbs out of layer {own}: {line.strip()}")
                continue
            target = resolve(src, path.parent, name, quoted)
            if target is None:
                # Not a file of src/: a header generated into a layer's
                # folder of the build tree, judged by that folder, or a
                # system or third-party one. The toolkit's are for
                # platform/gtk alone.
                named = pathlib.PurePosixPath(name).parent.as_posix()
                if named != "." and layer_of(named) is not None:
                    target = pathlib.PurePosixPath(name)
                elif TOOLKIT.match(name) and own != "platform/gtk":
                    problems.append(f"{where}: a toolkit header outside platform/gtk: {line.strip()}")
                    continue
                else:
                    continue
            target_layer = layer_of(target.parent.as_posix())
            if target_layer is None:
                problems.append(f"{where}: includes {name}, which lies in no layer")
            elif target_layer not in ALLOWED[own]:
                problems.append(f"{where}: layer {own} includes {target.as_posix()} of layer {target_layer}")
    return problems


def main():
    if len(sys.argv) < 2:
        print("usage: check_layers.py SRC_DIR [STAMP_FILE]", file=sys.stderr)
        return 2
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
