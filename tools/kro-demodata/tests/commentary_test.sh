#!/usr/bin/env bash
# The commentary command on the demo data: timed lines with their lengths,
# the score line, the same output on a second run, and its usage and
# failures. Arguments: the kro-demodata and kro-game programs.
set -u
DEMODATA=$1
GAME=$2
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
failed=0
fail() { echo "FAILED: $*"; failed=1; }
export KRO_LIBRARY=$WORK/lib KRO_SETTINGS=$WORK/settings.ron HOME=$WORK
unset KRO_PROFILE KRO_DATA KRO_AUDIO_LOG

"$DEMODATA" data >/dev/null || fail "writing the data"
out=$("$GAME" --data data commentary TEAM_A TEAM_B --time 30 2>err.txt); status=$?
[[ $status == 0 ]] || fail "commentary exits $status: $(cat err.txt)"
grep -qx "commentary: RW and WV, 5 banks" err.txt || fail "bank line: $(cat err.txt)"
grep -q "not a speech bank" err.txt && fail "a demo bank was refused: $(cat err.txt)"
# The intro at 0, then timed lines "  12.50  Name: bank clip, ... (2.1 s)".
first=$(echo "$out" | head -1)
[[ $first =~ ^"   0.00  Welcome: "[a-z0-9]+\.hdr\ [0-9]+" ("[0-9]+\.[0-9]" s)"$ ]] || fail "first line: $first"
bad=$(echo "$out" | grep -Ev '^ {0,3}[0-9]+\.[0-9]{2}  ([A-Za-z -]+: [a-z0-9]+\.hdr [0-9]+(, [a-z0-9]+\.hdr [0-9]+)* \([0-9]+\.[0-9] s\)|\(team_a [0-9]+ - [0-9]+ team_b\))$')
[[ -z $bad ]] || fail "lines not in the format: $bad"
echo "$out" | grep -Eq '^  90\.0[0-9]  \(team_a [0-9]+ - [0-9]+ team_b\)$' || fail "score line at 90 s: $out"
echo "$out" | grep -q "extra_old.hdr" && fail "the disowned duplicate bank spoke"
[[ $(echo "$out" | wc -l) -ge 4 ]] || fail "too few lines: $out"
again=$("$GAME" --data data commentary team_a TEAM_B --time 30 2>/dev/null)
[[ $again == "$out" ]] || fail "a second run differs"
# Time 0 and below mean 120 s of match.
zero=$("$GAME" --data data commentary TEAM_A TEAM_B --time 0 2>/dev/null | grep -E '\(team_a')
[[ $zero =~ ^" 180.0"[0-9] ]] || fail "--time 0 score line: $zero"

err=$("$GAME" --data data commentary TEAM_A 2>&1 >/dev/null); status=$?
[[ $status == 2 && $err == *"commentary TEAM0 TEAM1 [--stadium NAME] [--time SECS]"* ]] || fail "one team: $status $err"
rm data/Audio/SpchCmn/Game/Events.evt
err=$("$GAME" --data data commentary TEAM_A TEAM_B 2>&1 >/dev/null); status=$?
[[ $status == 1 && $err == *"kro-game: no commentary" ]] || fail "no events: $status $err"
exit $failed
