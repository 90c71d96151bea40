#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: once in the
# normal build (gcc) and once built by clang under AddressSanitizer +
# UndefinedBehaviorSanitizer; then one match's trace compared across the two
# builds. Each phase prints its time.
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

# configure_with DIR CC CXX OPTIONS...: the build folder configured for the
# compiler; one another compiler left starts afresh (CMake would drop the
# options given along with the change of compiler).
configure_with() {
  local dir=$1 cc=$2 cxx=$3
  shift 3
  if [[ -f $dir/CMakeCache.txt ]] && ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=\(.*/\)\{0,1\}$cxx" "$dir/CMakeCache.txt"; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" "$@"
}

# A full disk shows up as odd compiler failures; say how much there is.
echo "free disk here: $(df -h --output=avail . | tail -1 | tr -d ' ')"

phase "install dependencies"
bash scripts/install-deps.sh

phase "build (RelWithDebInfo)"
# Line tables and function names only: a full build with whole debug
# information takes several times the disk, which a small machine lacks.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
cmake --build build -j "$JOBS"
phase "test (RelWithDebInfo)"
ctest --test-dir build -j "$JOBS" --output-on-failure --timeout 600

# The simulation must give the same bits on every compiler and build type:
# the sanitized build is clang's, optimised less than the first, and one
# match's trace of state hashes from each build is compared byte for byte.
if [[ "${KRO_SKIP_SANITIZE:-0}" != "1" ]]; then
  # Only what its tests and the trace run: no benchmarks, no tool no test
  # uses. The libraries and programs at -O1, the test programs' own code at
  # -O0 (it compiles in a third of the time and runs little); line tables
  # are all the sanitizers' reports need.
  second=build-asan
  phase "build (clang++-16, AddressSanitizer + UndefinedBehaviorSanitizer)"
  configure_with build-asan clang-16 clang++-16 -DCMAKE_BUILD_TYPE=Debug -DKRO_SANITIZE=ON -DKRO_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS=-O1 -DCMAKE_CXX_FLAGS=-O1 \
    -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
    -DKRO_TEST_COMPILE_OPTIONS=-O0
  mapfile -t asan_targets < <(test_targets build-asan kro-simrun | known_targets build-asan)
  echo "${#asan_targets[@]} targets: ${asan_targets[*]}"
  cmake --build build-asan -j "$JOBS" --target "${asan_targets[@]}"
  # Every test, the simulation's (label sim) among them, but the hostile runs.
  phase "test (clang++-16, AddressSanitizer + UndefinedBehaviorSanitizer)"
  # The hostile-pack runs (label hostile) measure their limits against the
  # normal build's plain runs; they run there only.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan -j "$JOBS" --output-on-failure --timeout 600 -LE hostile
else
  # Without the sanitized build, the simulation's tests with clang
  # (unoptimised).
  second=build-clang
  phase "simulation tests (clang++-16, Debug)"
  configure_with build-clang clang-16 clang++-16 -DCMAKE_BUILD_TYPE=Debug -DKRO_BUILD_BENCH=OFF
  cmake --build build-clang -j "$JOBS" --target kro_sim_tests kro-simrun
  ctest --test-dir build-clang -j "$JOBS" -L '^sim$' --output-on-failure --timeout 600
fi

# The whole match (it ends before tick 30000), both builds at once.
phase "one match traced by both compilers"
TRACES=$(mktemp -d)
trap 'rm -rf "$TRACES"' EXIT
build/tools/kro-demodata/kro-demodata "$TRACES/data" > /dev/null
pids=()
for b in build "$second"; do
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$b/tools/kro-simrun/kro-simrun" --data "$TRACES/data" --ticks 30000 > "$TRACES/$b.trace" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done
cmp "$TRACES/build.trace" "$TRACES/$second.trace"
echo "traces identical: build $second ($(grep -c '^[0-9]' "$TRACES/build.trace") ticks)"
phase ""
printf '== all: %d s\n' $((SECONDS - T0))
