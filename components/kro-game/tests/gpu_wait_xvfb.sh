#!/usr/bin/env bash
# Windows that wait for a pack shader that never ends still close on a
# virtual X display: the match window and the front end's window during the
# shaders' first draw (SIGTERM, a window manager's close), the match window
# during a frame that stalls later (a close, Escape), and an online joiner's
# window during the first draw (SIGTERM). Each ends within 20 s, far under
# the 10 s each wait may take, with the status its close gives, and without
# the line of a wait that ran out. Skips (77) without Xvfb unless CI is set.
# Arguments: kro-game, kro_game_xkey, kro-demodata.
set -u
GAME=$1 XKEY=$2 DEMODATA=$3
. "$(dirname "$0")/../../../scripts/xvfb-lib.sh"
xvfb_begin
"$DEMODATA" "$WORK/data" > /dev/null || exit 1
export KRO_LIBRARY="$WORK/lib" KRO_SETTINGS="$WORK/settings.ron" KRO_SAVE_DIR="$WORK/saves" HOME="$WORK"
export KRO_STUN_SERVERS= SDL_AUDIODRIVER=dummy KRO_NO_SAVE=
unset KRO_PROFILE KRO_DATA KRO_FROM_LAUNCHER KRO_ONLINE_LOG
cd "$WORK" || exit 1
xvfb_start 1280x720x24

# A pack whose post pass loops: from its first draw ("now"), or only once the
# game's clock passes a quarter second ("later").
spin_pack() {
  local when=$1 cond='true'
  [[ $when == later ]] && cond='post.time.x > 0.25'
  mkdir -p lib/packs/demo.spin/shaders
  printf '(id: "demo.spin", name: "Spin", version: "1.0.0")\n' > lib/packs/demo.spin/pack.ron
  printf '(post: [(file: "spin.wgsl", params: [0.5])])\n' > lib/packs/demo.spin/shaders/shaders.ron
  printf '@fragment\nfn fs_main(in: PostIn) -> @location(0) vec4<f32> {\n    var x = 0.0;\n    if (%s) { loop { if (param(0u) > 1e30) { break; } x = x + 1.0; } }\n    return picture_at(in.uv) + vec4<f32>(x, 0.0, 0.0, 0.0);\n}\n' "$cond" > lib/packs/demo.spin/shaders/spin.wgsl
  printf '(packs: [(id: "demo.spin", enabled: true)])\n' > lib/profile.ron
}

status=0
fail() { echo "FAILED: $*"; status=1; }

# close_during NAME HOW WANT ERR PID: once ERR has an adapter line (at most
# 60 s), and SETTLE seconds more, closes by HOW (TERM, once: a second one
# may come once the window and its handler are gone; close or a key, asked
# again every second, since a window may not be mapped yet); the program
# must end within 20 s with status WANT and no line of a wait that ran out.
SETTLE=0
close_during() {
  local name=$1 how=$2 want=$3 err=$4 pid=$5 ended=0 asked=0
  xvfb_wait_line "adapter:" "$err" 60 || fail "$name: no adapter line"
  sleep "$SETTLE"
  for _ in $(seq 1 20); do
    case $how in
      TERM) ((asked)) || kill -TERM "$pid" 2> /dev/null; asked=1 ;;
      close) "$XKEY" --close 2> /dev/null || true ;;
      *) "$XKEY" "$how" 2> /dev/null || true ;;
    esac
    for _ in $(seq 1 10); do kill -0 "$pid" 2> /dev/null || break 2; sleep 0.1; done
  done
  if kill -0 "$pid" 2> /dev/null; then
    fail "$name: still running 20 s after $how"
    kill -KILL "$pid" 2> /dev/null
  fi
  wait "$pid" || ended=$?
  [[ $ended == "$want" ]] || fail "$name: ended by $how with $ended, not $want"
  if grep -q "did not finish within" "$err"; then fail "$name: a wait ran out before $how was taken"; fi
  [[ $status == 0 ]] || cat "$err"
}

spin_pack now
for how in TERM close; do
  "$GAME" --data data play --size 320x180 2> "play-$how.err" &
  close_during "the match window in the first draw" "$how" 0 "play-$how.err" $!
  "$GAME" --data data frontend boot --size 320x240 2> "fe-$how.err" &
  close_during "the front end in the first draw" "$how" 0 "fe-$how.err" $!
done

# The first draw passes; the match's frames then stall.
spin_pack later
SETTLE=3
for how in close Escape; do
  "$GAME" --data data play --size 320x180 2> "frame-$how.err" &
  close_during "the match window in a stalled frame" "$how" 0 "frame-$how.err" $!
done

# An online joiner's window: SIGTERM leaves the session and ends the
# program by the signal.
spin_pack now
SETTLE=0
hosting() { for _ in $(seq 1 1200); do p=$(sed -n "s/^@online hosting //p" "$1" 2> /dev/null); [[ -n $p ]] && { echo "$p"; return; }; sleep 0.05; done; }
KRO_LIBRARY="$WORK/host-lib" "$GAME" --data data online host --port 0 --no-upnp --time 30 --out h.txt > h.out 2> h.err < /dev/null &
hp=$!
port=$(hosting h.out)
"$GAME" --data data online join "127.0.0.1:$port" --size 320x180 > j.out 2> j.err < /dev/null &
jp=$!
for _ in $(seq 1 1200); do grep -q "^@online connected" j.out && break; sleep 0.05; done
close_during "the online window in the first draw" TERM 143 j.err $jp
kill -TERM $hp 2> /dev/null
wait $hp 2> /dev/null
exit $status
