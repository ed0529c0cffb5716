#!/usr/bin/env bash
# The end-to-end suite: the real program under a virtual X server, a session bus and openbox.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
[ -d node_modules ] || npm ci --no-audit --no-fund
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
  dbus-run-session -- bash -c 'openbox >/dev/null 2>&1 & node --test --test-concurrency=1 "$@"; status=$?; kill %1 2>/dev/null; exit $status' \
  run "${@:-tests/}"
