#!/usr/bin/env bash
# kro-game play on a virtual X display: a timed match in the window, one
# frame saved by a synthetic F12 press, the title printed at the deadline
# and exit status 0, also when the frame cannot be saved; on SDL's dummy
# audio output the match sounds of the demo stadium are logged. The saved
# frame shows the HUD's two score boxes (cream frames round dark digit cells,
# each beside a gold token) over the sky. No line says a sound file of the
# demo data is not found. Skips (77) without Xvfb unless CI is set.
set -euo pipefail
GAME=$1 XKEY=$2 DEMODATA=$3 OUT=$4 XREGION=$5
. "$(dirname "$0")/../../../scripts/xvfb-lib.sh"
xvfb_begin
"$DEMODATA" "$WORK/data" > /dev/null
export KRO_LIBRARY="$WORK/lib" KRO_SETTINGS="$WORK/settings.ron" KRO_SAVE_DIR="$WORK/saves"
unset KRO_PROFILE KRO_DATA
export SDL_AUDIODRIVER=dummy KRO_AUDIO_LOG=1
cd "$WORK"
xvfb_start 1280x720x24
"$GAME" --data "$WORK/data" play --time 30 --size 640x360 2> err &
pid=$!
xvfb_wait_line "adapter:" err 30 || true
sleep 3
for _ in $(seq 1 20); do
  "$XKEY" F12 || true
  xvfb_wait_line "^saved match.png" err 2 && break
done
status=0; wait $pid || status=$?
cat err
[[ $status == 0 ]] || exit $status
grep -q "^England against France at england$" err
# The demo data holds every file the window's match reads: the england
# stadium's models, the mixing levels and the score.
if grep -n "not found" err; then
  echo "the window play of the demo data misses files"
  exit 1
fi
grep -q "^saved match.png$" err
grep -q "^sound CrowdLow 18 (Audio/Stadium/england/crowd.map)$" err
tail -n 1 err | grep -q "^Skyvault Dazar Aro: England [0-9]* - [0-9]* France"
cp match.png "$OUT"
ok=0
shows() { xvfb_expect_colour "$1" "$XREGION" match.png "${@:2}" || ok=1; }
shows "the sky above the HUD" 300 20 60 160 100 190 140 230
shows "the left score box's frame" 132 46 200 255 190 255 110 200
shows "the left score box's first cell" 138 46 0 80 0 80 0 90
shows "the left score box's gold token" 222 46 200 255 170 255 40 140
shows "the right score box's gold token" 412 46 200 255 170 255 40 140
shows "the right score box's frame" 430 46 200 255 190 255 110 200
shows "the right score box's first cell" 436 46 0 80 0 80 0 90

# A frame that cannot be saved (match.png is a folder now) is one line, and
# the match goes on to its deadline.
rm -f match.png
mkdir match.png
"$GAME" --data "$WORK/data" play --time 20 --size 320x180 2> err2 &
pid=$!
xvfb_wait_line "adapter:" err2 30 || true
sleep 3
for _ in $(seq 1 20); do
  "$XKEY" F12 || true
  xvfb_wait_line "^screenshot: " err2 2 && break
done
status=0; wait $pid || status=$?
cat err2
[[ $status == 0 ]] || exit $status
grep -q "^screenshot: .*match.png" err2
tail -n 1 err2 | grep -q "^Skyvault Dazar Aro: England [0-9]* - [0-9]* France"
exit $ok
