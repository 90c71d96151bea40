#!/usr/bin/env bash
# A host's window asked to close, or sent SIGTERM, during the router mapping
# step ends once the step ends: "the window closed" (exit status 0) or by the
# signal (143), and no "upnp" line, however slow the machine. The fake
# router on loopback stops the host (SIGSTOP) as its first search arrives,
# so the close or the signal is sent while the step still runs, and the
# host goes on only once the step's time is over; the router's description
# address accepts and never answers. Skips (77) without Xvfb
# unless CI is set. Arguments: kro-game, kro_game_xkey, kro-demodata.
set -u
GAME=$1 XKEY=$2 DEMODATA=$3
. "$(dirname "$0")/../../../scripts/xvfb-lib.sh"
xvfb_begin
"$DEMODATA" "$WORK/data" >/dev/null || exit 1
export KRO_LIBRARY="$WORK/lib" KRO_SETTINGS="$WORK/settings.ron" KRO_SAVE_DIR="$WORK/saves" HOME="$WORK"
export KRO_STUN_SERVERS= SDL_AUDIODRIVER=dummy
unset KRO_PROFILE KRO_DATA KRO_FROM_LAUNCHER KRO_ONLINE_LOG
cd "$WORK" || exit 1
xvfb_start 1280x720x24

# The fake router: prints its SSDP port, then for each run (a folder named
# by the line "run DIR" on its input) stops the host named in DIR/host.pid
# at the first search, writes DIR/stopped with whether the host had printed
# its "upnp" line by then, and answers with its silent description.
cat > router.py <<'EOF'
import os, select, signal, socket, sys, threading, time
ssdp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
ssdp.bind(("127.0.0.1", 0))
desc = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
desc.bind(("127.0.0.1", 0))
desc.listen(64)
held = []
def hold():
    while True:
        held.append(desc.accept()[0])
threading.Thread(target=hold, daemon=True).start()
print(ssdp.getsockname()[1], flush=True)
answer = b"HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.1:%d/d.xml\r\n\r\n" % desc.getsockname()[1]
run, pending = None, b""
def put(name, text):
    with open(os.path.join(run, name + ".tmp"), "w") as f:
        f.write(text)
    os.rename(os.path.join(run, name + ".tmp"), os.path.join(run, name))
while True:
    ready, _, _ = select.select([0, ssdp], [], [])
    if 0 in ready:
        got = os.read(0, 4096)
        if not got:
            break
        pending += got
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            run = line.decode().split(" ", 1)[1]
            put("armed", "armed\n")
        continue
    data, peer = ssdp.recvfrom(2048)
    if not data.startswith(b"M-SEARCH"):
        continue
    if run:
        pid_file = os.path.join(run, "host.pid")
        while not os.path.exists(pid_file):
            time.sleep(0.001)
        os.kill(int(open(pid_file).read()), signal.SIGSTOP)
        late = b"@online upnp" in open(os.path.join(run, "h.out"), "rb").read()
        put("stopped", "late\n" if late else "in time\n")
        run = None
    ssdp.sendto(answer, peer)
EOF
mkfifo router.in
python3 router.py < router.in > router.port &
exec 7> router.in
for _ in $(seq 1 1200); do [[ -s router.port ]] && break; sleep 0.05; done
ssdp_port=$(head -n 1 router.port)
[[ -n $ssdp_port ]] || { echo "FAILED: the fake router did not start"; exit 1; }

failed=0
fail() { echo "FAILED: $*"; failed=1; }
for how in close TERM; do
  # A run whose stop came after the step had ended (a machine too slow for
  # even the router's first answer) tells nothing: it is run again.
  for try in 1 2 3; do
    run="$WORK/$how-$try"
    mkdir -p "$run"
    : > "$run/h.out"
    echo "run $run" >&7
    for _ in $(seq 1 1200); do [[ -s $run/armed ]] && break; sleep 0.05; done
    KRO_UPNP_TARGET="127.0.0.1:$ssdp_port" "$GAME" --data data online host --port 0 --size 320x180 \
      > "$run/h.out" 2> "$run/h.err" < /dev/null &
    hp=$!
    echo $hp > "$run/host.pid.tmp" && mv "$run/host.pid.tmp" "$run/host.pid"
    # Bounds below only guard against a hang.
    for _ in $(seq 1 1200); do [[ -s $run/stopped ]] && break; kill -0 $hp 2> /dev/null || break; sleep 0.05; done
    if [[ ! -s $run/stopped ]]; then
      fail "$how: the host never searched for its router"; cat "$run/h.err"; kill -KILL $hp 2> /dev/null; wait $hp; break
    fi
    if [[ $(cat "$run/stopped") == late ]]; then
      kill -KILL $hp 2> /dev/null; kill -CONT $hp 2> /dev/null; wait $hp 2> /dev/null; continue
    fi
    if [[ $how == close ]]; then
      "$XKEY" --close || fail "$how: no window to close"
    else
      kill -TERM $hp
    fi
    # Held stopped past the step's 2 s: the step's time is over when the
    # host goes on, whatever the pace, and its close or signal is waiting.
    sleep 3
    kill -CONT $hp
    for _ in $(seq 1 600); do kill -0 $hp 2> /dev/null || break; sleep 0.1; done
    if kill -0 $hp 2> /dev/null; then fail "$how: the host kept on after the mapping step"; kill -KILL $hp; fi
    wait $hp
    ended=$?
    want=0; [[ $how == TERM ]] && want=143
    [[ $ended == "$want" ]] || fail "$how: the host exits $ended"
    grep -q "^@online hosting " "$run/h.out" || fail "$how: no hosting line"
    grep -q "^@online upnp" "$run/h.out" && fail "$how: a router line after the $how: $(grep '^@online upnp' "$run/h.out")"
    if [[ $how == close ]]; then
      grep -q "online: the window closed while waiting for a joiner" "$run/h.err" || fail "$how: no closing line"
    fi
    [[ $failed == 0 ]] || { cat "$run/h.out" "$run/h.err"; }
    break
  done
  [[ $try == 3 && $(cat "$run/stopped" 2> /dev/null) == late ]] && fail "$how: every stop came after the step"
done
exec 7>&-
exit $failed
