#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite. Prints the time of each stage.
#
# Two C++ builds: the program's own configuration (the one run.sh builds, plus --automation) for
# what the end-to-end tests and benchmarks run, and the unit tests once, under ASan and UBSan. The
# unit tests are also compiled in the release configuration, whose optimiser warns about other
# things than a debug build's; running them a second time there would add little.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/lib.sh
jobs=$(nproc)
total_start=$SECONDS

stage() {
  local name=$1; shift
  local start=$SECONDS
  echo "==> $name"
  "$@"
  echo "==> $name: $((SECONDS - start)) s"
}

configure_release() { configure_program build/release -DNORVALA_TEST_BUILD=ON; }
build_release() {
  cmake --build build/release -j "$jobs" --target norvala norvala-headless fake_programs benchmarks
}
configure_asan() {
  cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNORVALA_SANITIZE=ON -DNORVALA_BENCH=OFF
}
unit_asan() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/asan --output-on-failure -j "$jobs"
}
pages_install() { (cd web && npm ci --no-audit --no-fund); }
pages_unit() { (cd web && npm test); }
pages_build() { (cd web && npm run build); }
pages_screens() { (cd web && npm run e2e); }
e2e_install() { (cd tests/e2e && npm ci --no-audit --no-fund); }
e2e_run() { tests/e2e/run.sh; }

stage "install packages" install_packages_then_run_as_user "$root/scripts/test.sh" "$@"
stage "install page packages" pages_install
stage "page unit tests" pages_unit
stage "build pages" pages_build
stage "page screen tests (Chromium)" pages_screens
stage "configure release" configure_release
stage "build release (program, headless host, fakes, benchmarks)" build_release
stage "build unit tests (release, not run)" cmake --build build/release -j "$jobs"
stage "install end-to-end packages" e2e_install
stage "end-to-end tests (real program under Xvfb)" e2e_run
stage "configure unit tests (ASan+UBSan)" configure_asan
stage "build unit tests (ASan+UBSan)" cmake --build build/asan -j "$jobs"
stage "unit tests (ASan+UBSan)" unit_asan
echo "==> all stages: $((SECONDS - total_start)) s"
