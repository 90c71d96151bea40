#!/usr/bin/env bash
# kro-studio's front-end screens mode on a virtual X display over the demo data, at
# its StartScreen: the screen is captured once the front end had time
# to start and play, then a termination request closes the window with
# status 0. Skips (77) without Xvfb unless CI is set.
set -euo pipefail
STUDIO=$1 XSHOT=$2 DEMODATA=$3 OUT=$4
. "$(dirname "$0")/../../../scripts/xvfb-lib.sh"
xvfb_begin
"$DEMODATA" "$WORK/data" > /dev/null
export KRO_LIBRARY="$WORK/lib"
unset KRO_PROFILE KRO_DATA
xvfb_start 1600x960x24
xvfb_shoot "" "${SCREENS_WAIT:-10}" "$XSHOT" "$OUT" "$STUDIO" --data "$WORK/data" --screen StartScreen
grep -q . "$OUT"
