#!/usr/bin/env bash
# Online play over a delayed, lossy link: a headless host and joiner with
# scripted players, the joiner reaching the host through
# scripts/online-relay.py, in two network namespaces joined by a veth pair
# when this machine allows it (root), else both on loopback. Prints the
# round trip and input delay the games chose, the input latency that adds,
# and how long the match stood still waiting for frames.
# Usage: online-measure.sh GAME DEMODATA [DELAY_MS JITTER_MS LOSS SECONDS]
set -u
GAME=$(realpath "$1")
DEMODATA=$(realpath "$2")
DELAY=${3:-40} JITTER=${4:-10} LOSS=${5:-0.05} SECS=${6:-20}
RELAY=$(dirname "$(realpath "$0")")/online-relay.py
WORK=$(mktemp -d)
NS_A=kro_measure_a NS_B=kro_measure_b
in_a=() in_b=()
setup_ns() {
  ip netns add $NS_A 2>/dev/null || return 1
  ip netns add $NS_B && ip link add kro_ma type veth peer name kro_mb &&
    ip link set kro_ma netns $NS_A && ip link set kro_mb netns $NS_B &&
    ip -n $NS_A addr add 10.78.0.1/24 dev kro_ma && ip -n $NS_B addr add 10.78.0.2/24 dev kro_mb &&
    ip -n $NS_A link set lo up && ip -n $NS_B link set lo up &&
    ip -n $NS_A link set kro_ma up && ip -n $NS_B link set kro_mb up
}
cleanup() {
  # shellcheck disable=SC2046
  kill $(jobs -p) 2>/dev/null
  ip netns del $NS_A 2>/dev/null
  ip netns del $NS_B 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
if setup_ns; then
  in_a=(ip netns exec $NS_A) in_b=(ip netns exec $NS_B) relay_at=10.78.0.1 where="two network namespaces over veth"
else
  ip netns del $NS_A 2>/dev/null
  relay_at=127.0.0.1 where="loopback"
fi
cd "$WORK" || exit 1
"$DEMODATA" data >/dev/null || exit 1
export HOME=$WORK KRO_LIBRARY=$WORK/lib KRO_SETTINGS=$WORK/settings.ron KRO_STUN_SERVERS=
unset KRO_PROFILE KRO_DATA KRO_FROM_LAUNCHER KRO_BOT_PAUSE KRO_ONLINE_LOG
stamp() { while IFS= read -r l; do printf '%s %s\n' "$(date +%s.%N)" "$l"; done; }

"${in_a[@]}" "$GAME" --data data --no-packs online host --port 0 --no-upnp --time "$SECS" --out h.txt \
  2>h.err </dev/null | stamp >h.out &
port=
for _ in $(seq 1 400); do
  port=$(sed -n 's/^[0-9.]* @online hosting \([0-9][0-9]*\)$/\1/p' h.out)
  [[ -n $port ]] && break
  sleep 0.05
done
[[ -n $port ]] || { echo "no hosting line"; cat h.err; exit 1; }
"${in_a[@]}" python3 "$RELAY" "$relay_at:20099" "127.0.0.1:$port" --delay "$DELAY" --jitter "$JITTER" \
  --loss "$LOSS" --seconds $((SECS + 150)) >relay.out &
sleep 0.5
"${in_b[@]}" "$GAME" --data data --no-packs online join "$relay_at:20099" --time "$SECS" --out j.txt \
  2>j.err </dev/null | stamp >j.out
wait %1
kill %2 2>/dev/null
wait %2

at() { sed -n "s/^\([0-9.]*\) @online $2.*/\1/p" "$1" | head -1; }
field() { sed -n "s/^$2 //p" "$1"; }
echo "link: $where; relay $DELAY ms + 0..$JITTER ms each way, loss $LOSS each way; match $SECS s"
for side in h j; do
  name=$([[ $side == h ]] && echo host || echo joiner)
  s=$(at $side.out start) e=$(at $side.out end) frames=$(field $side.txt frames)
  [[ -n $s && -n $e && -n $frames ]] || { echo "$name: no result"; cat $side.err; continue; }
  awk -v s="$s" -v e="$e" -v f="$frames" -v rtt="$(field $side.txt rtt_ms)" -v d="$(field $side.txt delay)" \
    -v name="$name" -v endtext="$(field $side.txt end)" 'BEGIN {
      wall = e - s - 0.5; ideal = f / 24.0; stall = wall - ideal;
      printf "%s: %d frames; round trip %d ms; input delay %d frames = %.0f ms added input latency; " \
             "match %.2f s for %.2f s of frames: stood still %.2f s (%.1f%%); end: %s\n",
             name, f, rtt, d, d * 1000.0 / 24.0, wall, ideal, stall, 100.0 * stall / ideal, endtext }'
done
echo "checksums: host $(field h.txt checksum), joiner $(field j.txt checksum)"
tail -1 relay.out
