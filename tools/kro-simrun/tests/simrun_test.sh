#!/usr/bin/env bash
# kro-simrun's command line and its reading of a data folder: a wrong command
# line, or a --data that is no folder, is one line naming it; and a
# FIFO or folder in place of a stadium file is passed over with one line,
# never waited on. Argument: the kro-simrun program.
set -u
SIMRUN=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
failed=0
fail() { echo "FAILED: $*"; failed=1; }

USAGE="usage: kro-simrun [--data DIR] [--ticks N] [--seed S]"
# A wrong command line: the problem in one line, then the usage, status 2.
while IFS='|' read -r args line; do
  read -ra words <<<"$args"
  err=$("$SIMRUN" "${words[@]}" 2>&1 >/dev/null); status=$?
  [[ $status == 2 ]] || fail "$args exits $status"
  [[ $err == "kro-simrun: $line"$'\n'"$USAGE" ]] || fail "$args prints: $err"
done <<'CASES'
--ticks abc|--ticks abc: wants a whole number up to 4294967295
--seed -1|--seed -1: wants a whole number up to 4294967295
--ticks 4294967296|--ticks 4294967296: wants a whole number up to 4294967295
--ticks|--ticks: needs a value
--bogus 1|--bogus: no such option
data|data: no such option
CASES

# A --data that is no folder: one line saying which, status 1, the FIFO not waited on.
mkfifo fifo
touch file
while IFS='|' read -r data line; do
  err=$(timeout 60 "$SIMRUN" --data "$data" --ticks 1 2>&1 >/dev/null); status=$?
  [[ $status == 1 ]] || fail "--data $data exits $status"
  [[ $err == "kro-simrun: $line" ]] || fail "--data $data prints: $err"
done <<'CASES'
nowhere|nowhere: no such folder
fifo|fifo: not a folder
file|file: not a folder
CASES

mkdir -p data/stadium/england/gfx/england.qsp data/match/morvd
mkfifo data/stadium/england/gfx/heightmap.csv
out=$(timeout 60 "$SIMRUN" --data data --ticks 2 2>err.txt); status=$?
[[ $status == 0 ]] || fail "a FIFO heightmap exits $status: $(cat err.txt)"
[[ $(cat err.txt) == "data/stadium/england/gfx/heightmap.csv: not a regular file"$'\n'"data/stadium/england/gfx/england.qsp: Is a directory" ]] ||
  fail "the FIFO and the folder print: $(cat err.txt)"
[[ $(grep -cE '^[0-9]+ [0-9a-f]{16}$' <<<"$out") == 2 ]] || fail "two ticks are not printed: $out"
[[ -p data/stadium/england/gfx/heightmap.csv ]] || fail "the FIFO is gone"
exit $failed
