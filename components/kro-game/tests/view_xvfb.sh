#!/usr/bin/env bash
# kro-game view on a virtual X display: it draws the demo keeper for a few
# seconds, the screen is captured, and a termination request closes it with
# status 0. The capture shows the keeper's coloured quad in the middle of
# the view's light grey-blue clear colour, and nothing else. Skips (77)
# without Xvfb unless CI is set.
set -euo pipefail
GAME=$1 XSHOT=$2 DEMODATA=$3 OUT=$4 XREGION=$5
. "$(dirname "$0")/../../../scripts/xvfb-lib.sh"
xvfb_begin
"$DEMODATA" "$WORK/data" > /dev/null
export KRO_LIBRARY="$WORK/lib" KRO_SETTINGS="$WORK/settings.ron"
unset KRO_PROFILE KRO_DATA
xvfb_start 1280x720x24
xvfb_shoot "^clip 0" 2 "$XSHOT" "$OUT" \
  "$GAME" --data "$WORK/data" view Data/Players/Keeper/Keeper.fpm --anim Data/Players/Keeper/Keeper_Rig.fas

# XREGION prints "corner R G B drawn A B changed C" for a rectangle (X Y W H
# in pixels): its first pixel's colour, and how many pixels differ from it.
region() { "$XREGION" "$OUT" "$OUT" "$@"; }
# Left of the model: the clear colour only.
read -r _ red green blue _ drawn _ < <(region 20 20 300 680)
((red > 140 && red < 205 && green > 165 && green < 225 && blue > 190 && blue < 250)) ||
  { echo "the clear colour: $red $green $blue"; exit 1; }
((drawn == 0)) || { echo "drawn left of the model: $drawn pixels"; exit 1; }
# The keeper's quad, about 500 x 220 pixels round the middle of the view.
read -r _ _ _ _ _ drawn _ < <(region 440 180 600 330)
echo "the model's area: $drawn pixels drawn"
((drawn > 60000)) || { echo "the model is not drawn"; exit 1; }
