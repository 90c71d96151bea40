#!/usr/bin/env bash
# kro-game play on a virtual X display: a timed match in the window, one
# frame saved by a synthetic F12 press, the title printed at the deadline
# and exit status 0, also when the frame cannot be saved; on SDL's dummy
# audio output the match sounds of the demo stadium are logged. Skips (77) without Xvfb unless CI is set.
set -euo pipefail
GAME=$1 XKEY=$2 DEMODATA=$3 OUT=$4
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
grep -q "^saved match.png$" err
grep -q "^sound CrowdLow 18 (Audio/Stadium/england/crowd.map)$" err
tail -n 1 err | grep -q "^Skyvault Dazar Aro: England [0-9]* - [0-9]* France"
cp match.png "$OUT"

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
