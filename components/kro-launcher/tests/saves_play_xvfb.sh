#!/usr/bin/env bash
# kro-launcher's Saves page (with and without its question dialog) and the
# Play page with a long message, drawn by the window's own frames on a
# virtual X display, captured and checked for what they show. Skips (77)
# without Xvfb unless CI is set. Arguments: the page shot program, the
# picture checker, the build folder (fonts and art), the Saves, Saves with
# the question, Play and submit dialog PNGs to write.
set -euo pipefail
SHOT=$1 CHECK=$2 BUILD=$3 OUT_SAVES=$4 OUT_QUESTION=$5 OUT_PLAY=$6 OUT_SUBMIT=$7
. "$(dirname "$0")/../../../scripts/xvfb-lib.sh"
xvfb_begin
mkdir -p "$WORK/lib" "$WORK/root/crates/kro-launcher" "$WORK/saves" "$WORK/config"
ln -s "$(cd "$BUILD" && pwd)/remastered" "$WORK/root/remastered"
cp -r "$BUILD/crates/kro-launcher/art" "$WORK/root/crates/kro-launcher/art"
export KRO_LIBRARY="$WORK/lib" KRO_SAVE_DIR="$WORK/saves" KRO_SETTINGS="$WORK/config/settings.ron"
export KRO_RELEASES_URL="http://127.0.0.1:9/none"
xvfb_start 1360x860x24
"$SHOT" "$WORK/root" saves "$OUT_SAVES"
"$SHOT" "$WORK/root" saves-question "$OUT_QUESTION"
"$SHOT" "$WORK/root" play-message "$OUT_PLAY"
"$SHOT" "$WORK/root" submit "$OUT_SUBMIT"
# At 1280 x 800, beside the others: the Saves page with long recent matches
# and the Online page's forms.
OUT_NARROW="$(dirname "$OUT_SAVES")/saves_narrow_under_xvfb.png"
OUT_ONLINE="$(dirname "$OUT_SAVES")/online_under_xvfb.png"
"$SHOT" "$WORK/root" saves-narrow "$OUT_NARROW"
"$SHOT" "$WORK/root" online "$OUT_ONLINE"
# Recent matches with six and sixty-five Gameplay packs wrap inside their
# card: its right edge is drawn beside them and no amber tag passes it; the
# second tag goes on to a second line.
"$CHECK" count "$OUT_NARROW" 1246 600 1262 760 212 166 74 40 200 100000
"$CHECK" count "$OUT_NARROW" 1240 640 1280 760 232 187 92 8 0 0
"$CHECK" count "$OUT_NARROW" 48 662 1125 680 232 187 92 8 5000 100000
"$CHECK" count "$OUT_NARROW" 48 734 460 748 232 187 92 8 1500 100000
# At 1120 x 720 the six packs' tag wraps inside the card too.
OUT_SMALL="$(dirname "$OUT_SAVES")/saves_small_under_xvfb.png"
"$SHOT" "$WORK/root" saves-small "$OUT_SMALL"
"$CHECK" count "$OUT_SMALL" 1074 600 1088 700 212 166 74 40 120 100000
"$CHECK" count "$OUT_SMALL" 1066 640 1120 700 232 187 92 8 0 0
"$CHECK" count "$OUT_SMALL" 48 682 200 695 232 187 92 8 500 100000
# The labels beside text fields sit level with the fields' text: "Port"
# and "The host's address" have nothing of them above the fields' text band.
"$CHECK" count "$OUT_ONLINE" 573 288 602 299 239 228 204 40 0 0
"$CHECK" count "$OUT_ONLINE" 573 299 602 320 239 228 204 40 15 100000
"$CHECK" count "$OUT_ONLINE" 48 510 165 521 239 228 204 40 0 0
"$CHECK" count "$OUT_ONLINE" 48 521 165 542 239 228 204 40 40 100000
# The " Gameplay: … " tag of the recent match has its amber background.
"$CHECK" count "$OUT_SAVES" 380 630 560 660 232 187 92 8 500 100000
# The backups card keeps its right edge inside the window: the frame's gold
# line runs down beside the rows, not under the Delete buttons.
"$CHECK" count "$OUT_SAVES" 1328 495 1345 540 212 166 74 40 20 100000
"$CHECK" count "$OUT_SAVES" 1328 420 1345 460 212 166 74 40 20 100000
# The question dims the page behind it (never brightens it).
"$CHECK" darker "$OUT_SAVES" "$OUT_QUESTION" 850 250
"$CHECK" darker "$OUT_SAVES" "$OUT_QUESTION" 700 800
# Faded in, the dim leaves 61 % of the page: its gold heading and the amber tag.
"$CHECK" dimmed "$OUT_SAVES" "$OUT_QUESTION" 60 120 61 3
"$CHECK" dimmed "$OUT_SAVES" "$OUT_QUESTION" 400 645 61 3
# The dialog has the bronze outline: its left and top edges, absent without it.
"$CHECK" count "$OUT_QUESTION" 430 400 446 460 140 106 42 30 50 100000
"$CHECK" count "$OUT_QUESTION" 600 346 760 360 140 106 42 30 140 100000
"$CHECK" count "$OUT_SAVES" 430 400 446 460 140 106 42 30 0 5
# The play message is centred and wrapped inside the hero: its warm yellow
# starts well left of the hero's middle and nothing of it passes its edge.
"$CHECK" count "$OUT_PLAY" 90 680 300 725 232 187 92 30 50 100000
"$CHECK" count "$OUT_PLAY" 586 600 604 740 232 187 92 30 0 0
# The second line of the message keeps its descenders (p, y, g) below its
# baseline, inside the hero.
"$CHECK" count "$OUT_PLAY" 110 695 500 700 232 187 92 60 6 100000
# The submit dialog's explanation wraps at the dialog's width: the dialog,
# with its outline on both sides and along the top, sits inside the window.
"$CHECK" count "$OUT_SUBMIT" 350 300 368 650 140 106 42 30 300 100000
"$CHECK" count "$OUT_SUBMIT" 990 300 1012 650 140 106 42 30 300 100000
"$CHECK" count "$OUT_SUBMIT" 400 158 960 168 140 106 42 30 500 100000
