#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite. Prints the time of each stage.
#
# Two C++ builds: the program's own configuration (the one run.sh builds, plus --automation) for
# what the end-to-end tests and benchmarks run, and the unit tests once, under ASan and UBSan. The
# unit tests are also compiled in the release configuration, whose optimiser warns about other
# things than a debug build's; running them a second time there would add little.
#
# The builds run one after another in the background while the pages are tested: the page tests
# spend most of their time waiting on a browser, and the compiler fills that time. What the
# end-to-end tests need is built first, then the ASan tree, and last what no suite runs (the
# benchmarks, the release unit tests). A build's output goes to a log under build/logs, printed
# whole when it fails.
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
build_program() {
  cmake --build build/release -j "$jobs" --target norvala norvala-headless fake_programs
}
configure_asan() {
  cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNORVALA_SANITIZE=ON -DNORVALA_BENCH=OFF
}
build_asan() { cmake --build build/asan -j "$jobs"; }
# The rest of the release tree: its unit tests and the benchmarks, which no suite runs.
build_release_rest() { cmake --build build/release -j "$jobs"; }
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

# The background builds, in the order the suites need them. Each one leaves a file named after it
# in build/logs when it ends: .ok, or .failed with its log beside it.
background_builds() {
  local name
  for name in build_program build_asan build_release_rest; do
    local start=$SECONDS
    if "$name" >"build/logs/$name.log" 2>&1; then
      echo "$((SECONDS - start))" >"build/logs/$name.ok"
    else
      touch "build/logs/$name.failed"
      return 1
    fi
  done
}

# Waits for one background build; on failure prints its log and stops the whole run.
await() {
  local name=$1 start=$SECONDS
  echo "==> waiting for $name"
  until [ -e "build/logs/$name.ok" ] || [ -e "build/logs/$name.failed" ]; do
    # The builds may have written the file and ended since the line above looked.
    if ! kill -0 "$builds" 2>/dev/null && [ ! -e "build/logs/$name.ok" ] && [ ! -e "build/logs/$name.failed" ]; then
      echo "==> the background builds ended before $name" >&2
      exit 1
    fi
    sleep 1
  done
  if [ -e "build/logs/$name.failed" ]; then
    cat "build/logs/$name.log"
    echo "==> $name failed" >&2
    exit 1
  fi
  echo "==> $name: $(cat "build/logs/$name.ok") s, of which waited $((SECONDS - start)) s"
}

stage "install packages" install_packages_then_run_as_user "$root/scripts/test.sh" "$@"
stage "install page packages" pages_install
stage "install end-to-end packages" e2e_install
stage "build pages" pages_build
stage "configure release" configure_release
stage "configure unit tests (ASan+UBSan)" configure_asan
rm -rf build/logs && mkdir -p build/logs
# In a process group of their own, so that a failed run stops the compilers too.
set -m
background_builds &
builds=$!
set +m
# The builds have usually ended by now; a kill that finds no one must not turn the run red.
trap 'kill -- "-$builds" 2>/dev/null || true' EXIT
echo "==> C++ builds started in the background (logs in build/logs)"
stage "page unit tests" pages_unit
stage "page screen tests (Chromium)" pages_screens
await build_program
stage "end-to-end tests (real program under Xvfb)" e2e_run
await build_asan
stage "unit tests (ASan+UBSan)" unit_asan
await build_release_rest
echo "==> all stages: $((SECONDS - total_start)) s"
