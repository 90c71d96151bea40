#!/usr/bin/env bash
# kro-studio's looks mode on a virtual X display over the demo data, on the
# demo's arena: the screen is captured again and again until the live match
# preview shows (within a bounded time, however slow the build), then a
# termination request closes the window with status 0. The preview shows the match over the arena: the sky above, the
# green pitch at the bottom; the stadium list has arena chosen. Skips (77)
# without Xvfb unless CI is set.
set -euo pipefail
STUDIO=$1 XSHOT=$2 XREGION=$3 DEMODATA=$4 OUT=$5
. "$(dirname "$0")/../../../scripts/xvfb-lib.sh"
. "$(dirname "$0")/xvfb_regions.sh"
xvfb_begin
"$DEMODATA" "$WORK/data" > /dev/null
export KRO_LIBRARY="$WORK/lib" KRO_LOOKS="$WORK/looks"
unset KRO_PROFILE KRO_DATA
xvfb_start 1600x960x24
# A capture counts once the preview has drawn its sky and pitch.
preview_shown() {
  "$XSHOT" "$1" > /dev/null &&
    region_holds 600 95 20 20 'blue > red + 40 && blue > green' &&
    region_holds 700 880 20 20 'green > red + 60 && green > blue + 60'
}
XVFB_SHOT_WAIT=${XVFB_SHOT_WAIT:-180} xvfb_shoot "" 2 preview_shown "$OUT" "$STUDIO" --data "$WORK/data" --look arena
region_is "the sky" 600 95 20 20 'blue > red + 40 && blue > green'
region_is "the pitch" 700 880 20 20 'green > red + 60 && green > blue + 60'
region_is "the chosen stadium" 10 138 150 20 'red > 90 && red > blue + 40 && drawn > 50'
region_is "the settings" 1250 95 300 300 'drawn > 2000'

