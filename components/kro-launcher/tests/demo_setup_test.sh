#!/usr/bin/env bash
# The demo data passes the launcher's set-up: its program file reads, its
# folder is a game folder, and the import names both in the profile.
# Arguments: the kro-demodata and kro-launcher programs.
set -u
DEMODATA=$1
LAUNCHER=$2
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

"$DEMODATA" "$WORK/data" > /dev/null || fail "writing the demo data"
out=$("$LAUNCHER" check-exe "$WORK/data/KRO.exe"); status=$?
[[ $status == 0 ]] || fail "check-exe exits $status: $out"
[[ $out == "Readable, but not an edition the remaster has been tested with."* ]] || fail "check-exe prints: $out"
out=$("$LAUNCHER" check-game "$WORK/data"); status=$?
[[ $status == 0 ]] || fail "check-game exits $status: $out"
mkdir -p "$WORK/lib"
out=$(KRO_LIBRARY=$WORK/lib "$LAUNCHER" import "$WORK/data/KRO.exe" "$WORK/data" 2>&1); status=$?
[[ $status == 0 ]] || fail "import exits $status: $out"
[[ -f $WORK/lib/game/custom/KRO.exe ]] || fail "the import copied no program file"
grep -q "game/custom" "$WORK/lib/profile.ron" || fail "profile.ron does not name the import: $(cat "$WORK/lib/profile.ron")"
exit $failed
