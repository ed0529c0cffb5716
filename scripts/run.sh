#!/usr/bin/env bash
# Installs what is missing, builds what changed and starts the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/lib.sh
install_packages_then_run_as_user "$root/scripts/run.sh" "$@"
install_pages_if_lockfile_changed
build_pages_if_sources_changed
# Once configured, the build folder re-runs CMake by itself when a CMake file changes.
[ -f build/app/build.ninja ] || configure_program build/app -DNORVALA_TESTS=OFF
cmake --build build/app -j "$(nproc)"
exec build/app/src/shell/norvala "$@"
