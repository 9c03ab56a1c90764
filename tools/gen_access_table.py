#!/usr/bin/env python3
"""Resolves the permission catalogues and grants into the C++ source of the
built-in AccessTable.

    gen_access_table.py --permissions DIR --base-url URL --output FILE.cpp

DIR holds catalogues/*.json (one file a command family) and grants/*.json
(applied in file-name order); permissions/README.md describes both formats.
Any fault in them (a reference that names nothing, a cycle of groups, a label
glob or URL pattern that does not compile, a malformed file) is reported on
standard error with the file and the offending reference, and the exit status
is 1, which fails the build. The C++ side compiles every pattern again when
the table is built, so what slips past the checks here still cannot load.
"""

import argparse
import json
import os
import sys
import unicodedata

APP_CATALOGUE = "__app-acl__"
BASE_URL_PLACEHOLDER = "${BASE_URL}"


class BuildError(Exception):
    def __init__(self, path, message):
        super().__init__(f"{path}: {message}")


# --------------------------------------------------------------------------
# Pattern checks, mirroring the C++ compilers as far as is practical.

def check_glob(pattern):
    """Returns None, or why `pattern` is not a valid label glob (the class
    rules of support/glob.h: a `]` first in a class is a member when a later
    `]` closes it; `a-z` ranges must not be reversed; no empty class)."""
    units = list(pattern)
    n = len(units)
    i = 0
    while i < n:
        if units[i] != "[":
            i += 1
            continue
        k = i + 1
        if k < n and units[k] == "!":
            k += 1
        first = k
        closed = False
        members = 0
        while k < n:
            c = units[k]
            if c == "]" and not (k == first and "]" in units[k + 1:]):
                closed = True
                break
            if k + 2 < n and units[k + 1] == "-" and units[k + 2] != "]":
                if ord(units[k + 2]) < ord(c):
                    return f"reversed range `{c}-{units[k + 2]}` in character class"
                k += 3
            else:
                k += 1
            members += 1
        if not closed:
            return f"unclosed character class at {i}"
        if members == 0:
            return f"empty character class at {i}"
        i = k + 1
    return None


def _is_name_code_point(c, first):
    # ECMAScript IdentifierStart / IdentifierPart, close enough through
    # Python's identifier rules (both are built on ID_Start / ID_Continue).
    if c == "$":
        return True
    if first:
        return c == "_" or c.isidentifier()
    return c in "\u200c\u200d" or ("a" + c).isidentifier()


def check_url_pattern(text):
    """Returns None, or why `text` cannot be a URL Pattern constructor string:
    the faults of the standard's tokenizer that no split into components can
    mend (a trailing `\\`, a bad regular expression group) and unbalanced or
    nested `{}`."""
    s = text
    n = len(s)
    i = 0
    group_open = False
    while i < n:
        c = s[i]
        if c == "\\":
            if i + 1 >= n:
                return f"trailing `\\` at {i}"
            i += 2
            continue
        if c == "{":
            if group_open:
                return f"nested `{{` at {i}"
            group_open = True
        elif c == "}":
            if not group_open:
                return f"`}}` without `{{` at {i}"
            group_open = False
        elif c == ":":
            j = i + 1
            while j < n and _is_name_code_point(s[j], j == i + 1):
                j += 1
            # A `:` without a name is the scheme or port separator of the
            # constructor string; only the component compilers, in C++, can
            # tell it from a stray one.
            i = max(j, i + 1)
            continue
        elif c == "(":
            depth = 1
            j = i + 1
            start = j
            while j < n:
                d = s[j]
                if ord(d) > 0x7F:
                    return f"non-ASCII character in regular expression at {j}"
                if j == start and d == "?":
                    return f"regular expression starting with `?` at {j}"
                if d == "\\":
                    if j == n - 1:
                        return f"trailing `\\` in regular expression at {j}"
                    j += 1
                    if ord(s[j]) > 0x7F:
                        return f"non-ASCII character in regular expression at {j}"
                    j += 1
                    continue
                if d == ")":
                    depth -= 1
                    if depth == 0:
                        j += 1
                        break
                elif d == "(":
                    depth += 1
                    if j == n - 1 or s[j + 1] != "?":
                        return f"capturing group inside a regular expression at {j}"
                j += 1
            if depth != 0:
                return f"unbalanced `(` at {i}"
            if j - start - 1 == 0:
                return f"empty regular expression at {i}"
            i = j
            continue
        i += 1
    if group_open:
        return "unclosed `{`"
    return None


