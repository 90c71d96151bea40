#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: once in the
# normal build and once under AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
JOBS=${JOBS:-$(nproc)}

run_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$JOBS"
  ctest --test-dir "$dir" -j "$JOBS" --output-on-failure --timeout 600
}

echo "== build and test (RelWithDebInfo)"
run_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo

if [[ "${KRO_SKIP_SANITIZE:-0}" != "1" ]]; then
  echo "== build and test (AddressSanitizer + UndefinedBehaviorSanitizer)"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run_build build-asan -DCMAKE_BUILD_TYPE=Debug -DKRO_SANITIZE=ON -DKRO_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS=-O1
fi
