#!/usr/bin/env bash
# The style gallery in a borderless window on a virtual X display: the
# screen, captured until it shows it, shows the gallery with its art at
# its places, and a termination request closes the window with status 0.
# Skips (77) without Xvfb unless CI is set.
set -euo pipefail
DEMO=$1 ROOT=$2 XSHOT=$3 XREGION=$4 OUT=$5
. "$(dirname "$0")/../../scripts/xvfb-lib.sh"
. "$(dirname "$0")/gallery_checks.sh"
xvfb_begin
xvfb_start 1280x800x24
# Captured until the gallery shows with its art (or the wait ends), then
# checked once more to name what is missing.
shows_art() { "$XSHOT" "$1" && gallery_shows "$XREGION" "$1" art > /dev/null; }
status=0
XVFB_SHOT_WAIT=${XVFB_SHOT_WAIT:-120} xvfb_shoot "" 1 shows_art "$OUT" "$DEMO" window --root "$ROOT" || status=$?
gallery_shows "$XREGION" "$OUT" art
if ((status != 0)); then
  echo "the gallery window did not close with status 0 (status $status)"
  exit 1
fi