# --------------------------------------------------------------------------
# Reading.

def kebab(command):
    return command.replace("_", "-")


def family_key(catalogue_name):
    if catalogue_name.startswith("core:"):
        return catalogue_name[len("core:"):]
    return catalogue_name


def command_key(catalogue_name, command):
    if catalogue_name == APP_CATALOGUE:
        return command
    return f"plugin:{family_key(catalogue_name)}|{command}"


def load_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        raise BuildError(path, f"cannot be read: {e}")


def expect(path, cond, message):
    if not cond:
        raise BuildError(path, message)


def string_list(path, value, what):
    expect(path, isinstance(value, list) and all(isinstance(v, str) for v in value),
           f"{what} must be a list of texts")
    return value


def read_group(path, raw, identifier):
    expect(path, isinstance(raw, dict), f"group `{identifier}` must be an object")
    return {
        "identifier": identifier,
        "description": raw.get("description", ""),
        "members": string_list(path, raw.get("permissions", []), f"members of `{identifier}`"),
    }


def read_catalogue(path):
    raw = load_json(path)
    expect(path, isinstance(raw, dict) and isinstance(raw.get("name"), str) and raw["name"],
           "a catalogue needs a `name`")
    cat = {"name": raw["name"], "path": path, "entries": {}, "groups": {}, "default": None,
           "scope_schema": raw.get("scope_schema")}

    def add_entry(entry):
        ident = entry["identifier"]
        expect(path, ident not in cat["entries"], f"entry `{ident}` is declared twice")
        cat["entries"][ident] = entry

    for command in string_list(path, raw.get("commands", []), "`commands`"):
        for prefix, allow, deny in (("allow-", [command], []), ("deny-", [], [command])):
            add_entry({"identifier": prefix + kebab(command), "description": None,
                       "allow": allow, "deny": deny, "scope_allow": None, "scope_deny": None,
                       "platforms": None, "version": None})
    for e in raw.get("permissions", []):
        expect(path, isinstance(e, dict) and isinstance(e.get("identifier"), str),
               "every entry of `permissions` needs an `identifier`")
        commands = e.get("commands", {})
        scope = e.get("scope", {})
        for part, value in (("commands", commands), ("scope", scope)):
            expect(path, isinstance(value, dict),
                   f"`{part}` of `{e['identifier']}` must be an object")
        version = e.get("version")
        expect(path, version is None or (isinstance(version, int) and not isinstance(version, bool)
                                         and version > 0),
               f"`version` of `{e['identifier']}` must be a positive integer")
        for part in ("allow", "deny"):
            if part in scope:
                expect(path, isinstance(scope[part], list),
                       f"scope {part} of `{e['identifier']}` must be a list")
        platforms = e.get("platforms")
        add_entry({
            "identifier": e["identifier"],
            "description": e.get("description"),
            "allow": string_list(path, commands.get("allow", []), "commands allowed"),
            "deny": string_list(path, commands.get("deny", []), "commands denied"),
            "scope_allow": scope.get("allow"),
            "scope_deny": scope.get("deny"),
            "platforms": None if platforms is None else string_list(path, platforms, "`platforms`"),
            "version": version,
        })
    if "default" in raw:
        cat["default"] = read_group(path, raw["default"], "default")
    for g in raw.get("groups", []):
        expect(path, isinstance(g, dict) and isinstance(g.get("identifier"), str),
               "every group needs an `identifier`")
        ident = g["identifier"]
        expect(path, ident != "default" and ident not in cat["groups"],
               f"group `{ident}` is declared twice")
        cat["groups"][ident] = read_group(path, g, ident)
    for ident in cat["groups"]:
        expect(path, ident not in cat["entries"], f"`{ident}` is both an entry and a group")
    return cat


