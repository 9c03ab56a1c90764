#!/usr/bin/env python3
"""Checks the package's command table (surface.json) against the access table
and the command families, and writes src/generated/surface.ts from it.

    surface.py [--no-write]

The access table is resolved from permissions/ by the same code that builds
it into the shell (tools/gen_access_table.py). The check fails, naming each
fault, when:
- a command key granted to the hosted application's pages is neither wrapped
  nor left out, or the table names a key that is not granted to them;
- a key is both wrapped and left out, or has an unknown reason;
- a wrapped command's family or command is not in src/families/, or a key
  left out as "no-family" or "not-implemented" turns out to be there;
- a wrapped key is not called in its module (src/<module>.ts), or a module
  calls a command key that is not wrapped.

src/generated/surface.ts holds the wrapped keys as a type; the command map of
src/commands.ts must have exactly those keys, which tsc checks.
"""

import fnmatch
import glob
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tools"))

import gen_access_table  # noqa: E402  (found through the path set just above)

# The hosted application's pages are served from the base URL, which the
# shell counts as its own content: local, in the window and web view "main".
PAGE_WINDOW = "main"
PAGE_WEBVIEW = "main"
REASONS = ("no-family", "not-implemented", "no-effect", "always-fails")
# A call of a command in a module: `invoke("plugin:family|command"`.
CALL = re.compile(r"\binvoke\(\s*[\"'`](plugin:[^\"'`]*)[\"'`]")
# Comments, found past the strings (which may hold "//" themselves).
COMMENT = re.compile(r"(\"(?:\\.|[^\"\\\n])*\"|'(?:\\.|[^'\\\n])*'|`(?:\\.|[^`\\])*`)"
                     r"|/\*.*?\*/|//[^\n]*", re.S)


def granted_keys(permissions):
    catalogues = {}
    for path in gen_access_table.json_files(os.path.join(permissions, "catalogues")):
        cat = gen_access_table.read_catalogue(path)
        catalogues[cat["name"]] = cat
    grants = [gen_access_table.read_grant(p, "https://localhost/")
              for p in gen_access_table.json_files(os.path.join(permissions, "grants"))]
    allow, deny, _, _ = gen_access_table.resolve(catalogues, grants)

    def reaches_page(rule):
        return rule["remote"] is None and (
            any(fnmatch.fnmatchcase(PAGE_WEBVIEW, p) for p in rule["webviews"]) or
            any(fnmatch.fnmatchcase(PAGE_WINDOW, p) for p in rule["windows"]))

    denied = {k for k, rules in deny.items() if any(r["remote"] is None for r in rules)}
    return {k for k, rules in allow.items() if any(map(reaches_page, rules)) and k not in denied}


def family_sources(families_dir):
    """Family name -> the text of the file that registers it."""
    found = {}
    for path in glob.glob(os.path.join(families_dir, "*.cpp")):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for name in re.findall(r'family\.name\s*=\s*"([^"]+)"', text):
            found[name] = text
    return found


def split_key(key):
    family, _, command = key[len("plugin:"):].partition("|")
    return family, command


def check(table, granted, families, modules):
    faults = []
    wrapped = table.get("wrapped", {})
    left_out = table.get("left_out", {})
    for key in sorted(set(wrapped) & set(left_out)):
        faults.append(f"{key} is both wrapped and left out")
    for key in sorted(granted - set(wrapped) - set(left_out)):
        faults.append(f"{key} is granted to the hosted application's pages but neither "
                      "wrapped nor left out in surface.json")
    for key in sorted((set(wrapped) | set(left_out)) - granted):
        faults.append(f"{key} is in surface.json but the access table grants the hosted "
                      "application's pages no rule for it")

    def implemented(key):
        family, command = split_key(key)
        text = families.get(family)
        return text is not None, text is not None and f'"{command}"' in text

    for key, module in sorted(wrapped.items()):
        has_family, has_command = implemented(key)
        if not has_family:
            faults.append(f"{key} is wrapped but no family `{split_key(key)[0]}` is registered")
        elif not has_command:
            faults.append(f"{key} is wrapped but its family has no such command")
        if module not in modules:
            faults.append(f"{key} is wrapped in src/{module}.ts, which does not exist")
        elif key not in modules[module]:
            faults.append(f"{key} is wrapped in src/{module}.ts, which does not call it")
    for key, reason in sorted(left_out.items()):
        if reason not in REASONS:
            faults.append(f"{key} is left out for `{reason}`, which is none of {', '.join(REASONS)}")
            continue
        has_family, has_command = implemented(key)
        if reason == "no-family" and has_family:
            faults.append(f"{key} is left out as no-family, but the family is registered")
        if reason == "not-implemented" and has_command:
            faults.append(f"{key} is left out as not-implemented, but its family has it")
        if reason in ("no-effect", "always-fails") and not has_command:
            faults.append(f"{key} is left out as {reason}, but its family has no such command")
    for module, keys in sorted(modules.items()):
        for key in sorted(keys - {k for k, m in wrapped.items() if m == module}):
            faults.append(f"src/{module}.ts calls {key}, which surface.json does not wrap there")
    return faults


def module_keys(src):
    out = {}
    for path in glob.glob(os.path.join(src, "*.ts")):
        with open(path, encoding="utf-8") as f:
            code = COMMENT.sub(lambda m: m.group(1) or "", f.read())
        out[os.path.splitext(os.path.basename(path))[0]] = set(CALL.findall(code))
    return out


def render(wrapped):
    lines = ["// Written by scripts/surface.py from surface.json at every build.",
             "",
             "/** Every command key the package wraps. */",
             "export type WrappedCommand ="]
    lines += [f'  | "{key}"' for key in sorted(wrapped)]
    lines[-1] += ";"
    return "\n".join(lines) + "\n"


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = f"{path}.{os.getpid()}.tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv):
    with open(os.path.join(HERE, "surface.json"), encoding="utf-8") as f:
        table = json.load(f)
    try:
        granted = granted_keys(os.path.join(SOURCE, "permissions"))
    except gen_access_table.BuildError as e:
        print(f"page-api: {e}", file=sys.stderr)
        return 1
    faults = check(table, granted, family_sources(os.path.join(SOURCE, "src", "families")),
                   module_keys(os.path.join(HERE, "src")))
    for fault in faults:
        print(f"page-api: surface.json: {fault}", file=sys.stderr)
    if faults:
        return 1
    if "--no-write" not in argv:
        write_if_changed(os.path.join(HERE, "src", "generated", "surface.ts"),
                         render(table["wrapped"]))
    print(f"page-api: {len(table['wrapped'])} commands wrapped, "
          f"{len(table['left_out'])} left out, of {len(granted)} granted")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
