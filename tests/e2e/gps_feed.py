#!/usr/bin/env python3
"""Test equipment for the end-to-end tests: a GPS receiver that plays phases.

    gps_feed.py [--tcp PORT] PHASE...

PHASE is KIND:SECONDS, played in turn:
  fix     a GGA and a GSA sentence every second (a receiver with a fix)
  noise   random bytes every 10 ms, a GGA with a wrong checksum every 0.2 s
          and a '$' whose line end never comes: no whole sentence
  flood   valid GGA sentences as fast as the line takes them
  quiet   nothing
Without --tcp it makes a pty and prints its path; with --tcp it listens on
127.0.0.1:PORT, prints "listening", and plays to the first client.  On
stderr, when done: the sentences of each phase.  The phases begin on
SIGUSR1; after the last the port stays open, silent, until SIGTERM.
"""
import os
import random
import select
import signal
import socket
import sys
import time
import tty


def sentence(body):
    s = 0
    for c in body.encode():
        s ^= c
    return "$%s*%02X\r\n" % (body, s)


def gga(t):
    hms = time.strftime("%H%M%S", time.gmtime(t)) + ".%02d" % int((t % 1) * 100)
    return sentence("GPGGA,%s,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,," % hms)


GSA = sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1")


def main():
    args = sys.argv[1:]
    port = None
    if args[:1] == ["--tcp"]:
        port = int(args[1])
        args = args[2:]
    phases = [(a.split(":")[0], float(a.split(":")[1])) for a in args]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    go = []
    signal.signal(signal.SIGUSR1, lambda *_: go.append(1))
    if port is None:
        master, slave = os.openpty()
        tty.setraw(slave)
        print(os.ttyname(slave), flush=True)
        out = master
    else:
        srv = socket.socket()
        srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        srv.bind(("127.0.0.1", port))
        srv.listen(1)
        print("listening", flush=True)
        conn, _ = srv.accept()
        out = conn.fileno()
    # The phases begin on SIGUSR1 (the test sends it once the run is on).
    while not go:
        time.sleep(0.02)
    rng = random.Random(7)
    counts = []
    for kind, seconds in phases:
        end = time.time() + seconds
        n = 0
        next_fix = time.time()
        next_bad = time.time()
        while time.time() < end:
            now = time.time()
            data = b""
            if kind == "fix" and now >= next_fix:
                data = (gga(now) + GSA).encode()
                n += 2
                next_fix += 1.0
            elif kind == "noise":
                data = bytes(rng.randrange(256) for _ in range(10))
                if now >= next_bad:
                    bad = gga(now)
                    data += (bad[:-4] + ("00" if bad[-4:-2] != "00" else "11") + "\r\n").encode()
                    data += b"$GPGGA,123519,4807.038,N"
                    next_bad += 0.2
            elif kind == "flood":
                data = gga(now).encode() * 50
                n += 50
            if data:
                _send(out, data)
            if kind == "flood":
                continue
            wait = 0.01 if kind == "noise" else min(0.05, max(0.0, end - time.time()))
            time.sleep(wait)
        counts.append("%s %d" % (kind, n))
    print("; ".join(counts), file=sys.stderr, flush=True)
    # The port stays open (a receiver still there) until the test ends it.
    while True:
        time.sleep(1)


def _send(fd, data):
    while data:
        _, w, _ = select.select([], [fd], [], 1.0)
        if not w:
            continue
        try:
            k = os.write(fd, data)
        except BlockingIOError:
            continue
        data = data[k:]


if __name__ == "__main__":
    main()
