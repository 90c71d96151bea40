#!/usr/bin/env bash
# kro-game view on a virtual X display: it draws the demo keeper for a few
# seconds, the screen is captured, and a termination request closes it with
# status 0. Skips (77) without Xvfb unless CI is set.
set -euo pipefail
GAME=$1 XSHOT=$2 DEMODATA=$3 OUT=$4
if ! command -v xvfb-run > /dev/null; then
  [[ -n "${CI:-}" ]] && { echo "xvfb-run is missing"; exit 1; }
  exit 77
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$DEMODATA" "$WORK/data" > /dev/null
export KRO_LIBRARY="$WORK/lib" KRO_SETTINGS="$WORK/settings.ron"
unset KRO_PROFILE KRO_DATA
# Mesa's CPU device keeps allocations until it is unloaded at exit, which the
# leak checker of a sanitized build would count.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
xvfb-run -a -s "-screen 0 1280x720x24" bash -c '
  "$0" --data "$1/data" view Data/Players/Keeper/Keeper.fpm --anim Data/Players/Keeper/Keeper_Rig.fas \
    2> "$1/err" &
  pid=$!
  for _ in $(seq 1 100); do grep -q "^clip 0" "$1/err" 2> /dev/null && break; sleep 0.1; done
  sleep 2
  "$2" "$3"
  kill -TERM $pid
  status=0; wait $pid || status=$?
  cat "$1/err"
  exit $status' "$GAME" "$WORK" "$XSHOT" "$OUT"
grep -q . "$OUT"
