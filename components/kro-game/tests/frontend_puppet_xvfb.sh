#!/usr/bin/env bash
# kro-game frontend on a virtual X display: the demo title's puppet, drawn
# right of the menu items in a 640 x 480 window, is captured until a
# capture shows it moved. Its area shows the puppet both times, in another pose of its
# looping clip the second time; left of the items nothing is drawn and the
# first item shows unchanged. A termination request then closes the window
# with status 0. Skips (77) without Xvfb unless CI is set.
set -euo pipefail
GAME=$1 XSHOT=$2 XREGION=$3 DEMODATA=$4 OUT=$5
. "$(dirname "$0")/../../../scripts/xvfb-lib.sh"
xvfb_begin
"$DEMODATA" "$WORK/data" > /dev/null
export KRO_LIBRARY="$WORK/lib" KRO_SETTINGS="$WORK/settings.ron" KRO_NO_SAVE=
unset KRO_PROFILE KRO_DATA
export SDL_AUDIODRIVER=dummy
xvfb_start 640x480x24

# The first capture is kept once it shows the puppet; later captures, 0.4 s
# apart, are taken until one shows it in another pose (a loaded machine may
# draw few frames in 0.4 s).
shoot_twice() {
  local first second changed
  if [[ ! -s $WORK/first.png ]] || ! read -r _ _ _ _ _ first _ < <("$XREGION" "$WORK/first.png" "$WORK/first.png" 435 140 200 230) ||
    ((first <= 4000)); then
    rm -f "$WORK/first.png"
    "$XSHOT" "$WORK/first.png" || return 1
    return 1
  fi
  sleep 0.4
  "$XSHOT" "$1" || return 1
  read -r _ _ _ _ _ first second _ changed < <("$XREGION" "$WORK/first.png" "$1" 435 140 200 230) || return 1
  ((second > 4000 && changed > 300))
}
XVFB_SHOT_WAIT=${XVFB_SHOT_WAIT:-60} xvfb_shoot "^entered Title" 2 shoot_twice "$OUT" "$GAME" --data "$WORK/data" frontend boot --size 640x480 --time 60
grep -q "^entered Title$" "$WORK/err"
if grep -q "^puppet clips\|^front-end model" "$WORK/err"; then echo "the puppet did not load"; exit 1; fi

# XREGION prints "corner R G B drawn A B changed C" for a rectangle of the
# two captures (X Y W H in pixels of the window, which the 512-unit screen
# fills: 1.25 pixels a unit across, 0.9375 down).
region() { "$XREGION" "$WORK/first.png" "$OUT" "$@"; }
# The puppet: x 355 to 500, y 165 to 380 of the screen, on the 3D view's
# clear colour.
read -r _ _ _ _ _ first second _ changed < <(region 435 140 200 230)
echo "the puppet's area: $first and $second pixels drawn, $changed changed"
((first > 4000 && second > 4000)) || { echo "the puppet is not drawn"; exit 1; }
((changed > 300)) || { echo "the puppet does not move"; exit 1; }
# Left of the items, below the banner: the clear colour only.
read -r _ _ _ _ _ first second _ changed < <(region 20 120 180 340)
((first == 0 && second == 0)) || { echo "drawn left of the items: $first, $second pixels"; exit 1; }
# The first item (x 176 to 336, y 200 to 240): gold, the same both times.
read -r _ red green blue _ first second _ changed < <(region 225 192 190 28)
((red > 150 && blue < 100 && first == 0 && changed == 0)) ||
  { echo "the first item: $red $green $blue, $first drawn, $changed changed"; exit 1; }
