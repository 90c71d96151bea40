#!/usr/bin/env bash
# kro-simrun's reading of a data folder: a missing folder is an error, and a
# FIFO or folder in place of a stadium file is passed over with one line,
# never waited on. Argument: the kro-simrun program.
set -u
SIMRUN=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
failed=0
fail() { echo "FAILED: $*"; failed=1; }

err=$("$SIMRUN" --data nowhere --ticks 1 2>&1 >/dev/null); status=$?
[[ $status == 1 ]] || fail "a missing folder exits $status"
[[ $err == "kro-simrun: nowhere: no such folder" ]] || fail "a missing folder prints: $err"

mkdir -p data/stadium/england/gfx/england.qsp data/match/morvd
mkfifo data/stadium/england/gfx/heightmap.csv
out=$(timeout 60 "$SIMRUN" --data data --ticks 2 2>err.txt); status=$?
[[ $status == 0 ]] || fail "a FIFO heightmap exits $status: $(cat err.txt)"
[[ $(cat err.txt) == "data/stadium/england/gfx/heightmap.csv: not a regular file"$'\n'"data/stadium/england/gfx/england.qsp: Is a directory" ]] ||
  fail "the FIFO and the folder print: $(cat err.txt)"
[[ $(grep -cE '^[0-9]+ [0-9a-f]{16}$' <<<"$out") == 2 ]] || fail "two ticks are not printed: $out"
[[ -p data/stadium/england/gfx/heightmap.csv ]] || fail "the FIFO is gone"
exit $failed