def read_grant(path, base_url):
    raw = load_json(path)
    expect(path, isinstance(raw, dict), "a grant must be an object")
    expect(path, isinstance(raw.get("local", False), bool), "`local` must be true or false")
    grant = {
        "path": path,
        "local": raw.get("local", False),
        # Kept with the placeholder: the table is built for the base URL it
        # is given at run time; the configured one is what is checked here.
        "remote": string_list(path, raw.get("remote", []), "`remote`"),
        "windows": string_list(path, raw.get("windows", []), "`windows`"),
        "webviews": string_list(path, raw.get("webviews", []), "`webviews`"),
        "permissions": string_list(path, raw.get("permissions", []), "`permissions`"),
    }
    for label in grant["windows"] + grant["webviews"]:
        why = check_glob(label)
        if why:
            raise BuildError(path, f"label pattern `{label}` does not compile: {why}")
    for pattern in grant["remote"]:
        url = pattern.replace(BASE_URL_PLACEHOLDER, base_url)
        why = check_url_pattern(url)
        if why:
            raise BuildError(path, f"URL pattern `{url}` does not compile: {why}")
    return grant


def json_files(folder):
    if not os.path.isdir(folder):
        return []
    return [os.path.join(folder, f) for f in sorted(os.listdir(folder)) if f.endswith(".json")]


# --------------------------------------------------------------------------
# Resolution.

def split_reference(ref):
    cat, sep, ident = ref.rpartition(":")
    return (cat, ident) if sep and cat and ident else (None, None)


def lookup(catalogues, path, ref, via):
    """(catalogue, group or None, entry or None) that `ref` names."""
    cat_name, ident = split_reference(ref)
    cat = catalogues.get(cat_name)
    if cat is None:
        raise BuildError(path, f"permission reference `{ref}`{via} names no catalogue")
    if ident == "default" and cat["default"] is not None:
        return cat, cat["default"], None
    if ident in cat["groups"]:
        return cat, cat["groups"][ident], None
    if ident in cat["entries"]:
        return cat, None, cat["entries"][ident]
    raise BuildError(path, f"permission reference `{ref}`{via} names no entry or group")


def walk(catalogues, ref, path, chain, on_entry):
    """Calls on_entry(catalogue, entry) for every entry `ref` stands for, in
    member order; `chain` holds the groups being expanded, for cycles."""
    via = f" (in group `{chain[-1]}`)" if chain else ""
    if ref in chain:
        cycle = " -> ".join(chain[chain.index(ref):] + [ref])
        raise BuildError(path, f"permission reference `{ref}` closes a cycle of groups: {cycle}")
    cat, group, entry = lookup(catalogues, path, ref, via)
    if entry is not None:
        on_entry(cat, entry)
        return
    for member in group["members"]:
        full = member if ":" in member else f"{cat['name']}:{member}"
        walk(catalogues, full, cat["path"], chain + [ref], on_entry)


def resolve(catalogues, grants):
    """Returns (allow, deny, command_scopes, family_scopes): rule lists by
    command key in grant order, and the scopes of the entries reached."""
    allow, deny = {}, {}
    command_scopes, family_scopes = {}, {}
    next_scope_id = 1

    for grant in grants:
        path = grant["path"]
        reached = []  # (catalogue, entry), first reach first
        seen = set()

        def reach(cat, entry):
            key = (cat["name"], entry["identifier"])
            if key not in seen:
                seen.add(key)
                reached.append((cat, entry))

        for ref in grant["permissions"]:
            walk(catalogues, ref, path, [], reach)

        for cat, entry in reached:
            has_scope = entry["scope_allow"] is not None or entry["scope_deny"] is not None
            scope_id = None
            if has_scope and not entry["allow"] and not entry["deny"]:
                fs = family_scopes.setdefault(family_key(cat["name"]), ([], []))
                fs[0].extend(entry["scope_allow"] or [])
                fs[1].extend(entry["scope_deny"] or [])
            elif has_scope:
                scope_id = next_scope_id
                next_scope_id += 1
                command_scopes[scope_id] = (entry["scope_allow"] or [], entry["scope_deny"] or [])
            rules = []
            if grant["local"]:
                rules.append({"scope_id": scope_id, "windows": grant["windows"],
                              "webviews": grant["webviews"], "remote": None})
            for url in grant["remote"]:
                rules.append({"scope_id": scope_id, "windows": grant["windows"],
                              "webviews": grant["webviews"], "remote": url})
            for command in entry["allow"]:
                allow.setdefault(command_key(cat["name"], command), []).extend(rules)
            for command in entry["deny"]:
                deny.setdefault(command_key(cat["name"], command), []).extend(rules)
    return allow, deny, command_scopes, family_scopes


