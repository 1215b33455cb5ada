#!/usr/bin/env python3
"""Latency of a reading in the real KV40pro: from the moment a reading line
is written to the instrument's port (a pty this script holds) to the
moment the logger has recorded it and its value reaches the terminal (the
logger's own pty, read here).  The record is appended before the value is
drawn, so the time to the screen bounds the time to the record as well.

Usage: bench/reading_latency.py <build dir> [readings] [pty|rfc2217|tcp[-nodelay] ...]
Auto mode at 10 readings a second (0.1 s), GPS off, a line every 100 ms;
only lines the run takes as readings answer on the screen, and only those
are timed.  The port is the pty itself (pty, the default), or the same pty
behind Debian's ser2net on loopback, as an RFC 2217 port (rfc2217) or a raw
TCP stream (tcp): the line then goes pty, ser2net, socket, logger; with
-nodelay, ser2net's chardelay is off.
"""
import os, pty, select, shutil, socket, struct, subprocess, sys, tempfile, termios, time, tty, fcntl

build = os.path.abspath(sys.argv[1])
count = int(sys.argv[2]) if len(sys.argv) > 2 else 300
modes = sys.argv[3:] or ["pty"]
def measure(mode):
    global keep_feeding, seq, last_feed
    work = tempfile.mkdtemp(prefix="latency.")
    run = os.path.join(work, "run")
    os.mkdir(run)
    with open(os.path.join(run, "KV40.INI"), "wb") as f:
        f.write(b"".join(b"%s\r\n" % v for v in b"0 0 0 0 0 0 1 3 1 0 0".split()))
    with open(os.path.join(run, "SUR400.INI"), "wb") as f:
        vals = [b"0", b"2", b"0", b"0.200000", b"0.100000", b"1", b"0       ", b"1.000000",
                b"0", b"3", b"0.000000", b"1.000000"]
        f.write(b"".join(v + b"\r\n" for v in vals))
    inst_master, inst_slave = pty.openpty()
    tty.setraw(inst_slave)
    inst_path = os.ttyname(inst_slave)
    port_arg, server = inst_path, None
    if mode != "pty":
        sock = socket.socket()
        sock.bind(("127.0.0.1", 0))
        tcp = sock.getsockname()[1]
        sock.close()
        kind, _, nodelay = mode.partition("-")
        accepter = "telnet(rfc2217),tcp" if kind == "rfc2217" else "tcp"
        config = os.path.join(work, "ser2net.yaml")
        with open(config, "w") as f:
            f.write("%%YAML 1.1\n---\nconnection: &c\n  accepter: %s,127.0.0.1,%d\n"
                    "  connector: serialdev,%s,9600n81,local\n" % (accepter, tcp, inst_path))
            # ser2net holds what its port received for a few character
            # times (chardelay) to send it in fewer packets.
            if nodelay:
                f.write("  options:\n    chardelay: false\n")
        ser2net = shutil.which("ser2net") or "/usr/sbin/ser2net"
        server = subprocess.Popen([ser2net, "-n", "-u", "-c", config, "-P",
                                   os.path.join(work, "pid")], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", tcp), 0.2).close()
                break
            except OSError:
                time.sleep(0.05)
        port_arg = "%s://127.0.0.1:%d" % (kind, tcp)

    pid, term = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 80, 0, 0))
        os.environ["TERM"] = "xterm-256color"
        os.environ["XDG_STATE_HOME"] = os.path.join(work, "state")
        os.chdir(run)
        exe = os.path.join(build, "KV40pro")
        os.execv(exe, [exe, "--com1", port_arg])

    def drain(timeout=0.0):
        out = b""
        while True:
            r, _, _ = select.select([term], [], [], timeout)
            if not r:
                return out
            try:
                out += os.read(term, 65536)
            except OSError:
                return out
            timeout = 0.0

    def wait_for(text, seconds=10):
        end = time.monotonic() + seconds
        seen = b""
        while time.monotonic() < end:
            seen += drain(0.05)
            if text in seen:
                return
            if keep_feeding:
                feed()
        sys.exit("never saw %r" % text)

    seq = 0
    last_feed = 0.0
    keep_feeding = True
    def line(value):
        return b"T4-%04d\r\n" % value

    def feed():
        global seq, last_feed
        now = time.monotonic()
        if now - last_feed >= 0.1:
            os.write(inst_master, line(1000 + seq % 8000))
            seq += 1
            last_feed = now

    keys = [(b"\x1b[B\r", b"Acquiring Data"), (b"\r", b"Create File Menu"), (b"\x1bOP", b"File: "),
            (b"\x1b[B\x1b[B\x1b[B\r", b"STAND BY"), (b"\r", b"LOGGING")]
    wait_for(b"KV40pro")
    for k, expect in keys:
        time.sleep(0.2)
        os.write(term, k)
        wait_for(expect)
    keep_feeding = False

    samples = []
    value = 2000
    next_at = time.monotonic() + 0.1
    while len(samples) < count:
        drain(max(0.0, next_at - time.monotonic()))
        drain(0.0)
        value += 7  # a value the screen has not shown
        t0 = time.monotonic()
        os.write(inst_master, line(value))
        next_at = t0 + 0.1
        r, _, _ = select.select([term], [], [], 0.05)
        if r:
            samples.append((time.monotonic() - t0) * 1000.0)

    os.write(term, b"p")
    time.sleep(0.5)
    os.write(term, b"\x1b[15~")
    time.sleep(0.5)
    os.write(term, b"y")
    time.sleep(0.5)
    os.write(term, b"\x1b")
    time.sleep(0.5)
    try:
        os.kill(pid, 15)
        os.waitpid(pid, 0)
    except OSError:
        pass
    if server:
        server.terminate()
        server.wait()
    shutil.rmtree(work, ignore_errors=True)
    order = list(samples)
    if os.environ.get("LATENCY_DEBUG"):
        print(sorted(((v, i) for i, v in enumerate(order)), reverse=True)[:12])
    samples.sort()
    def pct(p):
        return samples[min(len(samples) - 1, int(len(samples) * p))]
    print("%s: line on the port to its record written and value on the screen: median %.2f ms, "
          "99th percentile %.2f ms, max %.2f ms (%d readings)"
          % (mode, pct(0.5), pct(0.99), samples[-1], len(samples)))


for m in modes:
    measure(m)
