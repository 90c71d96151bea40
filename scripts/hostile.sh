#!/usr/bin/env bash
# Hostile packs run through every program that reads a pack, under the rules
# every reader keeps (kro-hostile run checks them: status 0, 1 or 2, never a
# signal; within a CPU-time limit a few times the program's plain run on the
# demo data and within its memory; printed lines free of control bytes and at
# most 1,000 characters; no refused budget once pack check said "ok").
#
#   scripts/hostile.sh [--build DIR] [--seeds N] [--first S] [--families a,b] [--programs aimed|all|p,q]
#                      [--cases FILE [--part K/N]] [--known FILE] [--keep DIR] [--jobs N]
#                      [--limits FILE [--plain-only]]
#
# --seeds N runs seeds S..S+N-1 (S from --first, default 1) of each family;
# --cases FILE runs the "family seed [program...]" lines of FILE instead (the
# programs named, else those the case aims at), with --part K/N only every
# Nth of them from the Kth. --programs aimed
# (the default with --cases) runs the programs each case aims at; all runs
# every program. --known FILE: the "family seed program" lines expected to
# break; a listed run that keeps the rules, or an unlisted one that breaks
# them, fails the script (status 1). Results go to standard output, one line
# a run; --keep DIR keeps every case, its logs and a results file.
# --limits FILE: the limits of the plain runs read from FILE (those it lacks,
# or all when it is not there, measured for this run); with --plain-only
# measured for every program and written to FILE, nothing else run (status 1
# when a plain run itself breaks a rule).
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build
SEEDS=
FIRST=1
FAMILIES=
PROGRAMS=
CASES=
KNOWN=
KEEP=
JOBS=1
PART=1/1
LIMITS=
PLAIN_ONLY=0
usage() { sed -n '8,9p' "$0" | sed 's/^# *//'; }
while (($#)); do
  case $1 in
    --build) BUILD=$2; shift 2 ;;
    --seeds) SEEDS=$2; shift 2 ;;
    --first) FIRST=$2; shift 2 ;;
    --families) FAMILIES=$2; shift 2 ;;
    --programs) PROGRAMS=$2; shift 2 ;;
    --cases) CASES=$2; shift 2 ;;
    --known) KNOWN=$2; shift 2 ;;
    --keep) KEEP=$2; shift 2 ;;
    --jobs) JOBS=$2; shift 2 ;;
    --part) PART=$2; shift 2 ;;
    --limits) LIMITS=$2; shift 2 ;;
    --plain-only) PLAIN_ONLY=1; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "hostile.sh: $1: not understood"; usage; exit 2 ;;
  esac
done
# The runs take place in each case's folder: the build folder as an absolute path.
BUILD=$(cd "$BUILD" 2> /dev/null && pwd) || { echo "hostile.sh: the build folder is not there"; exit 2; }
[[ -n $SEEDS || -n $CASES ]] || SEEDS=3
[[ -n $PROGRAMS ]] || PROGRAMS=$([[ -n $CASES ]] && echo aimed || echo all)

GAME=$BUILD/components/kro-game/kro-game
HOSTILE=$BUILD/tools/kro-hostile/kro-hostile
DEMODATA=$BUILD/tools/kro-demodata/kro-demodata
STUDIO=$BUILD/components/kro-studio/kro-studio
LAUNCHER=$BUILD/components/kro-launcher/kro-launcher
for p in "$GAME" "$HOSTILE" "$DEMODATA"; do
  [[ -x $p ]] || { echo "hostile.sh: $p: not built"; exit 2; }
done

# The virtual display the window programs take (frontend); the clean-up on exit.
. "$ROOT/scripts/xvfb-lib.sh"
xvfb_begin
if [[ -n $KEEP ]]; then
  mkdir -p "$KEEP" || exit 2
  KEEP=$(cd "$KEEP" && pwd)
fi
xvfb_start 1280x720x24
unset KRO_PROFILE KRO_DATA KRO_REMASTER
# A sanitizer's report is a status of its own, never the 1 of a refused input.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=86" UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}exitcode=87"
export KRO_SETTINGS=$WORK/settings.ron
# The work is ours: the cases live under KEEP when kept.
CASES_DIR=${KEEP:-$WORK}
DATA=$WORK/data
"$DEMODATA" "$DATA" > /dev/null || { echo "hostile.sh: the demo data could not be written"; exit 2; }