# --------------------------------------------------------------------------
# Writing.

def cpp_string(text):
    out = ['"']
    for b in text.encode("utf-8"):
        ch = chr(b)
        if ch in '"\\':
            out.append("\\" + ch)
        elif 0x20 <= b < 0x7F:
            out.append(ch)
        else:
            out.append("\\%03o" % b)
    out.append('"')
    return "".join(out)


def cpp_strings(texts):
    return "{" + ", ".join(cpp_string(t) for t in texts) + "}"


def cpp_scope_values(values):
    if values is None:
        return "std::nullopt"
    items = ", ".join(f"ScopeValue::parse({cpp_string(json.dumps(v, ensure_ascii=False, sort_keys=True))})"
                      for v in values)
    return f"std::vector<ScopeValue>{{{items}}}"


def cpp_optional_string(text):
    return "std::nullopt" if text is None else cpp_string(text)


def cpp_group(group):
    return (f"PermissionGroup{{{cpp_string(group['identifier'])}, {cpp_string(group['description'])}, "
            f"{cpp_strings(group['members'])}}}")


def cpp_rule(rule):
    scope = "std::nullopt" if rule["scope_id"] is None else f"uint64_t{{{rule['scope_id']}}}"
    remote = "std::nullopt"
    if rule["remote"] is not None:
        terms = []
        for i, piece in enumerate(rule["remote"].split(BASE_URL_PLACEHOLDER)):
            if i:
                terms.append("base_url")
            if piece:
                terms.append(f"std::string({cpp_string(piece)})")
        remote = " + ".join(terms)
    return (f"RuleSource{{{scope}, {cpp_strings(rule['windows'])}, {cpp_strings(rule['webviews'])}, "
            f"{remote}}}")


def write_rule_map(lines, name, rule_map, rule_names):
    lines.append(f"  source.{name} = {{")
    for key in sorted(rule_map, key=lambda k: k.encode("utf-8")):
        refs = ", ".join(rule_names[json.dumps(r, sort_keys=True)] for r in rule_map[key])
        lines.append(f"      {{{cpp_string(key)}, {{{refs}}}}},")
    lines.append("  };")


