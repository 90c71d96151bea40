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

# A wrong command line: the problem in one line, then the usage, status 2.
while IFS='|' read -r args line; do
  read -ra words <<<"$args"
  err=$("$DEMODATA" "${words[@]}" 2>&1 >/dev/null); status=$?
  [[ $status == 2 ]] || fail "'$args' exits $status"
  [[ $err == "kro-demodata: $line"$'\n'"usage: kro-demodata FOLDER [--pack DIR]"* ]] || fail "'$args' prints: $err"
done <<'CASES'
--bogus|--bogus: no such option
--bogus data|--bogus: no such option
data --pack|--pack: needs a value
data --pack a --pack b|--pack: given twice
one two|two: one FOLDER only
|no FOLDER given
CASES
[[ -z $(ls -A) ]] || fail "refused command lines left: $(ls -A)"

# A folder given that is none: one line naming it and why, nothing left over.
mkfifo ff
touch plain
while IFS='|' read -r args line; do
  read -ra words <<<"$args"
  err=$(timeout 60 "$DEMODATA" "${words[@]}" 2>&1 >/dev/null); status=$?
  [[ $status == 1 ]] || fail "'$args' exits $status"
  [[ $err == "kro-demodata: $line" ]] || fail "'$args' prints: $err"
done <<'CASES'
ff|ff: not a folder
plain|plain: not a folder
plain/data|plain/data: plain is not a folder
data --pack ff|ff: not a folder
CASES
[[ -p ff && -f plain ]] || fail "the FIFO or the file was replaced"
rm -rf ff plain data

# A FIFO where a file goes is refused at once, not waited on, and stays.
mkdir -p fifo/Data && mkfifo fifo/Data/ReadMe.TXT
err=$(timeout 60 "$DEMODATA" fifo 2>&1 >/dev/null); status=$?
[[ $status == 1 ]] || fail "a FIFO in the folder: exits $status"
[[ $err == "kro-demodata: fifo/Data/ReadMe.TXT: not a regular file" ]] || fail "a FIFO in the folder: $err"
[[ -p fifo/Data/ReadMe.TXT ]] || fail "the FIFO was replaced"
rm -rf fifo

"$DEMODATA" data --pack remaster >/dev/null || fail "writing the data and the pack"
[[ -f remaster/pack.ron ]] || fail "no remaster/pack.ron"
[[ $(head -c 4 remaster/stadiums/arena/stadium.glb) == glTF ]] || fail "no glTF scenery in remaster/stadiums/arena"
[[ ! -e data/Packs ]] || fail "the pack is inside the game data"
export KRO_LIBRARY=$WORK/lib KRO_SETTINGS=$WORK/settings.ron
unset KRO_PROFILE KRO_DATA
report=$("$GAME" --data data pack check remaster 2>/dev/null); status=$?
[[ $status == 0 ]] || fail "pack check exits $status: $report"
[[ $report == 'demo.remaster 0.1.0 "Demo remaster": stadium, texture'$'\nok' ]] || fail "pack check says: $report"

# The demo cutscene: its load log, its sound and one frame (skipped without a GPU).
log=$(KRO_CS_LOG=1 KRO_CS_WAV=$WORK/cs.wav "$GAME" --data data cutscene DemoGoal vorne quell --time 1.5 --look original \
  --size 64x36 --out cs.png 2>&1); status=$?
if [[ $log == *"GPU"* && ! -f cs.png && -z ${CI:-} ]]; then
  echo "skipping the cutscene frame: $log"
else
  [[ $status == 0 ]] || fail "cutscene exits $status: $log"
  for line in "  shot demogoal_cam2 from 1.00 s, 35 mm, 48 frames at 24 fps" \
      "  actor TEAM1_CHASER2 48 frames at 24 fps, [-3.5, 1, 0] to [0.5, 0.92, 0]" \
      "  slow motion 1.20-1.60 s at 0.5" "  event 1.25 s TEAM1_CHASER2 GOAL_SCORED" \
      "  note: DemoGoal: clip demogoal_whistle not found" \
      "DemoGoal: 3 characters, 2 shots, 2.00 s of clip (2.40 s played), 3 events" \
      "    0.50 s ON_AUDIO_FOLEY_WHOOSH: plays" "wrote $WORK/cs.wav (3.4 s)" \
      "camera at Vec3(7.0, 3.0, -6.323828) towards Vec3(6.3011627, 2.8506584, -5.6243114); wrote cs.png"; do
    [[ $log == *"$line"* ]] || fail "cutscene log lacks '$line': $log"
  done
  [[ $(head -c 4 cs.png | tail -c 3) == PNG ]] || fail "cutscene wrote no PNG"
  [[ $(head -c 4 "$WORK/cs.wav") == RIFF ]] || fail "cutscene wrote no WAV"
  # The whoosh is heard: some sample after the 44-byte header is not zero.
  [[ $(tail -c +45 "$WORK/cs.wav" | tr -d '\0' | head -c 1 | wc -c) == 1 ]] || fail "the cutscene's WAV is silent"
fi

# The pack installed, the demo arena's match stands in its pack scenery (skipped without a GPU).
"$GAME" --data data pack build remaster --out "$WORK" >/dev/null || fail "pack build of the remaster pack"
"$GAME" pack install "$WORK/demo.remaster-0.1.0.kropack" >/dev/null || fail "pack install of the remaster pack"
log=$("$GAME" --data data play --stadium arena --time 0.5 --out play.png 2>&1); status=$?
if [[ $log == *"GPU"* && ! -f play.png && -z ${CI:-} ]]; then
  echo "skipping the pack arena: $log"
else
  [[ $status == 0 ]] || fail "play exits $status: $log"
  [[ $log == *"stadiums/arena/stadium.glb: remastered scenery"* ]] || fail "play drew no pack scenery: $log"
  [[ $log != *"has no embedded image"* ]] || fail "pack scenery lacks a picture: $log"
  [[ $(head -c 4 play.png | tail -c 3) == PNG ]] || fail "play wrote no PNG"
fi
exit $failed
