#!/usr/bin/env python3
"""Writes a large KV40 survey data file for measuring the exporter.

Lines of 1000 readings at 5 a second in Auto mode, both directions, a GGA
sentence as a GPS block every second, a comment now and then.
Usage: make_survey.py OUT MEGABYTES"""
import sys

out, megabytes = sys.argv[1], float(sys.argv[2])
limit = int(megabytes * 1000 * 1000)


def rec(s):
    assert len(s) == 21, s
    return s.encode("latin-1") + b"\n"


def gga(t, lat_min, lon_min):
    body = "GPGGA,%02d%02d%02d.00,48%07.4f,N,011%07.4f,E,1,08,0.9,545.4,M,46.9,M,," % (
        t // 360000 % 24, t // 6000 % 60, t // 100 % 60, lat_min, lon_min)
    cs = 0
    for c in body:
        cs ^= ord(c)
    s = "$%s*%02X" % (body, cs)
    recs = []
    q = len(s) // 20
    for i in range(q):
        recs.append(rec(("@" if i == 0 else "#") + s[20 * i:20 * i + 20]))
    recs.append(rec("#" + s[20 * q:].ljust(20)))
    recs.append(rec("!" + " " * 12 + stamp(t)))
    return b"".join(recs)


def stamp(t):
    t %= 8640000
    return "%02d%02d%02d%02d" % (t // 360000, t // 6000 % 60, t // 100 % 60, t % 100)


chunks = [rec("KV40    V125GPS0000  "), rec("H BENCH      0.200   ")]
size = 44
t = 8 * 360000
line = 0
codes = ["\x34", "\x22", "\x19", "\x17", "\x08", "\x3d"]
with open(out, "wb") as f:
    f.write(b"".join(chunks))
    while size < limit:
        line += 1
        east = line % 2 == 1
        group = [rec("L%-8d            " % line), rec("B%11.2f         " % 0.0),
                 rec("A%s      %11.3f  " % ("E" if east else "W", 1.0 if east else -1.0)),
                 rec("Z03151998 %02d:%02d:%02d.%2d" % (t // 360000 % 24, t // 6000 % 60,
                                                      t // 100 % 60, t % 100))]
        for i in range(1000):
            if i % 5 == 0:
                group.append(gga(t, 7.0 + line % 5000 * 0.01, 31.0 + i * 0.0001))
            if i % 250 == 0:
                group.append(rec("C%-11s %s" % ("mark%d" % i, stamp(t))))
            group.append(rec("T%s%+05d      %s" % (codes[i % 6], (i * 37) % 2000 - 1000, stamp(t))))
            t += 20
        data = b"".join(group)
        f.write(data)
        size += len(data)
