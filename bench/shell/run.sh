#!/usr/bin/env bash
# Runs the desktop program's benchmark under a virtual X server; needs the release test build and
# the end-to-end packages (tests/e2e: npm ci).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
  dbus-run-session -- bash -c 'openbox >/dev/null 2>&1 & node "$1"; status=$?; kill %1 2>/dev/null; exit $status' \
  run "$here/bridge_and_memory.mjs"
