# The start of every test that opens windows on a virtual X display;
# sourced, never run:
#   . "$(dirname "$0")/../../../scripts/xvfb-lib.sh"
#   xvfb_begin               # skips (77) without Xvfb unless CI is set; makes WORK
#   xvfb_start 1280x720x24   # a private server, DISPLAY and XAUTHORITY set
# On every exit (a signal too) the programs the script still runs in the
# background are ended, then the server, and WORK is removed.

XVFB_PID=

# Ends the script's background programs still running (a stopped one too)
# and the server, each asked first and killed after 5 s, then removes WORK.
xvfb_cleanup() {
  local status=$? pids p alive
  pids=$(jobs -pr)
  for p in $pids; do
    if [[ $p != "$XVFB_PID" ]]; then kill -TERM "$p" 2> /dev/null || true; kill -CONT "$p" 2> /dev/null || true; fi
  done
  if [[ -n $XVFB_PID ]]; then kill -TERM "$XVFB_PID" 2> /dev/null || true; fi
  for _ in $(seq 1 50); do
    alive=0
    for p in $pids; do if kill -0 "$p" 2> /dev/null; then alive=1; fi; done
    ((alive)) || break
    sleep 0.1
  done
  for p in $(jobs -pr); do kill -KILL "$p" 2> /dev/null || true; done
  wait 2> /dev/null || true
  if [[ -n ${WORK:-} ]]; then rm -rf "$WORK"; fi
  exit "$status"
}

# Skips the test (77) when Xvfb or xauth is missing, unless CI is set; then
# WORK, a folder of the test's own, and the clean-up on every exit.
xvfb_begin() {
  if ! command -v Xvfb > /dev/null || ! command -v xauth > /dev/null; then
    [[ -n "${CI:-}" ]] && { echo "Xvfb or xauth is missing"; exit 1; }
    exit 77
  fi
  WORK=$(mktemp -d)
  trap xvfb_cleanup EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

# xvfb_start WxHxD: a server on a free display, reachable only with the
# random key in WORK; waits at most XVFB_WAIT seconds (20) for it to answer.
# Mesa's CPU device keeps allocations until it is unloaded at exit, which
# the leak checker of a sanitized build would count: from here on leaks are
# not checked.
xvfb_start() {
  local dir="$WORK/xvfb" key display=
  mkdir -p "$dir"
  key=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  # The server takes every key of its file whatever display it names.
  : > "$dir/server"
  : > "$dir/client"
  xauth -q -f "$dir/server" add :0 . "$key"
  # A black root (-br): where no window is drawn the screen is one colour,
  # never the server's two-colour pattern. No reset (-noreset): a server
  # resets once its last client leaves, and a program connecting meanwhile
  # is refused.
  Xvfb -displayfd 3 -screen 0 "$1" -br -noreset -nolisten tcp -auth "$dir/server" 3> "$dir/display" > "$dir/log" 2>&1 &
  XVFB_PID=$!
  local tenths=$((${XVFB_WAIT:-20} * 10))
  for _ in $(seq 1 "$tenths"); do
    read -r display < "$dir/display" || true
    [[ -n $display ]] && break
    kill -0 "$XVFB_PID" 2> /dev/null || { echo "Xvfb ended at start:"; cat "$dir/log"; exit 1; }
    sleep 0.1
  done
  [[ -n $display ]] || { echo "Xvfb gave no display within ${XVFB_WAIT:-20} s:"; cat "$dir/log"; exit 1; }
  export DISPLAY=":$display" XAUTHORITY="$dir/client"
  xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$key"
  # Servers started side by side can name a display before a client can
  # open it: the tests begin once one has.
  local opened=0
  for _ in $(seq 1 "$tenths"); do
    xdpyinfo > /dev/null 2>&1 && { opened=1; break; }
    kill -0 "$XVFB_PID" 2> /dev/null || { echo "Xvfb ended at start:"; cat "$dir/log"; exit 1; }
    sleep 0.1
  done
  ((opened)) || { echo "Xvfb's display $DISPLAY did not open within ${XVFB_WAIT:-20} s:"; cat "$dir/log"; exit 1; }
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
}

# xvfb_wait_line REGEXP FILE SECONDS: whether a line of the file matches
# within the time, looked for every 0.1 s.
xvfb_wait_line() {
  for _ in $(seq 1 $(($3 * 10))); do
    grep -q -- "$1" "$2" 2> /dev/null && return 0
    sleep 0.1
  done
  return 1
}

# xvfb_shoot READY SECONDS SHOT OUT PROGRAM ARGS...: the program on the
# display with its standard error in WORK/err. Once a line matches READY
# (none when empty; waited for at most XVFB_READY_WAIT s, 60) and SECONDS
# more have passed, `SHOT OUT` captures the screen; a capture that fails (a
# screen of fewer than two colours: nothing drawn yet) is tried again every
# 0.5 s while the program runs, for at most XVFB_SHOT_WAIT s (30). Then a
# termination request and the program's errors printed. Returns 1 when
# READY never came or no capture succeeded, else the program's exit status.
xvfb_shoot() {
  local ready=$1 seconds=$2 shot=$3 out=$4 pid status=0 shot_ok=0 tries
  shift 4
  "$@" 2> "$WORK/err" &
  pid=$!
  if [[ -n $ready ]] && ! xvfb_wait_line "$ready" "$WORK/err" "${XVFB_READY_WAIT:-60}"; then
    echo "xvfb_shoot: no line matching '$ready' within ${XVFB_READY_WAIT:-60} s"
    status=1
  else
    sleep "$seconds"
    tries=$((${XVFB_SHOT_WAIT:-30} * 2))
    for _ in $(seq 1 "$tries"); do
      if "$shot" "$out"; then shot_ok=1; break; fi
      kill -0 "$pid" 2> /dev/null || break
      sleep 0.5
    done
    ((shot_ok)) || { echo "xvfb_shoot: no capture of $out showed a drawn screen"; status=1; }
  fi
  kill -TERM "$pid" 2> /dev/null || true
  local exited=0
  wait "$pid" || exited=$?
  cat "$WORK/err"
  ((status)) && return "$status"
  return "$exited"
}

# xvfb_expect_colour WHAT XREGION PNG X Y RLO RHI GLO GHI BLO BHI: whether
# the picture's pixel at (X, Y), as the game's kro_game_xregion tool reads
# it, has each channel in its range; says what was found when not.
xvfb_expect_colour() {
  local what=$1 xregion=$2 png=$3 x=$4 y=$5 r g b
  read -r _ r g b _ < <("$xregion" "$png" "$png" "$x" "$y" 1 1) || { echo "$what: no pixel ($x, $y) in $png"; return 1; }
  if ((r >= $6 && r <= $7 && g >= $8 && g <= $9 && b >= ${10} && b <= ${11})); then return 0; fi
  echo "$what at ($x, $y): rgb $r $g $b, wanted $6-$7 $8-$9 ${10}-${11}"
  return 1
}
