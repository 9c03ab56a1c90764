#!/usr/bin/env python3
"""Writes a file's bytes as a C++ std::string_view constant (raw bytes kept)."""
import sys

src, symbol, out = sys.argv[1:4]
data = open(src, "rb").read()
body = ",".join(str(b) for b in data)
ns, _, name = symbol.rpartition("::")
with open(out, "w") as f:
    f.write("#include <string_view>\n")
    if ns:
        f.write(f"namespace {ns} {{\n")
    # unsigned char holds every byte value; the view reads them as chars.
    f.write(f"static const unsigned char {name}_data[] = {{{body}{',' if body else ''}0}};\n")
    f.write(f"extern const std::string_view {name};\n")
    f.write(f"const std::string_view {name}{{reinterpret_cast<const char*>({name}_data), {len(data)}}};\n")
    if ns:
        f.write("}\n")
