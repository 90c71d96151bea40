#!/usr/bin/env bash
# kro-studio on displays far smaller than its panels (320 x 240): the HUD
# mode draws with its widgets squeezed to nothing and a termination request
# ends it with status 0, never the toolkit's abort on an empty item. Skips
# (77) without Xvfb unless CI is set.
set -euo pipefail
STUDIO=$1 XSHOT=$2 XREGION=$3 DEMODATA=$4 OUT=$5
. "$(dirname "$0")/../../../scripts/xvfb-lib.sh"
. "$(dirname "$0")/xvfb_regions.sh"
xvfb_begin
"$DEMODATA" "$WORK/data" > /dev/null
export KRO_LIBRARY="$WORK/lib"
unset KRO_PROFILE KRO_DATA
xvfb_start 320x240x24
shown() { "$XSHOT" "$1" > /dev/null && region_holds 0 0 320 240 'drawn > 300'; }
XVFB_SHOT_WAIT=${XVFB_SHOT_WAIT:-120} xvfb_shoot "" 0 shown "$OUT" "$STUDIO" --data "$WORK/data" --no-packs match
region_is "the squeezed HUD mode" 0 0 320 240 'drawn > 300'
