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

# The simulation must give the same bits on every compiler and build type:
# its tests again with clang (unoptimised), then one match's trace of state
# hashes from each build, compared byte for byte.
echo "== simulation tests (clang++-16, Debug)"
CC=clang-16 CXX=clang++-16 cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKRO_BUILD_BENCH=OFF
cmake --build build-clang -j "$JOBS" --target kro_sim_tests kro-simrun
ctest --test-dir build-clang -j "$JOBS" -L '^sim$' --output-on-failure --timeout 600

echo "== one match traced by every build"
TRACES=$(mktemp -d)
trap 'rm -rf "$TRACES"' EXIT
build/tools/kro-demodata/kro-demodata "$TRACES/data" > /dev/null
builds=(build build-clang)
[[ "${KRO_SKIP_SANITIZE:-0}" != "1" ]] && builds+=(build-asan)
for b in "${builds[@]}"; do
  "$b/tools/kro-simrun/kro-simrun" --data "$TRACES/data" --ticks 30000 > "$TRACES/$b.trace"
done
for b in "${builds[@]:1}"; do
  cmp "$TRACES/build.trace" "$TRACES/$b.trace"
done
echo "traces identical: ${builds[*]} ($(grep -c '^[0-9]' "$TRACES/build.trace") ticks)"
