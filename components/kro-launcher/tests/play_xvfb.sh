#!/usr/bin/env bash
# kro-launcher's Play page on a virtual X display: the demo data imported
# into a library with one played match, an install root whose art lacks the
# banner's image (so the drawn banner shows), the screen captured after a
# few seconds, then a termination request. Skips (77) without Xvfb unless
# CI is set. Arguments: kro-launcher, xshot, kro-demodata, the build folder
# (fonts and art), the PNG to write.
set -euo pipefail
LAUNCHER=$1 XSHOT=$2 DEMODATA=$3 BUILD=$4 OUT=$5
if ! command -v xvfb-run > /dev/null; then
  [[ -n "${CI:-}" ]] && { echo "xvfb-run is missing"; exit 1; }
  exit 77
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$DEMODATA" "$WORK/data" > /dev/null
mkdir -p "$WORK/lib" "$WORK/root/crates/kro-launcher" "$WORK/saves"
KRO_LIBRARY=$WORK/lib "$LAUNCHER" import "$WORK/data/KRO.exe" "$WORK/data" > /dev/null
printf '%s\n' '(when:"2025-03-14 18-05-33",stadium:"svault",teams:("aus","france"),score:(3,1),kind:"morvd",rules:[])' \
  > "$WORK/lib/matches.ron"
ln -s "$(cd "$BUILD" && pwd)/remastered" "$WORK/root/remastered"
cp -r "$BUILD/crates/kro-launcher/art" "$WORK/root/crates/kro-launcher/art"
rm -f "$WORK/root/crates/kro-launcher/art/hero.png"
export KRO_LIBRARY="$WORK/lib" KRO_SAVE_DIR="$WORK/saves" KRO_RELEASES_URL="http://127.0.0.1:9/none"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
cd "$WORK/root"
xvfb-run -a -s "-screen 0 1360x860x24" bash -c '
  "$0" 2> "$1/err" &
  pid=$!
  sleep 4
  "$2" "$3"
  kill -TERM $pid
  status=0; wait $pid || status=$?
  cat "$1/err"
  exit $status' "$LAUNCHER" "$WORK" "$XSHOT" "$OUT"
grep -q . "$OUT"
