#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/lib.sh
install_packages_then_run_as_user "$root/scripts/run.sh" "$@"
(cd web && npm ci --no-audit --no-fund && npm run build)
configure_program build/app -DNORVALA_TESTS=OFF
cmake --build build/app -j "$(nproc)"
exec build/app/src/shell/norvala "$@"
