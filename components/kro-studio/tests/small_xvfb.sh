#!/usr/bin/env bash
# kro-studio on a 1024 x 600 virtual X display over the demo data. The HUD
# mode over a scene whose value has a NaN range: the values header wraps
# inside the values panel, its last control ("Edit the list") on a line of
# its own, and the scene opens unchanged, so a
# termination request ends the studio at once with status 0. The screens
# mode: the transport wraps onto a second line that holds the pad buttons
# and the flow node, all inside the window. Skips (77) without Xvfb
# unless CI is set.
set -euo pipefail
STUDIO=$1 XSHOT=$2 XREGION=$3 DEMODATA=$4 OUT=$5
. "$(dirname "$0")/../../../scripts/xvfb-lib.sh"
. "$(dirname "$0")/xvfb_regions.sh"
xvfb_begin
"$DEMODATA" "$WORK/data" > /dev/null
export KRO_LIBRARY="$WORK/lib"
unset KRO_PROFILE KRO_DATA
mkdir -p "$WORK/scenes"
printf '%s\n' '(params: [(name: "mid", value: Scalar(5.0), range: (NaN, 10.0)),' \
  '(name: "clock", value: Scalar(1.0), range: (0.0, 100.0)), (name: "home", value: Text("a"))],' \
  'elements: [(name: "box", kind: Image((texture: "x")), size: (100.0, 50.0))])' > "$WORK/scenes/rnan.ron"
xvfb_start 1024x600x24

HUD=${OUT%.png}_hud.png
OUT=$HUD
# The values panel lies between the hierarchy (to x 280) and the details (from
# x 664), its note wrapped over two lines; the status line ("Opened ...")
# takes a line of its own at the foot, below the canvas figures.
values_shown() {
  "$XSHOT" "$1" > /dev/null &&
    region_holds 288 400 340 44 'drawn > 3000' &&
    region_holds 288 430 90 36 'drawn > 300' &&
    region_holds 8 576 400 20 'drawn > 300'
}
XVFB_SHOT_WAIT=${XVFB_SHOT_WAIT:-120} xvfb_shoot "" 0 values_shown "$OUT" "$STUDIO" rnan --scenes "$WORK/scenes" \
  --data "$WORK/data"
region_is "Reset, Keep as the scene's and Sweep all numbers, inside the panel" 288 400 340 44 'drawn > 3000'
region_is "Edit the list, wrapped onto a line of its own" 288 430 90 36 'drawn > 300'
region_is "the status line, on a line of its own below the canvas figures" 8 576 400 20 'drawn > 300'

OUT=${HUD%_hud.png}_screens.png
transport_shown() {
  "$XSHOT" "$1" > /dev/null &&
    region_holds 8 122 430 24 'drawn > 3000' &&
    region_holds 348 126 90 16 'drawn > 200'
}
XVFB_SHOT_WAIT=${XVFB_SHOT_WAIT:-120} xvfb_shoot "" 0 transport_shown "$OUT" "$STUDIO" --data "$WORK/data" \
  --screen StartScreen
region_is "the transport's first line, Pause and Step near its end" 824 92 110 24 'drawn > 800'
region_is "the transport's second line: Press and the pad buttons" 8 122 330 24 'drawn > 3000'
region_is "the flow node, at StartScreen, on the second line" 348 126 90 16 'drawn > 200'
region_is "the status bar" 0 570 1024 28 'drawn > 300'
