#!/usr/bin/env bash
# kro-launcher's profile, Review and Play pages on a virtual X display: the demo
# data imported into a library, a signed-in administrator against the shot
# program's own loopback store, each page drawn by the window's own frames
# and captured. Skips (77) without Xvfb unless CI is set. Arguments:
# kro-launcher, kro-demodata, the shot program, the build folder (fonts and
# art), the profile, Review and Play PNGs to write.
set -euo pipefail
LAUNCHER=$1 DEMODATA=$2 SHOT=$3 BUILD=$4 OUT_PROFILE=$5 OUT_REVIEW=$6 OUT_PLAY=$7
if ! command -v xvfb-run > /dev/null; then
  [[ -n "${CI:-}" ]] && { echo "xvfb-run is missing"; exit 1; }
  exit 77
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$DEMODATA" "$WORK/data" > /dev/null
mkdir -p "$WORK/lib" "$WORK/root/crates/kro-launcher" "$WORK/saves" "$WORK/config"
KRO_LIBRARY=$WORK/lib "$LAUNCHER" import "$WORK/data/KRO.exe" "$WORK/data" > /dev/null
ln -s "$(cd "$BUILD" && pwd)/remastered" "$WORK/root/remastered"
cp -r "$BUILD/crates/kro-launcher/art" "$WORK/root/crates/kro-launcher/art"

export KRO_LIBRARY="$WORK/lib" KRO_SAVE_DIR="$WORK/saves" KRO_SETTINGS="$WORK/config/settings.ron"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
xvfb-run -a -s "-screen 0 1360x1500x24" bash -c '
  "$0" "$1" profile "$2" && "$0" "$1" review "$3" && "$0" "$1" play "$4"' \
  "$SHOT" "$WORK/root" "$OUT_PROFILE" "$OUT_REVIEW" "$OUT_PLAY"
grep -q . "$OUT_PROFILE"
grep -q . "$OUT_REVIEW"
grep -q . "$OUT_PLAY"
