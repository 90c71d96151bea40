#!/usr/bin/env bash
# The style gallery in a borderless window on a virtual X display: the
# screen is captured after a few seconds and a termination request closes
# the window with status 0. Skips (77) without Xvfb unless CI is set.
set -euo pipefail
DEMO=$1 ROOT=$2 XSHOT=$3 OUT=$4
if ! command -v xvfb-run > /dev/null; then
  [[ -n "${CI:-}" ]] && { echo "xvfb-run is missing"; exit 1; }
  exit 77
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  "$0" window --root "$1" 2> "$2/err" &
  pid=$!
  sleep 4
  "$3" "$4"
  kill -TERM $pid
  status=0; wait $pid || status=$?
  cat "$2/err"
  exit $status' "$DEMO" "$ROOT" "$WORK" "$XSHOT" "$OUT"
grep -q . "$OUT"
