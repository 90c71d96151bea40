#!/usr/bin/env bash
# kro-game online in a window on a virtual X display. First a joiner's
# window whose host never answers its hello: Escape, then SIGTERM, end the
# wait at once (exit status 0, then by the signal), long before the hello's
# 60 s. A host's window waiting for a joiner ends by SIGTERM. Then a joiner's window whose host stops answering after the set-up:
# Escape gives the wait up at once (exit status 0). Then a host's window against a headless
# joiner that plays 3 s and leaves: the host reports the end, saves a frame
# with the status band on F12 and leaves on Escape: the frame shows the
# HUD's score boxes over the sky and the band across its middle, the match
# dimmed under it. Skips (77) without Xvfb unless CI is set. Arguments:
# kro-game, kro_game_xkey, kro-demodata, where the frame is copied, and
# kro_game_xregion.
set -u
GAME=$1 XKEY=$2 DEMODATA=$3 OUT=$4 XREGION=$5
. "$(dirname "$0")/../../../scripts/xvfb-lib.sh"
xvfb_begin
"$DEMODATA" "$WORK/data" >/dev/null || exit 1
export KRO_LIBRARY="$WORK/lib" KRO_SETTINGS="$WORK/settings.ron" KRO_SAVE_DIR="$WORK/saves" HOME="$WORK"
export KRO_STUN_SERVERS= SDL_AUDIODRIVER=dummy
unset KRO_PROFILE KRO_DATA KRO_FROM_LAUNCHER KRO_ONLINE_LOG
cd "$WORK" || exit 1
xvfb_start 1280x720x24
(
  # The deadlines below are bounds for a busy machine, not the pace expected.
  hosting() { for _ in $(seq 1 1200); do p=$(sed -n "s/^@online hosting //p" "$1" 2>/dev/null); [[ -n $p ]] && { echo "$p"; return; }; sleep 0.05; done; }
  status=0
  # Nothing answers on a port bound and never read.
  silent_port=$(python3 -c 'import os,socket,sys,time
s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); sys.stdout.flush(); os.close(1); time.sleep(120)' &
    echo $! >silent.pid)
  for how in Escape TERM; do
    "$GAME" --data data online join "127.0.0.1:$silent_port" --size 320x180 >j0.out 2>j0.err </dev/null &
    jp=$!
    for _ in $(seq 1 1200); do grep -q "^@online joining" j0.out && break; sleep 0.05; done
    # At most 30 s, where the hello alone would wait 60 s.
    for _ in $(seq 1 30); do
      if [[ $how == Escape ]]; then "$XKEY" Escape || true; else kill -TERM $jp 2>/dev/null; fi
      for _ in $(seq 1 10); do kill -0 $jp 2>/dev/null || break 2; sleep 0.1; done
    done
    if kill -0 $jp 2>/dev/null; then echo "FAILED: the window waiting for the hello kept on after $how"; kill -KILL $jp; status=1; fi
    wait $jp
    ended=$?
    want=0; [[ $how == TERM ]] && want=143
    [[ $ended == "$want" ]] || { echo "FAILED: the joiner given up by $how exits $ended"; cat j0.err; status=1; }
    grep -q "^@online error" j0.out && { echo "FAILED: giving the hello up by $how is no error"; status=1; }
  done
  kill "$(cat silent.pid)" 2>/dev/null
  # A host's window waiting for a joiner, ended by SIGTERM, ends by it too.
  "$GAME" --data data online host --port 0 --no-upnp --size 320x180 >h0.out 2>h0.err </dev/null &
  hp=$!
  hosting h0.out >/dev/null
  kill -TERM $hp 2>/dev/null
  for _ in $(seq 1 300); do kill -0 $hp 2>/dev/null || break; sleep 0.1; done
  if kill -0 $hp 2>/dev/null; then echo "FAILED: the waiting host kept on after TERM"; kill -KILL $hp; status=1; fi
  wait $hp
  ended=$?
  [[ $ended == 143 ]] || { echo "FAILED: the waiting host ended by TERM exits $ended"; cat h0.err; status=1; }
  "$GAME" --data data online host --port 0 --no-upnp --time 3 --out h1.txt >h1.out 2>h1.err </dev/null &
  hp=$!
  port=$(hosting h1.out)
  "$GAME" --data data online join "127.0.0.1:$port" --size 320x180 >j1.out 2>j1.err </dev/null &
  jp=$!
  # The host stops once the joiner has its set-up: its start never comes.
  for _ in $(seq 1 6000); do grep -q "^@online connected" j1.out && break; sleep 0.01; done
  kill -STOP $hp
  # The arena is built (its light probes baked): the window now waits.
  for _ in $(seq 1 1200); do grep -q "^light probes:" j1.err && break; sleep 0.1; done
  # Escape until the window goes (a press before the window takes keys is
  # lost on a busy machine), for at most 30 s.
  for _ in $(seq 1 30); do
    "$XKEY" Escape || true
    for _ in $(seq 1 10); do kill -0 $jp 2>/dev/null || break 2; sleep 0.1; done
  done
  if kill -0 $jp 2>/dev/null; then echo "FAILED: the waiting window kept on after Escape"; kill $jp; status=1; fi
  wait $jp || { echo "FAILED: the joiner given up exits $?"; status=1; }
  kill -CONT $hp; kill $hp 2>/dev/null; wait $hp 2>/dev/null

  "$GAME" --data data online host --port 0 --no-upnp --size 320x180 >h2.out 2>h2.err </dev/null &
  hp=$!
  port=$(hosting h2.out)
  "$GAME" --data data online join "127.0.0.1:$port" --time 3 --out j2.txt >j2.out 2>j2.err </dev/null \
    || { echo "FAILED: the headless joiner exits $?"; status=1; }
  for _ in $(seq 1 600); do grep -q "^@online over " h2.out && break; sleep 0.1; done
  for _ in $(seq 1 20); do
    "$XKEY" F12 || true
    for _ in $(seq 1 10); do grep -q "^saved match.png" h2.err && break 2; sleep 0.1; done
  done
  for _ in $(seq 1 30); do
    "$XKEY" Escape || true
    for _ in $(seq 1 10); do kill -0 $hp 2>/dev/null || break 2; sleep 0.1; done
  done
  if kill -0 $hp 2>/dev/null; then echo "FAILED: the host window kept on after Escape"; kill $hp; status=1; fi
  wait $hp || { echo "FAILED: the host window exits $?"; status=1; }
  exit $status
)
status=$?
failed=0
fail() { echo "FAILED: $*"; failed=1; }
[[ $status == 0 ]] || failed=1
grep -qx "@online connected 127.0.0.1:[0-9]*" j1.out || fail "the first joiner did not connect"
grep -q "^@online start" j1.out && fail "the first joiner started"
grep -q "^@online error" j1.out && fail "giving up is no error"
grep -qx "@online start [0-9]* [0-9]*" h2.out || fail "the host window did not start"
grep -qx "@online over the other player left (left the game)" h2.out || fail "no over line: $(cat h2.out)"
grep -qx "saved match.png" h2.err || fail "no frame saved"
[[ $(head -c 4 match.png | tail -c 3) == PNG ]] || fail "match.png is no PNG"
if [[ -f match.png ]]; then
  cp match.png "$OUT"
  shows() { xvfb_expect_colour "$1" "$XREGION" match.png "${@:2}" || failed=1; }
  # The england stadium's sky above its stands; the band darkens the pitch
  # it lies over (the pitch below it is a bright green).
  shows "the sky above the stands" 8 40 60 160 100 190 140 230
  shows "the status band (left)" 8 88 15 55 40 90 20 60
  shows "the status band (right)" 312 88 15 55 40 90 20 60
  shows "the pitch below the band" 8 120 40 110 120 200 50 120
  shows "the left score box's frame" 80 24 200 255 190 255 110 200
  shows "the left score box's first cell" 84 24 0 80 0 80 0 90
  shows "the left score box's gold token" 112 24 200 255 170 255 40 140
  shows "the right score box's gold token" 208 24 200 255 170 255 40 140
  shows "the right score box's frame" 216 24 200 255 190 255 110 200
  shows "the right score box's first cell" 220 24 0 80 0 80 0 90
fi
if [[ $failed != 0 ]]; then
  for f in j1.out j1.err h2.out h2.err j2.out j2.err; do echo "== $f"; cat "$f"; done
fi
exit $failed
