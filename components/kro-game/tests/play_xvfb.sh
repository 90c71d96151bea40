#!/usr/bin/env bash
# kro-game play on a virtual X display: a timed match in the window, one
# frame saved by a synthetic F12 press, the title printed at the deadline
# and exit status 0; on SDL's dummy audio output the match sounds of the
# demo stadium are logged. Skips (77) without Xvfb unless CI is set.
set -euo pipefail
GAME=$1 XKEY=$2 DEMODATA=$3 OUT=$4
if ! command -v xvfb-run > /dev/null; then
  [[ -n "${CI:-}" ]] && { echo "xvfb-run is missing"; exit 1; }
  exit 77
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$DEMODATA" "$WORK/data" > /dev/null
export KRO_LIBRARY="$WORK/lib" KRO_SETTINGS="$WORK/settings.ron" KRO_SAVE_DIR="$WORK/saves"
unset KRO_PROFILE KRO_DATA
export SDL_AUDIODRIVER=dummy KRO_AUDIO_LOG=1
# Mesa's CPU device keeps allocations until it is unloaded at exit, which the
# leak checker of a sanitized build would count.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
cd "$WORK"
xvfb-run -a -s "-screen 0 1280x720x24" bash -c '
  "$0" --data "$1/data" play --time 30 --size 640x360 2> "$1/err" &
  pid=$!
  for _ in $(seq 1 300); do grep -q "adapter:" "$1/err" 2> /dev/null && break; sleep 0.1; done
  sleep 3
  for _ in $(seq 1 20); do
    "$2" F12 || true
    for _ in $(seq 1 20); do grep -q "^saved match.png" "$1/err" && break 2; sleep 0.1; done
  done
  status=0; wait $pid || status=$?
  cat "$1/err"
  exit $status' "$GAME" "$WORK" "$XKEY"
grep -q "^England against France at england$" err
grep -q "^saved match.png$" err
grep -q "^sound CrowdLow 18 (Audio/Stadium/england/crowd.map)$" err
tail -n 1 err | grep -q "^Skyvault Dazar Aro: England [0-9]* - [0-9]* France"
cp match.png "$OUT"
