#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./scripts/install-deps.sh
(cd web && npm ci --no-audit --no-fund && npm run build)
cmake -S . -B build/app -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVALA_TESTS=OFF
cmake --build build/app -j "$(nproc)"
exec build/app/src/shell/norvala "$@"
