#!/usr/bin/env bash
# Runs one check of the package for ctest, in page-api/. Without npm or the
# installed dev dependencies (`npm ci` in page-api/, which tools/test.sh
# runs) the check is skipped (status 77), not failed.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v npm >/dev/null 2>&1 || [ ! -x node_modules/.bin/tsc ]; then
  echo "page-api: skipped: run 'npm ci' in page-api/ first (tools/test.sh does)"
  exit 77
fi
exec "$@"
