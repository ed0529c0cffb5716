#!/usr/bin/env bash
# The end-to-end suite: the real program under a virtual X server, a session bus and openbox.
# Without arguments it runs every test, then the ones that touch sound, the first window and
# dialogs once more on a plain desktop (lib/plain_desktop.js): no sound server, no rendering
# variables from the harness, another window holding the focus.
# A test that hangs (a driver waiting for a program that never came) fails after 15 minutes
# instead of holding the whole run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
[ -d node_modules ] || npm ci --no-audit --no-fund
# The looks checks leave a picture of every screen in both themes here, for a reviewer to look at.
NORVALA_E2E_PICTURES=${NORVALA_E2E_PICTURES:-$(mktemp -d "${TMPDIR:-/tmp}/norvala-pictures-XXXXXX")}
export NORVALA_E2E_PICTURES
echo "screen pictures: $NORVALA_E2E_PICTURES"
trap 'echo "screen pictures: $NORVALA_E2E_PICTURES"' EXIT
run() {
  xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
    dbus-run-session -- bash -c 'openbox >/dev/null 2>&1 & node --test --test-concurrency=1 --test-timeout=900000 "$@"; status=$?; kill %1 2>/dev/null; exit $status' \
    run "$@"
}
if [ $# -gt 0 ]; then
  run "$@"
  exit
fi
run tests/
NORVALA_E2E_DESKTOP=plain run tests/startup.test.js tests/dialogs.test.js tests/plain_desktop.test.js
