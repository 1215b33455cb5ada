#!/usr/bin/env python3
"""A small RFC 2217 server for the tests: a pty stands for its serial port
(the instrument simulator opens the other end), and SIGUSR1 makes one
survey-wheel pulse on DSR, reported to the client at once (a real device
server samples its modem lines about once a second, too slow for a wheel).

  rfc2217_server.py PORT   prints the pty's path, then serves 127.0.0.1:PORT
                           (one client at a time) until SIGTERM.
"""
import os
import pty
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


def main():
    port = int(sys.argv[1])
    master, slave = pty.openpty()
    tty.setraw(slave)
    print(os.ttyname(slave), flush=True)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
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

    def send(data):
        """To the client; False when it is gone (closed, or reset as a probe
        of the port that never reads does when it closes)."""
        nonlocal client
        try:
            client.sendall(data)
            return True
        except OSError:
            client.close()
            client = None
            return False

    while True:
        fds = [listener, master, wake_r] + ([client] if client else [])
        ready, _, _ = select.select(fds, [], [])
        if listener in ready:
            if client:
                client.close()
            client, _ = listener.accept()
            client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            state = "data"
            send(bytes([IAC, DO, COMPORT, IAC, WILL, 0, IAC, WILL, 3]))
        if wake_r in ready:
            os.read(wake_r, 64)
            while pulses[0] > 0 and client:
                pulses[0] -= 1
                for level in (DSR | DELTA_DSR, DELTA_DSR):
                    if not send(bytes([IAC, SB, COMPORT, 100 + NOTIFY_MODEMSTATE, level, IAC, SE])):
                        break
                    time.sleep(0.02)
        if master in ready:
            data = os.read(master, 4096)
            if client:
                send(data.replace(b"\xff", b"\xff\xff"))
        if client and client in ready:
            try:
                data = client.recv(4096)
            except OSError:
                data = b""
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
                            if not send(bytes([IAC, SB]) + answer.replace(b"\xff", b"\xff\xff") +
                                        bytes([IAC, SE])):
                                break
                        state = "data"
                    else:
                        sb.append(b)
                        state = "sb"
            if out:
                os.write(master, bytes(out))
            if client is None:
                continue


if __name__ == "__main__":
    main()