# play-two and play-seeker are the match's other modes (people on both
# sides, the Seekers' game); screen-sound and cutscene-sound make their sound.
GAME_PROGRAMS="list check build install play play-two play-seeker screen screen-sound fe frontend challenge cutscene cutscene-sound shot sim"
ALL_PROGRAMS=$GAME_PROGRAMS
# The studio opening the pack in each of its modes, where it is built: asked
# to close after STUDIO_OPEN seconds, it must be gone 20 s later.
STUDIO_PROGRAMS="studio-hud studio-screens studio-looks studio-packs"
STUDIO_OPEN=${STUDIO_OPEN:-12}
[[ -x $STUDIO ]] && ALL_PROGRAMS+=" $STUDIO_PROGRAMS"
# The launcher's game check and install (its import of a game folder into
# the library), over the demo data with the case's data overlay (the pack's
# disc folder) laid over it, where the launcher is built.
LAUNCHER_PROGRAMS="launcher-check launcher-install"
[[ -x $LAUNCHER ]] && ALL_PROGRAMS+=" $LAUNCHER_PROGRAMS"

# The command line of each program over the case in $1 (its packs on in
# its library); the install takes the archive the build made.
command_of() {
  local dir=$1 program=$2
  case $program in
    list) echo "$GAME --data $DATA pack list" ;;
    check) echo "$GAME --data $DATA pack check $dir/pack" ;;
    build) echo "$GAME --data $DATA pack build $dir/pack --out $dir/built" ;;
    install) echo "$GAME pack install $dir/built/ARCHIVE" ;;
    play) echo "$GAME --data $DATA play --stadium arena --time 0.5 --size 96x54 --out $dir/play.png" ;;
    play-two) echo "env KRO_TWO_PLAYERS=1 $GAME --data $DATA play --stadium arena --time 0.5 --size 96x54 --out $dir/play-two.png" ;;
    play-seeker) echo "env KRO_SEEKER_GAME=1 $GAME --data $DATA play --stadium arena --time 0.5 --size 96x54 --out $dir/play-seeker.png" ;;
    screen) echo "$GAME --data $DATA screen boot --time 0.5 --size 96x54 --out $dir/screen.png" ;;
    screen-sound) echo "env KRO_FE_WAV=$dir/fe.wav $GAME --data $DATA screen boot --time 0.5 --size 96x54 --out $dir/screen-sound.png" ;;
    fe) echo "$GAME --data $DATA fe title_menu.vso --time 0.5 --size 96x54 --out $dir/fe.png" ;;
    frontend) echo "$GAME --data $DATA frontend boot --time 1 --size 96x54 --window windowed --out $dir/frames" ;;
    challenge) echo "$GAME --data $DATA challenge --time 0.5 --size 96x54 --out $dir/challenge.png" ;;
    cutscene) echo "$GAME --data $DATA cutscene DemoGoal vorne quell --time 1 --size 64x36 --out $dir/cs.png" ;;
    cutscene-sound) echo "env KRO_CS_WAV=$dir/cs.wav $GAME --data $DATA cutscene DemoGoal vorne quell --time 1 --size 64x36 --out $dir/cs-sound.png" ;;
    shot) echo "$GAME --data $DATA shot SHOT_MODEL --size 64x64 --out $dir/shot.png" ;;
    sim) echo "$GAME --data $DATA sim SIM_TEAM0 SIM_TEAM1 --stadium arena --time 3" ;;
    studio-hud) echo "$STUDIO --data $DATA match" ;;
    studio-screens) echo "$STUDIO --data $DATA --screen Title" ;;
    studio-looks) echo "$STUDIO --data $DATA --look arena" ;;
    studio-packs) echo "$STUDIO --data $DATA --packs --open $dir/pack" ;;
    launcher-check) echo "$LAUNCHER check-game $dir/game" ;;
    launcher-install) echo "$LAUNCHER import $dir/game/KRO.exe $dir/game" ;;
  esac
}

