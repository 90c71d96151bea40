#!/usr/bin/env bash
# kro-game view on a virtual X display: it draws the demo keeper for a few
# seconds, the screen is captured, and a termination request closes it with
# status 0. Skips (77) without Xvfb unless CI is set.
set -euo pipefail
GAME=$1 XSHOT=$2 DEMODATA=$3 OUT=$4
. "$(dirname "$0")/../../../scripts/xvfb-lib.sh"
xvfb_begin
"$DEMODATA" "$WORK/data" > /dev/null
export KRO_LIBRARY="$WORK/lib" KRO_SETTINGS="$WORK/settings.ron"
unset KRO_PROFILE KRO_DATA
xvfb_start 1280x720x24
xvfb_shoot "^clip 0" 2 "$XSHOT" "$OUT" \
  "$GAME" --data "$WORK/data" view Data/Players/Keeper/Keeper.fpm --anim Data/Players/Keeper/Keeper_Rig.fas
grep -q . "$OUT"
