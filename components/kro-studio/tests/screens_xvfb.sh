#!/usr/bin/env bash
# kro-studio's front-end screens mode on a virtual X display over the demo data, at
# its StartScreen: the screen is captured again and again until the front
# end has started and drawn it (within a bounded time, however slow the
# build), then a termination request closes the window with status 0. Exact is on: the canvas shows the game's own drawing, the 3D
# view's blue clear colour behind the menu, the title's puppet right of the
# items, the first item gold; the menu strip holds the "Screens" menu.
# Skips (77) without Xvfb unless CI is set.
set -euo pipefail
STUDIO=$1 XSHOT=$2 XREGION=$3 DEMODATA=$4 OUT=$5
. "$(dirname "$0")/../../../scripts/xvfb-lib.sh"
. "$(dirname "$0")/xvfb_regions.sh"
xvfb_begin
"$DEMODATA" "$WORK/data" > /dev/null
export KRO_LIBRARY="$WORK/lib"
unset KRO_PROFILE KRO_DATA
xvfb_start 1600x960x24
# A capture counts once the game's drawing shows the clear colour, the puppet and the gold first item.
screen_shown() {
  "$XSHOT" "$1" > /dev/null &&
    region_holds 360 560 80 200 'drawn == 0 && blue > red + 50 && blue > 150' &&
    region_holds 920 440 190 210 'drawn > 4000' &&
    region_holds 700 480 180 30 'drawn == 0 && red > 150 && blue < 100' &&
    region_holds 640 320 300 50 'drawn > 3000'
}
XVFB_SHOT_WAIT=${XVFB_SHOT_WAIT:-180} xvfb_shoot "" 0 screen_shown "$OUT" "$STUDIO" --data "$WORK/data" --screen StartScreen
region_is "the 3D view's clear colour" 360 560 80 200 'drawn == 0 && blue > red + 50 && blue > 150'
region_is "the puppet" 920 440 190 210 'drawn > 4000'
region_is "the first item" 700 480 180 30 'drawn == 0 && red > 150 && blue < 100'
region_is "the title" 640 320 300 50 'drawn > 3000'
region_is "the menu strip" 10 45 120 30 'drawn > 50'
