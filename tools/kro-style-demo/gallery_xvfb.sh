#!/usr/bin/env bash
# The style gallery in a borderless window on a virtual X display: the
# screen is captured after a few seconds and a termination request closes
# the window with status 0. Skips (77) without Xvfb unless CI is set.
set -euo pipefail
DEMO=$1 ROOT=$2 XSHOT=$3 OUT=$4
. "$(dirname "$0")/../../scripts/xvfb-lib.sh"
xvfb_begin
xvfb_start 1280x800x24
xvfb_shoot "" 4 "$XSHOT" "$OUT" "$DEMO" window --root "$ROOT"
grep -q . "$OUT"
