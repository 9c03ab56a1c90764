#!/usr/bin/env python3
"""Runs the access-table generator on a faulty permission set and passes only
when it fails with a message holding the expected text.

    gen_expect_failure.py GENERATOR PERMISSIONS_DIR EXPECTED_TEXT
"""
import subprocess
import sys

generator, permissions, expected = sys.argv[1:4]
run = subprocess.run([sys.executable, generator, "--permissions", permissions,
                      "--base-url", "https://example.test/"],
                     capture_output=True, text=True)
if run.returncode == 0:
    sys.exit(f"the generator accepted {permissions}")
if expected not in run.stderr:
    sys.exit(f"expected {expected!r} in the generator's message, got {run.stderr!r}")
if run.stderr.count("\n") != 1:
    sys.exit(f"expected one line of error, got {run.stderr!r}")
