#!/usr/bin/env bash
# Two headless online games on loopback: the host on a port the system
# chooses, the joiner at 127.0.0.1; both play 5 s with scripted players and
# must end with the same tick, score and checksum, write the launcher's
# lines, and (with KRO_ONLINE_LOG) two byte-identical frame logs.
# Arguments: the kro-game and kro-demodata programs.
set -u
GAME=$1
DEMODATA=$2
WORK=$(mktemp -d)
HOST_PID=
cleanup() {
  [[ -n $HOST_PID ]] && kill "$HOST_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK"
failed=0
fail() { echo "FAILED: $*"; failed=1; }

"$DEMODATA" data >/dev/null || { echo "FAILED: kro-demodata"; exit 1; }
export HOME=$WORK KRO_LIBRARY=$WORK/lib KRO_SETTINGS=$WORK/settings.ron KRO_ONLINE_LOG=1 KRO_STUN_SERVERS=
unset KRO_PROFILE KRO_DATA KRO_FROM_LAUNCHER KRO_BOT_PAUSE

timeout 60 "$GAME" --data data --no-packs online host --port 0 --no-upnp --time 5 --out h.txt \
  >h.out 2>h.err </dev/null &
HOST_PID=$!
port=
for _ in $(seq 1 400); do
  port=$(sed -n 's/^@online hosting \([0-9][0-9]*\)$/\1/p' h.out)
  [[ -n $port ]] && break
  kill -0 "$HOST_PID" 2>/dev/null || break
  sleep 0.05
done
if [[ -z $port ]]; then
  echo "FAILED: no hosting line"; cat h.out h.err; exit 1
fi
timeout 60 "$GAME" --data data --no-packs online join "127.0.0.1:$port" --time 5 --out j.txt \
  >j.out 2>j.err </dev/null
joined=$?
wait "$HOST_PID"
hosted=$?
HOST_PID=
[[ $hosted == 0 ]] || fail "the host exits $hosted"
[[ $joined == 0 ]] || fail "the joiner exits $joined"

line() { grep -x "$2.*" "$1" | head -1; }
for key in tick score checksum frames; do
  h=$(line h.txt "$key ") j=$(line j.txt "$key ")
  [[ -n $h && $h == "$j" ]] || fail "'$key' differs: host '$h', joiner '$j'"
done
[[ $(line h.txt "tick ") == "tick 120" ]] || fail "the host stopped at $(line h.txt 'tick ')"
[[ $(line h.txt "seat ") == "seat 0" && $(line j.txt "seat ") == "seat 1" ]] || fail "seats"
for f in h.txt j.txt; do
  case $(line "$f" "end ") in
    "end none" | "end the other player left (left the game)") ;;
    *) fail "$f ends: $(line "$f" 'end ')" ;;
  esac
done

grep -qx "@online joined 127.0.0.1:[0-9]*" h.out || fail "no joined line"
grep -qx "@online joining 127.0.0.1:$port" j.out || fail "no joining line"
grep -qx "@online connected 127.0.0.1:$port" j.out || fail "no connected line"
for f in h.out j.out; do
  grep -qx "@online start [1-8] [0-9]*" "$f" || fail "no start line in $f"
  grep -qx "@online end [0-9]* [0-9]*" "$f" || fail "no end line in $f"
  if grep -v '^@online ' "$f" | grep -q .; then fail "$f holds other lines"; fi
done
start_h=$(line h.out "@online start ") start_j=$(line j.out "@online start ")
[[ ${start_h% *} == "${start_j% *}" ]] || fail "delays differ: '$start_h' '$start_j'"

logs=$WORK/lib/logs
[[ -f $logs/online-frames-0.txt && -f $logs/online-frames-1.txt ]] || fail "frame logs: $(ls -A "$logs" 2>&1)"
cmp -s "$logs/online-frames-0.txt" "$logs/online-frames-1.txt" || fail "the frame logs differ"
[[ $(wc -l <"$logs/online-frames-0.txt") -ge 121 ]] || fail "short frame log"
[[ $(ls -A "$logs" | wc -l) == 2 ]] || fail "left in logs: $(ls -A "$logs")"

# A host ended by SIGTERM mid-match tells the joiner that it left, finishes
# its frame log (no temporary file stays) and ends by that signal.
export KRO_LIBRARY=$WORK/lib2
timeout 60 "$GAME" --data data --no-packs online host --port 0 --no-upnp --time 30 --out h2.txt \
  >h2.out 2>h2.err </dev/null &
HOST_PID=$!
port=
for _ in $(seq 1 400); do
  port=$(sed -n 's/^@online hosting \([0-9][0-9]*\)$/\1/p' h2.out)
  [[ -n $port ]] && break
  sleep 0.05
done
timeout 60 "$GAME" --data data --no-packs online join "127.0.0.1:$port" --time 30 --out j2.txt \
  >j2.out 2>j2.err </dev/null &
JOIN_PID=$!
for _ in $(seq 1 600); do grep -q "^@online start" h2.out && break; sleep 0.05; done
sleep 1
kill -TERM "$HOST_PID"
wait "$HOST_PID"
hosted=$?
HOST_PID=
wait "$JOIN_PID"
joined=$?
[[ $hosted == 143 ]] || fail "the host ended by SIGTERM exits $hosted"
[[ $joined == 0 ]] || fail "the joiner of a host ended by SIGTERM exits $joined"
[[ $(line j2.txt "end ") == "end the other player left (left the game)" ]] || fail "j2.txt ends: $(line j2.txt 'end ')"
logs=$WORK/lib2/logs
[[ -f $logs/online-frames-0.txt ]] || fail "the host's frame log: $(ls -A "$logs" 2>&1)"
[[ $(ls -A "$logs" | wc -l) == 2 ]] || fail "left in logs after SIGTERM: $(ls -A "$logs")"

if [[ $failed != 0 ]]; then
  for f in h.out h.err j.out j.err h.txt j.txt h2.out h2.err j2.out j2.err j2.txt; do echo "== $f"; cat "$f"; done
fi
exit $failed