# A model and two tuning scripts of the demo data for shot and sim.
SHOT_MODEL=$(cd "$DATA" && find . -iname '*.fpm' | sort | head -1 | sed 's|^\./||')
SIM_TEAM0=$(cd "$DATA" && find . -iname '*.cli' -path '*Vorne*' | sort | head -1 | sed 's|^\./||')
SIM_TEAM1=$(cd "$DATA" && find . -iname '*.cli' -path '*Quell*' | sort | head -1 | sed 's|^\./||')
expand() {
  local line=$1
  line=${line//SHOT_MODEL/$SHOT_MODEL}
  line=${line//SIM_TEAM0/$SIM_TEAM0}
  line=${line//SIM_TEAM1/$SIM_TEAM1}
  echo "$line"
}

# The plain run of each program on the demo data with the valid base pack
# on (every part the cases push, shaders too): its CPU time and peak memory
# set the cases' limits, a few times each.
declare -A LIMIT_CPU LIMIT_MEM
baseline() {
  local dir=$CASES_DIR/plain program
  rm -rf "$dir"
  "$HOSTILE" make plain 0 "$dir" > /dev/null || { echo "hostile.sh: the plain pack could not be written"; exit 2; }
  setup_library "$dir"
  for program in $1; do
    local cmd out cpu mem
    [[ $program == install ]] && { KRO_LIBRARY=$dir/lib "$GAME" --data "$DATA" pack build "$dir/pack" --out "$dir/built/" > /dev/null 2>&1; }
    [[ $program == launcher-* ]] && { make_game "$dir" || continue; }
    cmd=$(expand "$(command_of "$dir" "$program")")
    [[ $program == install ]] && cmd=${cmd//ARCHIVE/$(cd "$dir/built" 2> /dev/null && ls | head -1)}
    out=$(run_one "$dir" "$program" 600 0 "$cmd" 2>&1 | head -1)
    cpu=$(sed -n 's/.*, \([0-9.]*\) s CPU.*/\1/p' <<< "$out")
    mem=$(sed -n 's/.* s wall, \([0-9]*\) MB.*/\1/p' <<< "$out")
    [[ -n $cpu ]] || cpu=1
    [[ -n $mem ]] || mem=200
    # A few times the plain run: 4x its CPU, 3x its memory; at least 30 s, so
    # that one GPU trial spinning to its 10 s bound passes, and 512 MB more.
    # The studio runs until it is asked to close and its CPU device draws on
    # several threads, whose time grows with the machine's load: its floor is
    # four threads busy until it must be gone (the close rule bounds it).
    local floor=30
    [[ $program == studio-* ]] && floor=$(((STUDIO_OPEN + 20) * 4))
    LIMIT_CPU[$program]=$(awk -v c="$cpu" -v f="$floor" 'BEGIN { l = 4 * c; if (l < f) l = f; printf "%d", l + 0.999 }')
    LIMIT_MEM[$program]=$(awk -v m="$mem" 'BEGIN { l = 3 * m; if (l < m + 512) l = m + 512; printf "%d", l }')
    [[ $out == kept* ]] || { echo "plain $program BROKEN (its limits are the floor): $out"; PLAIN_BROKEN=1; }
    echo "plain $program: $out (limits ${LIMIT_CPU[$program]} s, ${LIMIT_MEM[$program]} MB)" >> "$CASES_DIR/plain.txt"
  done
}

# The game folder of the launcher's runs: the demo data with the case's
# data overlay laid over it, made again for each run (an install may not
# find the last one's left-overs).
make_game() {
  local dir=$1
  rm -rf "$dir/game" "$dir/lib3"
  "$HOSTILE" overlay "$DATA" "$dir/pack/disc" "$dir/game" > "$dir/overlay.log" 2>&1 ||
    { echo "overlay BROKEN: $(head -1 "$dir/overlay.log")"; return 1; }
  mkdir -p "$dir/lib3"
}

# The case's folder is its library's packs folder (only pack/ holds a
# pack.ron), the pack turned on in its profile; installs go to lib2.
setup_library() {
  local dir=$1 id
  id=$(sed -n 's/^id: //p' "$dir/case.txt" 2> /dev/null)
  mkdir -p "$dir/lib" "$dir/lib2" "$dir/built"
  printf 'Profile(\n    packs_dir: Some("%s"),\n    packs: [\n        Entry(id: "%s", enabled: true),\n    ],\n)\n' \
    "$dir" "$id" > "$dir/lib/profile.ron"
}

# run_one DIR PROGRAM CPU MEM CMD [--pack-ok]: one run through the rules;
# prints the runner's verdict lines.
run_one() {
  local dir=$1 program=$2 cpu=$3 mem=$4 cmd=$5 extra=${6:-} lib=$1/lib
  local -a words
  read -ra words <<< "$cmd"
  local -a limits=(--cpu "$cpu")
  [[ $program == studio-* ]] && limits+=(--close-after "$STUDIO_OPEN")
  ((mem > 0)) && limits+=(--mem "$mem")
  [[ $program == install ]] && lib=$dir/lib2
  [[ $program == launcher-install ]] && lib=$dir/lib3
  (cd "$dir" && KRO_LIBRARY=$lib "$HOSTILE" run "${limits[@]}" --log "$dir/$program.log" $extra -- "${words[@]}")
}

# Expected breaks: "family seed program" lines, '#' starts a comment.
declare -A EXPECTED
if [[ -n $KNOWN ]]; then
  while read -r f s p _; do
    [[ -z ${f:-} || $f == \#* ]] && continue
    EXPECTED["$f $s $p"]=1
  done < "$KNOWN"
fi

# The cases: "family seed" lines.
LIST=$WORK/cases.txt
: > "$LIST"
if [[ -n $CASES ]]; then
  sed 's/#.*//' "$CASES" | awk 'NF >= 2' > "$LIST"
  [[ -n $FAMILIES ]] && { grep -E "^(${FAMILIES//,/|}) " "$LIST" > "$LIST.f"; mv "$LIST.f" "$LIST"; }
  # --part K/N: every Nth line from the Kth, so one family's cases split over tests.
  awk -v k="${PART%/*}" -v n="${PART#*/}" '(NR - 1) % n == k - 1' "$LIST" > "$LIST.p"
  mv "$LIST.p" "$LIST"
else
  fams=${FAMILIES:-$("$HOSTILE" families | awk '{ print $1 }' | grep -vx plain | tr '\n' ',')}
  for f in ${fams//,/ }; do
    for ((s = FIRST; s < FIRST + SEEDS; ++s)); do echo "$f $s" >> "$LIST"; done
  done
fi

# The limits: from the file of an earlier plain run, or measured now.
PLAIN_BROKEN=0
if [[ -n $LIMITS && -r $LIMITS && $PLAIN_ONLY == 0 ]]; then
  while read -r program cpu mem; do
    LIMIT_CPU[$program]=$cpu
    LIMIT_MEM[$program]=$mem
  done < "$LIMITS"
fi
if ((PLAIN_ONLY)); then
  [[ -n $LIMITS ]] || { echo "hostile.sh: --plain-only needs --limits FILE"; exit 2; }
  plain_programs=$GAME_PROGRAMS
  [[ -x $LAUNCHER ]] && plain_programs+=" $LAUNCHER_PROGRAMS"
  baseline "$plain_programs"
  : > "$LIMITS.new"
  for program in $plain_programs; do echo "$program ${LIMIT_CPU[$program]} ${LIMIT_MEM[$program]}" >> "$LIMITS.new"; done
  mv "$LIMITS.new" "$LIMITS"
  cat "$CASES_DIR/plain.txt"
  exit $PLAIN_BROKEN
fi

# Every case written first: the programs they aim at are those whose plain
# runs set limits.
MADE=$WORK/made.txt
: > "$MADE"
needed=
while read -r family seed chosen; do
  dir=$CASES_DIR/$family-$seed
  rm -rf "$dir"
  if ! "$HOSTILE" make "$family" "$seed" "$dir" > /dev/null 2> "$WORK/make.err"; then
    echo "$family $seed make BROKEN: $(head -1 "$WORK/make.err")"
    failed_make=1
    continue
  fi
  # A case line may name its programs; else those the case aims at.
  [[ -n $chosen ]] && sed -i "s/^programs: .*/programs: $chosen/" "$dir/case.txt"
  echo "$family $seed" >> "$MADE"
  case $PROGRAMS in
    aimed) needed+=" $(sed -n 's/^programs: //p' "$dir/case.txt")" ;;
    all) needed=$ALL_PROGRAMS ;;
    *) needed=${PROGRAMS//,/ } ;;
  esac
done < "$LIST"
# check always runs; install needs build.
needed=$(echo "check $needed" | tr ' ' '\n' | sort -u | tr '\n' ' ')
[[ " $needed " == *" install "* ]] && needed+=" build"
missing=
for program in $needed; do
  [[ $program == studio-* && ! -x $STUDIO ]] && continue  # the studio not built: its runs are left out
  [[ $program == launcher-* && ! -x $LAUNCHER ]] && continue
  [[ -n ${LIMIT_CPU[$program]:-} ]] || missing+=" $program"
done
[[ -n $missing ]] && baseline "$missing"

RESULTS=$CASES_DIR/results.txt
: > "$RESULTS"
run_case() {
  local family=$1 seed=$2 dir=$CASES_DIR/$1-$2 programs ok_said=0 program verdict cmd key expected
  setup_library "$dir"
  echo "$family $seed: $(head -1 "$dir/case.txt")"
  case $PROGRAMS in
    aimed) programs=$(sed -n 's/^programs: //p' "$dir/case.txt") ;;
    all) programs=$ALL_PROGRAMS ;;
    *) programs=${PROGRAMS//,/ } ;;
  esac
  # check first: its "ok" decides whether a refused budget breaks the loads.
  local ordered="check"
  for program in $programs; do [[ $program != check ]] && ordered+=" $program"; done
  [[ " $programs " == *" install "* && " $programs " != *" build "* ]] && ordered=${ordered/install/build install}
  local status=0
  for program in $ordered; do
    [[ -n ${LIMIT_CPU[$program]:-} ]] || continue
    cmd=$(expand "$(command_of "$dir" "$program")")
    if [[ $program == install ]]; then
      local archive
      archive=$(cd "$dir/built" 2> /dev/null && ls | head -1)
      [[ -n $archive ]] || continue
      cmd=${cmd//ARCHIVE/$archive}
    fi
    if [[ $program == launcher-* ]] && ! make_game "$dir" > "$dir/overlay.txt"; then
      echo "$family $seed $program BROKEN: $(cat "$dir/overlay.txt")"
      status=1
      continue
    fi
    local extra=
    ((ok_said)) && [[ $program != check && $program != list && $program != build && $program != install && $program != launcher-* ]] && extra=--pack-ok
    verdict=$(run_one "$dir" "$program" "${LIMIT_CPU[$program]}" "${LIMIT_MEM[$program]}" "$cmd" $extra)
    if [[ $program == check ]] && [[ $(tail -1 "$dir/check.log" 2> /dev/null) == ok ]]; then ok_said=1; fi
    key="$family $seed $program"
    expected=${EXPECTED[$key]:-0}
    local head=${verdict%%$'\n'*}
    if [[ $head == kept* ]]; then
      if ((expected)); then echo "$key NOW KEPT (listed as a known failure): $head"; status=1; else echo "$key $head"; fi
    else
      if ((expected)); then echo "$key known failure: ${verdict//$'\n'/ |}"; else
        echo "$key BROKEN: ${verdict//$'\n'/ |}"
        # What the program said, controls shown as text, for a break seen once.
        head -3 "$dir/$program.log" 2> /dev/null | cut -c1-300 | cat -v | sed 's/^/    | /'
        status=1
      fi
    fi
  done
  [[ -z $KEEP ]] && rm -rf "$dir"
  return $status
}

failed=${failed_make:-0}
# Cases run JOBS at a time; each one's lines are printed when it ends.
mkdir -p "$WORK/out"
report_done() {
  local f
  for f in "$WORK"/out/*.done; do
    [[ -e $f ]] || continue
    cat "${f%.done}.txt" | tee -a "$RESULTS"
    [[ $(cat "$f") == 0 ]] || failed=1
    rm -f "$f" "${f%.done}.txt"
  done
}
while read -r family seed; do
  while (($(jobs -pr | grep -vx "${XVFB_PID:-none}" | wc -l) >= JOBS)); do
    wait -n 2> /dev/null || true
    report_done
  done
  (
    run_case "$family" "$seed" > "$WORK/out/$family-$seed.txt"
    echo $? > "$WORK/out/$family-$seed.done"
  ) &
done < "$MADE"
while (($(jobs -pr | grep -vx "${XVFB_PID:-none}" | wc -l) > 0)); do
  wait -n 2> /dev/null || true
  report_done
done
report_done
exit $failed
