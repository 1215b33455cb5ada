#!/usr/bin/env python3
"""Writes EXAMPLE.R40, the small survey of the README's picture: KV40 in
Manual mode with three readings a station (10, 20 and 40 m vertical), one
line of 61 stations 5 m apart over a buried conductive channel, with a GGA
fix before every station.  Usage: make_example.py OUT"""
import math
import sys


def rec(s):
    assert len(s) == 21, s
    return s.encode("latin-1") + b"\n"


def stamp(t):
    return "%02d%02d%02d%02d" % (t // 360000, t // 6000 % 60, t // 100 % 60, t % 100)


def gga(t, lat_min, lon_min):
    body = "GPGGA,%s.00,52%07.4f,N,000%07.4f,W,1,09,0.8,31.5,M,47.0,M,," % (
        stamp(t)[:6], lat_min, lon_min)
    cs = 0
    for c in body:
        cs ^= ord(c)
    s = "$%s*%02X" % (body, cs)
    q = len(s) // 20
    out = [rec(("@" if i == 0 else "#") + s[20 * i:20 * i + 20]) for i in range(q)]
    out.append(rec("#" + s[20 * q:].ljust(20)))
    out.append(rec("!" + " " * 12 + stamp(t)))
    return out


records = [rec("KV40    V125GPS0220  "), rec("H EXAMPLE        1   "),
           rec("L1000                "), rec("B       0.00         "),
           rec("AE            5.000  "), rec("Z05142026 10:15:00. 0")]
t = 10 * 360000 + 15 * 6000 + 500
status = {10: "T", 20: "D", 40: "\\"}  # vertical, range 100, trigger bit set
for i in range(61):
    x = i * 5.0
    records += gga(t, 13.0 + i * 0.0027, 21.0 - i * 0.0003)
    for k, sep in enumerate((10, 20, 40)):
        width = 25.0 + sep
        cond = 18.0 + sep * 0.2 + (45.0 - sep * 0.6) * math.exp(-((x - 160.0) / width) ** 2)
        field = int(round(-cond / 0.025))
        records.append(rec(("T23"[k]) + status[sep] + "%+05d" % field + " " * 6 + stamp(t + 20 + k * 30)))
    if i == 30:
        records.append(rec("C%-11s %s" % ("fence", stamp(t + 110))))
    t += 400
open(sys.argv[1], "wb").write(b"".join(records))
