#!/usr/bin/env bash
# What WebKitWebDriver starts in place of the program: the real norvala test build with the
# session's own HOME and XDG folders, so no lock or data of another session is seen.
# NORVALA_E2E_HOME and NORVALA_E2E_PROGRAM come from the test that started the driver.
set -uo pipefail
home=${NORVALA_E2E_HOME:?}
mkdir -p "$home/run" "$home/data" "$home/config" "$home/cache"
chmod 700 "$home/run"
export HOME=$home XDG_RUNTIME_DIR=$home/run XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
  XDG_CACHE_HOME=$home/cache

"${NORVALA_E2E_PROGRAM:?}" "$@" >>"$home/stdout.log" 2>>"$home/stderr.log" &
child=$!
echo "$child" >"$home/pid"
trap 'kill -TERM "$child" 2>/dev/null' TERM INT HUP
wait "$child"
status=$?
# A trapped signal ends the first wait early; wait again for the program's own status.
while kill -0 "$child" 2>/dev/null; do wait "$child"; status=$?; done
echo "$status" >"$home/exit-code"
exit "$status"
