#!/usr/bin/env bash
# The front end's window with heavy mods on a virtual X display: a title
# menu layer whose tick handler asks, in a loop, to leave for a node the
# title is not linked to (the flow's complaints and requests flood), and one
# a screens pack gives 10,000 added pictures over 2,000 files. With each the
# window keeps ticking (48 ticks within 60 s of the program's CPU time, far
# over their normal cost), takes Escape as the front end's back button (the
# layer is told of the press; the window stays), and closes with status 0
# within 10 s of a termination request or of a window manager's close.
# Skips (77) without Xvfb unless CI is set.
# Arguments: kro-game, kro_game_xkey, kro-demodata, kro_game_femods.
set -u
GAME=$1 XKEY=$2 DEMODATA=$3 FEMODS=$4
. "$(dirname "$0")/../../../scripts/xvfb-lib.sh"
xvfb_begin
"$DEMODATA" "$WORK/data" > /dev/null || exit 1
export KRO_LIBRARY="$WORK/lib" KRO_SETTINGS="$WORK/settings.ron" KRO_SAVE_DIR="$WORK/saves" HOME="$WORK"
export SDL_AUDIODRIVER=dummy KRO_NO_SAVE= KRO_FE_LOG=
unset KRO_PROFILE KRO_DATA KRO_FROM_LAUNCHER KRO_SCREEN_PACK KRO_FLOW_LOG
cd "$WORK" || exit 1
for mod in exits adds; do "$FEMODS" "$mod" "mod-$mod" || exit 1; done
xvfb_start 640x480x24

status=0
fail() { echo "FAILED: $*"; status=1; }
# The program's CPU time in clock ticks, and the last tick its layer printed.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2> /dev/null; }
last_tick() { grep -o '^\[[0-9]* card [^]]*\] tick$' "$1" | tail -1 | sed 's/^\[\([0-9]*\).*/\1/'; }
HZ=$(getconf CLK_TCK)

# run MOD HOW: the mod's window from the title; once it has ticked 48 times,
# Escape, then a close by HOW: TERM once (a second one may come while the
# window is already gone and its handler with it), or close, asked again
# every second (a window may not take events yet).
run() {
  local mod=$1 how=$2 err="$WORK/$1-$2.err" pid first cpu0 now ended=0 asked=0
  local screens=()
  [[ -d mod-$mod/screens ]] && screens=(KRO_SCREEN_PACK="$WORK/mod-$mod/screens")
  env "${screens[@]}" "$GAME" --data data --mods "mod-$mod" frontend boot --size 320x240 2> "$err" &
  pid=$!
  if ! xvfb_wait_line '\] tick$' "$err" 120; then
    fail "$mod: no tick within 120 s"
  else
    first=$(last_tick "$err")
    cpu0=$(cpu_ticks $pid)
    for _ in $(seq 1 1200); do
      now=$(last_tick "$err")
      ((now - first >= 48)) && break
      kill -0 $pid 2> /dev/null || break
      sleep 0.1
    done
    ((now - first >= 48)) || fail "$mod: $((now - first)) ticks in 120 s"
    local spent=$((($(cpu_ticks $pid) - cpu0) / HZ))
    ((spent <= 60)) || fail "$mod: 48 ticks took $spent s of CPU time"
    # Escape is the menus' back button: the layer hears of it, the window stays.
    for _ in $(seq 1 20); do
      "$XKEY" Escape 2> /dev/null || true
      xvfb_wait_line '\] pressed$' "$err" 1 && break
    done
    grep -q '\] pressed$' "$err" || fail "$mod: Escape was not taken within 20 s"
    kill -0 $pid 2> /dev/null || fail "$mod: the window went on Escape"
  fi
  for _ in $(seq 1 10); do
    case $how in
      TERM) ((asked)) || kill -TERM $pid 2> /dev/null; asked=1 ;;
      close) "$XKEY" --close 2> /dev/null || true ;;
    esac
    for _ in $(seq 1 10); do kill -0 $pid 2> /dev/null || break 2; sleep 0.1; done
  done
  if kill -0 $pid 2> /dev/null; then
    fail "$mod: still running 10 s after $how"
    kill -KILL $pid 2> /dev/null
  fi
  wait $pid || ended=$?
  ((ended == 0)) || fail "$mod: ended by $how with $ended"
  if ((status)); then tail -20 "$err"; fi
}

for mod in exits adds; do
  for how in TERM close; do run "$mod" "$how"; done
done
# The flood is told once, not a line a request.
n=$(grep -c "is not linked to the current node" "$WORK/exits-TERM.err")
((n == 1)) || fail "the flow's complaint was told $n times"
exit $status
