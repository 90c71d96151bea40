#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: once in the
# normal build and once under AddressSanitizer + UndefinedBehaviorSanitizer;
# then the simulation's tests with clang and one match's trace compared
# across the builds. Each phase prints its time.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=${JOBS:-$(nproc)}
# A fresh clone elsewhere still finds its objects in the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}

T0=$SECONDS
PHASE_START=$SECONDS
PHASE=
phase() {
  if [[ -n $PHASE ]]; then printf '== %s: %d s\n' "$PHASE" $((SECONDS - PHASE_START)); fi
  PHASE=$1
  PHASE_START=$SECONDS
  [[ -n $PHASE ]] && echo "== $PHASE"
  return 0
}

# The targets the tests of a configured build run: every program of the
# build folder named in a test's command line, each GoogleTest program whose
# tests are found only once it is built (its stand-in test X_NOT_BUILT),
# plus the extra names given.
test_targets() {
  local dir=$1; shift
  ctest --test-dir "$dir" --show-only=json-v1 |
    python3 -c '
import json, os, sys
build = os.path.realpath(sys.argv[1])
names = set(sys.argv[2:])
for test in json.load(sys.stdin)["tests"]:
    if test["name"].endswith("_NOT_BUILT"):
        names.add(test["name"][: -len("_NOT_BUILT")])
    for word in test.get("command") or []:
        if word.startswith(build + os.sep):
            names.add(os.path.basename(word))
print("\n".join(sorted(names)))' "$dir" "$@"
}

# Of the names, those the build knows as targets (an output file a test
# writes, such as a captured picture, is none).
known_targets() {
  local dir=$1 all
  all=$(ninja -C "$dir" -t targets all | sed 's/:.*//')
  grep -Fxf <(printf '%s\n' "$all") || true
}

phase "install dependencies"
bash scripts/install-deps.sh

phase "build (RelWithDebInfo)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$JOBS"
phase "test (RelWithDebInfo)"
ctest --test-dir build -j "$JOBS" --output-on-failure --timeout 600

builds=(build build-clang)
if [[ "${KRO_SKIP_SANITIZE:-0}" != "1" ]]; then
  # Only what its tests and the trace run: no benchmarks, no tool no test
  # uses.
  phase "build (AddressSanitizer + UndefinedBehaviorSanitizer)"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKRO_SANITIZE=ON -DKRO_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS=-O1
  mapfile -t asan_targets < <(test_targets build-asan kro-simrun | known_targets build-asan)
  echo "${#asan_targets[@]} targets: ${asan_targets[*]}"
  cmake --build build-asan -j "$JOBS" --target "${asan_targets[@]}"
  phase "test (AddressSanitizer + UndefinedBehaviorSanitizer)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan -j "$JOBS" --output-on-failure --timeout 600
  builds+=(build-asan)
fi

# The simulation must give the same bits on every compiler and build type:
# its tests again with clang (unoptimised), then one match's trace of state
# hashes from each build, compared byte for byte.
phase "simulation tests (clang++-16, Debug)"
CC=clang-16 CXX=clang++-16 cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKRO_BUILD_BENCH=OFF
cmake --build build-clang -j "$JOBS" --target kro_sim_tests kro-simrun
ctest --test-dir build-clang -j "$JOBS" -L '^sim$' --output-on-failure --timeout 600

phase "one match traced by every build"
TRACES=$(mktemp -d)
trap 'rm -rf "$TRACES"' EXIT
build/tools/kro-demodata/kro-demodata "$TRACES/data" > /dev/null
for b in "${builds[@]}"; do
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$b/tools/kro-simrun/kro-simrun" --data "$TRACES/data" --ticks 30000 > "$TRACES/$b.trace"
done
for b in "${builds[@]:1}"; do
  cmp "$TRACES/build.trace" "$TRACES/$b.trace"
done
echo "traces identical: ${builds[*]} ($(grep -c '^[0-9]' "$TRACES/build.trace") ticks)"
phase ""
printf '== all: %d s\n' $((SECONDS - T0))
