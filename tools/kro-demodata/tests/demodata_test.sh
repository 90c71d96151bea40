#!/usr/bin/env bash
# kro-demodata's command line, and its remastered-texture pack as the game's
# pack check reads it. Arguments: the kro-demodata and kro-game programs.
set -u
DEMODATA=$1
GAME=$2
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
failed=0
fail() { echo "FAILED: $*"; failed=1; }

out=$("$DEMODATA" --help); status=$?
[[ $status == 0 ]] || fail "--help exits $status"
[[ $out == "usage: kro-demodata FOLDER [--pack DIR]"* ]] || fail "--help prints: $out"
[[ ! -e --help ]] || fail "--help made a folder"

for args in "--bogus" "--bogus data" "data --pack" "one two" ""; do
  # shellcheck disable=SC2086
  err=$("$DEMODATA" $args 2>&1 >/dev/null); status=$?
  [[ $status == 2 ]] || fail "'$args' exits $status"
  [[ $err == "usage: kro-demodata"* ]] || fail "'$args' prints: $err"
done
[[ -z $(ls -A) ]] || fail "refused command lines left: $(ls -A)"

"$DEMODATA" data --pack remaster >/dev/null || fail "writing the data and the pack"
[[ -f remaster/pack.ron ]] || fail "no remaster/pack.ron"
[[ ! -e data/Packs ]] || fail "the pack is inside the game data"
export KRO_LIBRARY=$WORK/lib KRO_SETTINGS=$WORK/settings.ron
unset KRO_PROFILE KRO_DATA
report=$("$GAME" --data data pack check remaster 2>/dev/null); status=$?
[[ $status == 0 ]] || fail "pack check exits $status: $report"
[[ $report == 'demo.remaster 0.1.0 "Demo remaster": texture'$'\nok' ]] || fail "pack check says: $report"
exit $failed
