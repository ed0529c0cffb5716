#!/usr/bin/env bash
# Runs a benchmark of the desktop program under a virtual X server: bridge_and_memory (default)
# or microphone_cpu. Needs the release test build and the end-to-end packages (tests/e2e: npm ci).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
benchmark=${1:-bridge_and_memory}
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
  dbus-run-session -- bash -c 'openbox >/dev/null 2>&1 & node "$1"; status=$?; kill %1 2>/dev/null; exit $status' \
  run "$here/$benchmark.mjs"
