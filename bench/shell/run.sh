#!/usr/bin/env bash
# Runs the desktop program's benchmarks under a virtual X server; needs the release test build and
# the end-to-end packages (tests/e2e: npm ci). Arguments name benchmarks (bridge_and_memory,
# microphone_cpu, shortcut_latency, …); none runs them all.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scripts=()
for name in "$@"; do scripts+=("$here/${name%.mjs}.mjs"); done
if [ "${#scripts[@]}" -eq 0 ]; then scripts=("$here"/*.mjs); fi
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
  dbus-run-session -- bash -c 'openbox >/dev/null 2>&1 & status=0; for script in "$@"; do node "$script" || status=$?; done; kill %1 2>/dev/null; exit $status' \
  run "${scripts[@]}"
