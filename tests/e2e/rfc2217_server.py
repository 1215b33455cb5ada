#!/usr/bin/env python3
"""A small RFC 2217 server for the tests: a pty stands for its serial port
(the instrument simulator opens the other end), and SIGUSR1 makes one
survey-wheel pulse on DSR, reported to the client at once (a real device
server samples its modem lines about once a second, too slow for a wheel).

  rfc2217_server.py PORT [MODE]
      prints the pty's path, then serves 127.0.0.1:PORT (one client at a
      time) until SIGTERM.

A MODE makes it a hostile peer instead, for the tests and the storm bench:
  nop             endless IAC NOP
  do_unknown      endless IAC DO of options nobody offered
  do_dont         DO and DONT of an option never answered, in turn
  random          random bytes
  lines_then_iac  the instrument's first LINES lines (env, 70), then only IAC
                  NOP ("storm" on standard error when it begins)
  never_reads     DO and DONT of BINARY in turn (each owed an answer), and
                  never a byte read back, with a small receive buffer
  flood           a raw TCP peer (no telnet): the instrument's first line
                  again and again, as fast as the client takes it
"""
import os
import pty
import random
import select
import signal
import socket
import sys
import time
import tty

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
COMPORT = 44
NOTIFY_MODEMSTATE = 7
DSR, DELTA_DSR = 0x20, 0x02


GREETING = bytes([IAC, DO, COMPORT, IAC, WILL, 0, IAC, WILL, 3])


def storm_chunk(mode, rng):
    if mode in ("nop", "lines_then_iac"):
        return bytes([IAC, 241]) * 32768
    if mode == "do_unknown":
        return b"".join(bytes([IAC, DO, 24 + i % 8]) for i in range(21845))
    if mode == "do_dont":
        return bytes([IAC, DO, 39, IAC, DONT, 39]) * 10922
    if mode == "never_reads":
        return bytes([IAC, DONT, 0, IAC, DO, 0]) * 10922
    return rng.randbytes(65536)


def read_line(master):
    """The next whole line the instrument sends on the pty."""
    line = bytearray()
    while not line.endswith(b"\n"):
        line += os.read(master, 1)
    return bytes(line)


def serve_storm(mode, client, master, first, rng):
    """One client's storm, until it goes."""
    if mode != "flood":
        client.sendall(GREETING)
    if mode == "lines_then_iac":
        for _ in range(int(os.environ.get("LINES", "70"))):
            client.sendall(read_line(master).replace(b"\xff", b"\xff\xff"))
        print("storm", file=sys.stderr, flush=True)
    chunk = first * (65536 // len(first)) if mode == "flood" else storm_chunk(mode, rng)
    client.setblocking(False)
    pending = memoryview(chunk)
    while True:
        reading = [client] if mode != "never_reads" else []
        r, w, _ = select.select(reading, [client], [])
        try:
            if r and not client.recv(65536):
                break
            if w:
                n = client.send(pending)
                pending = pending[n:]
                if not pending:
                    chunk = chunk if mode != "random" else storm_chunk(mode, rng)
                    pending = memoryview(chunk)
        except BlockingIOError:
            pass
        except OSError:
            break


def storm(mode, listener, master):
    """Serves one hostile peer after another until SIGTERM."""
    rng = random.Random(7)
    if mode == "never_reads":
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    first = read_line(master) if mode == "flood" else b""
    while True:
        # What the instrument sends while nobody is connected is dropped:
        # the lines a client gets are fresh ones.
        while True:
            r, _, _ = select.select([listener, master], [], [])
            if master in r:
                os.read(master, 4096)
            if listener in r:
                break
        client, _ = listener.accept()
        try:
            serve_storm(mode, client, master, first, rng)
        except OSError:
            pass  # the client went: the next one
        client.close()


def main():
    port = int(sys.argv[1])
    mode = sys.argv[2] if len(sys.argv) > 2 else ""
    master, slave = pty.openpty()
    tty.setraw(slave)
    print(os.ttyname(slave), flush=True)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if mode:
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
        listener.bind(("127.0.0.1", port))
        listener.listen(1)
        storm(mode, listener, master)
        return
    listener.bind(("127.0.0.1", port))
    listener.listen(1)
    wake_r, wake_w = os.pipe()
    os.set_blocking(wake_w, False)
    pulses = [0]

    def on_pulse(_sig, _frame):
        pulses[0] += 1
        try:
            os.write(wake_w, b"p")
        except BlockingIOError:
            pass

    signal.signal(signal.SIGUSR1, on_pulse)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    client = None
    state, sb = "data", bytearray()
    while True:
        fds = [listener, master, wake_r] + ([client] if client else [])
        ready, _, _ = select.select(fds, [], [])
        try:
            if listener in ready:
                if client:
                    client.close()
                client, _ = listener.accept()
                client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                client.sendall(GREETING)
                state = "data"
            if wake_r in ready:
                os.read(wake_r, 64)
                while pulses[0] > 0 and client:
                    pulses[0] -= 1
                    for level in (DSR | DELTA_DSR, DELTA_DSR):
                        client.sendall(bytes([IAC, SB, COMPORT, 100 + NOTIFY_MODEMSTATE, level, IAC, SE]))
                        time.sleep(0.02)
            if master in ready:
                data = os.read(master, 4096)
                if client:
                    client.sendall(data.replace(b"\xff", b"\xff\xff"))
            if client and client in ready:
                data = client.recv(4096)
                if not data:
                    client.close()
                    client = None
                    continue
                out = bytearray()
                for b in data:
                    if state == "data":
                        if b == IAC:
                            state = "iac"
                        else:
                            out.append(b)
                    elif state == "iac":
                        if b == IAC:
                            out.append(b)
                            state = "data"
                        elif b == SB:
                            sb, state = bytearray(), "sb"
                        elif b in (WILL, WONT, DO, DONT):
                            state = "opt"
                        else:
                            state = "data"
                    elif state == "opt":
                        state = "data"
                    elif state == "sb":
                        if b == IAC:
                            state = "sb-iac"
                        else:
                            sb.append(b)
                    elif state == "sb-iac":
                        if b == SE:
                            # Every command is taken as asked: the answer repeats it.
                            if len(sb) >= 2 and sb[0] == COMPORT:
                                answer = bytes([COMPORT, sb[1] + 100]) + bytes(sb[2:])
                                client.sendall(bytes([IAC, SB]) + answer.replace(b"\xff", b"\xff\xff") + bytes([IAC, SE]))
                            state = "data"
                        else:
                            sb.append(b)
                            state = "sb"
                if out:
                    os.write(master, bytes(out))
        except OSError:
            # The client went while it was being sent to: the next one.
            if client:
                client.close()
            client = None


if __name__ == "__main__":
    main()
