#!/usr/bin/env bash
# kro-launcher's Play page on a virtual X display: the demo data imported
# into a library with one played match, an install root whose art lacks the
# banner's image (so the drawn banner shows), the screen captured until it
# shows the Play button and the played match (at most XVFB_SHOT_WAIT s, 60),
# then a termination request. Skips (77) without Xvfb unless CI is set. Arguments:
# kro-launcher, xshot, kro-demodata, the build folder (fonts and art), the
# PNG to write, the picture checker.
set -euo pipefail
LAUNCHER=$1 XSHOT=$2 DEMODATA=$3 BUILD=$4 OUT=$5 CHECK=$6
. "$(dirname "$0")/../../../scripts/xvfb-lib.sh"
xvfb_begin
"$DEMODATA" "$WORK/data" > /dev/null
mkdir -p "$WORK/lib" "$WORK/root/crates/kro-launcher" "$WORK/saves"
KRO_LIBRARY=$WORK/lib "$LAUNCHER" import "$WORK/data/KRO.exe" "$WORK/data" > /dev/null
printf '%s\n' '(when:"2025-03-14 18-05-33",stadium:"svault",teams:("aus","france"),score:(3,1),kind:"morvd",rules:[])' \
  > "$WORK/lib/matches.ron"
ln -s "$(cd "$BUILD" && pwd)/remastered" "$WORK/root/remastered"
cp -r "$BUILD/crates/kro-launcher/art" "$WORK/root/crates/kro-launcher/art"
rm -f "$WORK/root/crates/kro-launcher/art/hero.png"
export KRO_LIBRARY="$WORK/lib" KRO_SAVE_DIR="$WORK/saves" KRO_RELEASES_URL="http://127.0.0.1:9/none"
cd "$WORK/root"
xvfb_start 1360x860x24
# The green Play button in the hero, and the played match's card with the
# French flag's red beside the score.
shows() {
  "$CHECK" count "$OUT" 100 610 500 670 47 125 58 30 8000 1000000 &&
    "$CHECK" count "$OUT" 850 570 930 650 237 41 57 40 500 100000
}
"$LAUNCHER" 2> "$WORK/err" &
pid=$!
shown=0
for _ in $(seq 1 $((${XVFB_SHOT_WAIT:-60} * 4))); do
  if "$XSHOT" "$OUT" > /dev/null 2>&1 && shows > /dev/null; then shown=1; break; fi
  kill -0 "$pid" 2> /dev/null || break
  sleep 0.25
done
kill -TERM "$pid" 2> /dev/null || true
exited=0
wait "$pid" || exited=$?
cat "$WORK/err"
# What the last capture showed, when it never showed both.
((shown)) || { shows || true; exit 1; }
exit "$exited"
