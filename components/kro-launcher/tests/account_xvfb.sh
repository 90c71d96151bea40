#!/usr/bin/env bash
# kro-launcher's profile, Review and Play pages on a virtual X display: the demo
# data imported into a library, a signed-in administrator against the shot
# program's own loopback store, each page drawn by the window's own frames
# and captured. Skips (77) without Xvfb unless CI is set. Arguments:
# kro-launcher, kro-demodata, the shot program, the build folder (fonts and
# art), the profile, Review and Play PNGs to write.
# The last argument is the picture checker.
set -euo pipefail
LAUNCHER=$1 DEMODATA=$2 SHOT=$3 BUILD=$4 OUT_PROFILE=$5 OUT_REVIEW=$6 OUT_PLAY=$7 CHECK=$8
. "$(dirname "$0")/../../../scripts/xvfb-lib.sh"
xvfb_begin
"$DEMODATA" "$WORK/data" > /dev/null
mkdir -p "$WORK/lib" "$WORK/root/crates/kro-launcher" "$WORK/saves" "$WORK/config"
KRO_LIBRARY=$WORK/lib "$LAUNCHER" import "$WORK/data/KRO.exe" "$WORK/data" > /dev/null
ln -s "$(cd "$BUILD" && pwd)/remastered" "$WORK/root/remastered"
cp -r "$BUILD/crates/kro-launcher/art" "$WORK/root/crates/kro-launcher/art"

export KRO_LIBRARY="$WORK/lib" KRO_SAVE_DIR="$WORK/saves" KRO_SETTINGS="$WORK/config/settings.ron"
xvfb_start 1360x1500x24
"$SHOT" "$WORK/root" profile "$OUT_PROFILE"
"$SHOT" "$WORK/root" review "$OUT_REVIEW"
"$SHOT" "$WORK/root" play "$OUT_PLAY"
# The profile's pack has its amber " Gameplay " tag filled behind its text.
"$CHECK" count "$OUT_PROFILE" 180 900 280 940 232 187 92 8 300 100000
grep -q . "$OUT_REVIEW"
grep -q . "$OUT_PLAY"