def generate(catalogues, allow, deny, command_scopes, family_scopes, base_url, sources):
    lines = [
        "// Generated by tools/gen_access_table.py; edit the files under permissions/ instead.",
        "// Sources: " + ", ".join(sources),
        "",
        '#include "access/generated_table.h"',
        "",
        "#include <cstdint>",
        "#include <optional>",
        "#include <string>",
        "#include <vector>",
        "",
        '#include "access/table.h"',
        "",
        "namespace tavorin::access {",
        "",
        f"std::string_view builtin_base_url() {{ return {cpp_string(base_url)}; }}",
        "",
        "namespace {",
        "",
        "// One function a catalogue, so that no function outgrows the compiler's debug-info tracking.",
    ]
    names = sorted(catalogues, key=lambda k: k.encode("utf-8"))
    for index, name in enumerate(names):
        cat = catalogues[name]
        lines.append(f"// {name}")
        lines.append(f"void add_catalogue_{index}(TableSource& source) {{")
        lines.append(f"  FamilyCatalogue& c = source.catalogue[{cpp_string(name)}];")
        lines.append(f"  c.name = {cpp_string(name)};")
        if cat["default"] is not None:
            lines.append(f"  c.default_group = {cpp_group(cat['default'])};")
        for ident in sorted(cat["groups"], key=lambda k: k.encode("utf-8")):
            lines.append(f"  c.groups.emplace({cpp_string(ident)}, {cpp_group(cat['groups'][ident])});")
        if cat["scope_schema"] is not None:
            lines.append(f"  c.scope_schema = ScopeValue::parse({cpp_string(json.dumps(cat['scope_schema']))});")
        for ident in sorted(cat["entries"], key=lambda k: k.encode("utf-8")):
            e = cat["entries"][ident]
            version = "std::nullopt" if e["version"] is None else f"uint32_t{{{e['version']}}}"
            platforms = "std::nullopt" if e["platforms"] is None else f"std::vector<std::string>{cpp_strings(e['platforms'])}"
            lines.append(
                f"  c.entries.emplace({cpp_string(ident)}, PermissionEntry{{{cpp_string(ident)}, "
                f"{cpp_optional_string(e['description'])}, {cpp_strings(e['allow'])}, {cpp_strings(e['deny'])}, "
                f"{cpp_scope_values(e['scope_allow'])}, {cpp_scope_values(e['scope_deny'])}, {platforms}, {version}}});")
        lines.append("}")
        lines.append("")
    uses_base = any(r["remote"] and BASE_URL_PLACEHOLDER in r["remote"]
                    for m in (allow, deny) for rules in m.values() for r in rules)
    lines.append("void add_rules(TableSource& source, const std::string& base_url) {")
    if not uses_base:
        lines.append("  (void)base_url;  // no remote pattern names it")

    # Every distinct rule once, shared by the keys that carry it.
    rule_names = {}
    for rule_map in (allow, deny):
        for key in sorted(rule_map):
            for rule in rule_map[key]:
                tag = json.dumps(rule, sort_keys=True)
                if tag not in rule_names:
                    rule_names[tag] = f"r{len(rule_names)}"
                    lines.append(f"  const RuleSource {rule_names[tag]} = {cpp_rule(rule)};")
    write_rule_map(lines, "allow", allow, rule_names)
    write_rule_map(lines, "deny", deny, rule_names)
    for scope_id in sorted(command_scopes):
        a, d = command_scopes[scope_id]
        lines.append(f"  source.command_scopes[{scope_id}] = ScopeValues{{{cpp_scope_values(a)}, {cpp_scope_values(d)}}};")
    for fam in sorted(family_scopes, key=lambda k: k.encode("utf-8")):
        a, d = family_scopes[fam]
        lines.append(f"  source.family_scopes[{cpp_string(fam)}] = ScopeValues{{{cpp_scope_values(a)}, {cpp_scope_values(d)}}};")
    lines.append(f"  source.application_permissions = {'true' if APP_CATALOGUE in catalogues else 'false'};")
    lines += [
        "}",
        "",
        "}  // namespace",
        "",
        "Result<std::shared_ptr<AccessTable>> build_access_table(std::string_view base_url) {",
        "  TableSource source;",
    ]
    lines += [f"  add_catalogue_{i}(source);" for i in range(len(names))]
    lines += [
        "  add_rules(source, std::string(base_url));",
        "  return build_table(std::move(source));",
        "}",
        "",
        "}  // namespace tavorin::access",
        "",
    ]
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--permissions", required=True, help="folder with catalogues/ and grants/")
    ap.add_argument("--base-url", required=True,
                    help="the configured base URL: the patterns are checked with it in place of "
                         "${BASE_URL}, and builtin_base_url() returns it")
    ap.add_argument("--output", help="the C++ file to write; omitted: check only")
    args = ap.parse_args()
    try:
        catalogues = {}
        cat_files = json_files(os.path.join(args.permissions, "catalogues"))
        grant_files = json_files(os.path.join(args.permissions, "grants"))
        if not cat_files:
            raise BuildError(os.path.join(args.permissions, "catalogues"), "holds no catalogue")
        for path in cat_files:
            cat = read_catalogue(path)
            if cat["name"] in catalogues:
                raise BuildError(path, f"catalogue `{cat['name']}` is also declared in "
                                       f"{catalogues[cat['name']]['path']}")
            catalogues[cat["name"]] = cat
        # Every group is walked, reached by a grant or not, so a dangling
        # member or a cycle fails the build wherever it sits.
        for cat in catalogues.values():
            for ident in (["default"] if cat["default"] else []) + sorted(cat["groups"]):
                walk(catalogues, f"{cat['name']}:{ident}", cat["path"], [], lambda c, e: None)
        grants = [read_grant(path, args.base_url) for path in grant_files]
        allow, deny, command_scopes, family_scopes = resolve(catalogues, grants)
        text = generate(catalogues, allow, deny, command_scopes, family_scopes, args.base_url,
                        [os.path.relpath(p, os.path.dirname(os.path.abspath(args.permissions)))
                         for p in cat_files + grant_files])
    except BuildError as e:
        print(f"gen_access_table.py: error: {e}", file=sys.stderr)
        return 1
    if args.output:
        os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
        with open(args.output, "w", encoding="utf-8") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
