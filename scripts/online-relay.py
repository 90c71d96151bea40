#!/usr/bin/env python3
"""A delaying, lossy UDP relay for measuring online play on one machine.

Listens on LISTEN (host:port) and forwards every datagram of the first peer
that writes to it to TARGET, and the answers back, each one held for DELAY
milliseconds plus up to JITTER more and dropped with probability LOSS.
Runs for SECONDS, then prints how many datagrams went each way.
"""
import argparse
import heapq
import random
import select
import signal
import socket
import time


def address(text):
    host, _, port = text.rpartition(":")
    return host, int(port)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("listen", type=address)
    p.add_argument("target", type=address)
    p.add_argument("--delay", type=float, default=0.0, help="ms each way")
    p.add_argument("--jitter", type=float, default=0.0, help="extra ms, uniform")
    p.add_argument("--loss", type=float, default=0.0, help="0..1 each way")
    p.add_argument("--seconds", type=float, default=60.0)
    p.add_argument("--seed", type=int, default=1)
    a = p.parse_args()
    rng = random.Random(a.seed)
    outer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    outer.bind(a.listen)
    inner = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    inner.bind((a.target[0], 0))
    queue = []  # (due, n, socket, bytes, to)
    counts = {"in": [0, 0], "out": [0, 0]}  # forwarded, dropped
    end = time.monotonic() + a.seconds
    signal.signal(signal.SIGTERM, stop)
    print(f"relay {outer.getsockname()[0]}:{outer.getsockname()[1]} -> {a.target[0]}:{a.target[1]}", flush=True)
    try:
        relay_loop(a, rng, outer, inner, queue, counts, end)
    except KeyboardInterrupt:
        pass
    print(f"to the host: {counts['in'][0]} forwarded, {counts['in'][1]} dropped; "
          f"to the joiner: {counts['out'][0]} forwarded, {counts['out'][1]} dropped", flush=True)


def stop(*_):
    raise KeyboardInterrupt


def relay_loop(a, rng, outer, inner, queue, counts, end):
    peer = None
    n = 0
    while time.monotonic() < end:
        now = time.monotonic()
        wait = max(0.0, min(end - now, (queue[0][0] - now) if queue else 0.05))
        ready, _, _ = select.select([outer, inner], [], [], wait)
        for s in ready:
            data, source = s.recvfrom(4096)
            if s is outer:
                peer = source
                way, sock, to = "in", inner, a.target
            elif peer is not None:
                way, sock, to = "out", outer, peer
            else:
                continue
            if rng.random() < a.loss:
                counts[way][1] += 1
                continue
            counts[way][0] += 1
            due = time.monotonic() + (a.delay + rng.uniform(0.0, a.jitter)) / 1000.0
            n += 1
            heapq.heappush(queue, (due, n, sock, data, to))
        now = time.monotonic()
        while queue and queue[0][0] <= now:
            _, _, sock, data, to = heapq.heappop(queue)
            sock.sendto(data, to)


if __name__ == "__main__":
    main()
