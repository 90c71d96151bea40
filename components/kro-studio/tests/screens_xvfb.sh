#!/usr/bin/env bash
# kro-studio's front-end screens mode on a virtual X display over the demo data, at
# its StartScreen: the screen is captured once the front end had time
# to start and play, then a termination request closes the window with
# status 0. Skips (77) without Xvfb unless CI is set.
set -euo pipefail
STUDIO=$1 XSHOT=$2 DEMODATA=$3 OUT=$4
if ! command -v xvfb-run > /dev/null; then
  [[ -n "${CI:-}" ]] && { echo "xvfb-run is missing"; exit 1; }
  exit 77
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$DEMODATA" "$WORK/data" > /dev/null
export KRO_LIBRARY="$WORK/lib"
unset KRO_PROFILE KRO_DATA
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
xvfb-run -a -s "-screen 0 1600x960x24" bash -c '
  "$0" --data "$1/data" --screen StartScreen 2> "$1/err" &
  pid=$!
  sleep ${SCREENS_WAIT:-10}
  "$2" "$3"
  kill -TERM $pid
  status=0; wait $pid || status=$?
  cat "$1/err"
  exit $status' "$STUDIO" "$WORK" "$XSHOT" "$OUT"
grep -q . "$OUT"
