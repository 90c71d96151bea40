#!/usr/bin/env bash
# kro-studio on a virtual X display over the demo data: the screen is
# captured again and again until the scene shows (within a bounded time,
# however slow the build), then a termination request closes the window
# with status 0. The HUD mode shows the stock match scene: its top bar drawn
# on the canvas (a gold Glimlet among it), the canvas empty below it, the
# hierarchy listing the elements. Skips (77) without Xvfb unless CI is set.
set -euo pipefail
STUDIO=$1 XSHOT=$2 XREGION=$3 DEMODATA=$4 OUT=$5
. "$(dirname "$0")/../../../scripts/xvfb-lib.sh"
. "$(dirname "$0")/xvfb_regions.sh"
xvfb_begin
"$DEMODATA" "$WORK/data" > /dev/null
export KRO_LIBRARY="$WORK/lib"
unset KRO_PROFILE KRO_DATA
xvfb_start 1600x960x24
# A capture counts once the scene's bar, its first Glimlet and the hierarchy are drawn.
scene_shown() {
  "$XSHOT" "$1" > /dev/null &&
    region_holds 486 190 550 60 'drawn > 3000' &&
    region_holds 706 214 6 6 'red > 180 && green > 150 && blue < 140' &&
    region_holds 10 270 250 500 'drawn > 2000 && red < 60'
}
XVFB_SHOT_WAIT=${XVFB_SHOT_WAIT:-180} xvfb_shoot "" 0 scene_shown "$OUT" "$STUDIO" --data "$WORK/data"
region_is "the canvas below the bar" 420 420 700 200 'drawn == 0 && blue > red && blue < 100'
region_is "the top bar" 486 190 550 60 'drawn > 3000'
region_is "the first Glimlet" 706 214 6 6 'red > 180 && green > 150 && blue < 140'
region_is "the hierarchy" 10 270 250 500 'drawn > 2000 && red < 60'
region_is "the menu strip" 10 45 200 30 'drawn > 100'
