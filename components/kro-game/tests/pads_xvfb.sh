#!/usr/bin/env bash
# The window tests of the game's test program that need a display (the
# match window's loop with a virtual pad) on a virtual X display. Skips (77)
# without Xvfb unless CI is set.
set -euo pipefail
TESTS=$1 FILTER=$2
. "$(dirname "$0")/../../../scripts/xvfb-lib.sh"
xvfb_begin
xvfb_start 640x480x24
KRO_WINDOW_TESTS=1 "$TESTS" --gtest_filter="$FILTER"
