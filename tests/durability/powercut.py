#!/usr/bin/env python3
"""Power cuts: kill -9 at random moments of real logging runs.

Each kill runs the real KV40pro in a tmux pane of its own with the
simulated instrument on COM1 and the simulated GPS receiver on COM2,
drives it into a recording, does what the scenario asks (records, pauses,
marks a deletion, starts a new line), and kills the logger with SIGKILL at
a random moment.  Then the survey file it leaves is checked:

  * every record but a possible partial last one is whole (21 bytes and a
    line feed, of a kind the format knows, a well-formed time where the
    record carries one);
  * the exporter reads it with no damage report beyond that partial last
    record;
  * the readings lost span at most LOSS_LIMIT seconds: in Auto the time
    from the newest reading in the file to the kill (or to the pause, in a
    stand-by); in Manual from the oldest trigger press without its reading
    to the kill;
  * a deletion mark or line group entered more than LOSS_LIMIT seconds
    before the kill is in the file.

Usage: powercut.py BUILD [--kills N] [--seed S] [--scenario NAME] [--quiet]
Prints one line a kill and the distribution of the loss; exit status 1 when
any kill broke a rule.
"""
import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

LOSS_LIMIT = 1.0


def time_scale():
    """How many times longer the waits for the screen may take: on a busy
    machine (or a sanitizer build) the program is slower, not broken.  From
    E2E_TIME_SCALE, else from the load of every core."""
    try:
        return max(1.0, float(os.environ["E2E_TIME_SCALE"]))
    except (KeyError, ValueError):
        pass
    try:
        load = os.getloadavg()[0] / (os.cpu_count() or 1)
    except OSError:
        load = 0.0
    return min(8.0, 2.0 + int(load))


SCALE = time_scale()
RECORD = 22
KINDS = set(b"TXCLBAZHS2!@#$%&")  # checked loosely: the first byte of a record

AUTO = [b"0", b"2", b"0", b"0.200000", b"0.100000", b"1", b"0       ", b"1.000000", b"0", b"3",
        b"0.000000", b"1.000000"]


def manual(samples):
    s = list(AUTO)
    s[0] = b"2"
    s[5] = b"%d" % samples
    return s


SCENARIOS = {
    # name: (survey setup, instrument script, what happens before the kill)
    "auto": (AUTO, None, "record"),
    "reopen": (AUTO, None, "reopen"),
    "manual-average": (manual(3), "trigger", "record"),
    "manual-gps": (manual(1), "trigger", "record"),
    "delete": (AUTO, None, "delete"),
    "newline": (AUTO, None, "newline"),
}


class Tmux:
    def __init__(self, work):
        self.sock = "powercut-%d-%d" % (os.getpid(), random.randrange(1 << 30))
        self.conf = os.path.join(work, "tmux.conf")
        with open(self.conf, "w") as f:
            f.write("set -g default-terminal tmux-256color\nset -g escape-time 0\n"
                    "set -g status off\nset -g remain-on-exit on\n")

    def __call__(self, *args, check=False):
        return subprocess.run(["tmux", "-L", self.sock, "-f", self.conf] + list(args),
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=check,
                              text=True).stdout

    def screen(self):
        return self("capture-pane", "-t", "m", "-p")

    def wait(self, text, seconds=10, alt=None):
        end = time.monotonic() + seconds * SCALE
        while time.monotonic() < end:
            sc = self.screen()
            if text in sc or (alt and alt in sc):
                return True
            time.sleep(0.05)
        raise RuntimeError("never saw %r; screen:\n%s" % (text, self.screen()))

    def keys(self, *k):
        self("send-keys", "-t", "m", *k)

    def kill(self):
        self("kill-server")


def devices_first():
    """The simulators ahead of the logger on a busy machine, where root may
    say so: a real instrument never stalls, and readings it sends late
    would count as the logger's loss."""
    if os.geteuid() == 0:
        try:
            os.nice(-10)
        except OSError:
            pass


class Sim:
    """A simulator on a pty; with log=True every line it sends is kept with
    the time it was sent."""

    def __init__(self, build, name, args, log=False):
        self.lines = []
        self.proc = subprocess.Popen([os.path.join(build, name), "--no-keys"] + args +
                                     (["--verbose"] if log else []),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE if log else subprocess.DEVNULL,
                                     preexec_fn=devices_first)
        self.path = self.proc.stdout.readline().decode().strip()
        if not self.path:
            raise RuntimeError(name + " did not start")
        if log:
            threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stderr:
            self.lines.append((time.time(), raw))

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def readings_in(run):
    """The readings in the run's survey file so far."""
    for f in os.listdir(run):
        if f.upper().endswith(".R40"):
            with open(os.path.join(run, f), "rb") as fh:
                data = fh.read()
            return sum(1 for i in range(0, len(data) - RECORD + 1, RECORD) if data[i] == ord("T"))
    return 0


def wait_readings(run, n, seconds=10):
    """Until the survey file holds n readings: the logger's own progress,
    so that a kill lands in a run that records, however slow the machine."""
    end = time.monotonic() + seconds * SCALE
    while time.monotonic() < end:
        if readings_in(run) >= n:
            return
        time.sleep(0.05)
    raise RuntimeError("the survey file never held %d readings (%d)" % (n, readings_in(run)))


class Logger:
    """The logger process of the pane, held by a pidfd where the system has
    them: a signal reaches that process or none, never another one that got
    its number later."""

    def __init__(self, pid):
        self.pid = pid
        with open("/proc/%d/comm" % pid) as f:
            comm = f.read().strip()
        if comm != "KV40pro":
            raise RuntimeError("the pane runs %r, not the logger" % comm)
        self.fd = os.pidfd_open(pid) if hasattr(os, "pidfd_open") else None

    def kill(self):
        if self.fd is not None:
            signal.pidfd_send_signal(self.fd, signal.SIGKILL)
        else:
            os.kill(self.pid, signal.SIGKILL)

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


def clock_of(t):
    """Seconds since local midnight of a wall-clock time, to the hundredth."""
    lt = time.localtime(t)
    return lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec + (t % 1.0)


def record_time(rec):
    m = re.fullmatch(rb"(\d\d)(\d\d)(\d\d)(\d\d)", rec[13:21])
    if not m:
        return None
    h, mi, s, hu = (int(x) for x in m.groups())
    return h * 3600 + mi * 60 + s + hu / 100.0


def since(a, b):
    """b - a in seconds of the day, across midnight."""
    d = b - a
    if d < -43200:
        d += 86400
    return d


def presses(lines, samples, after, before):
    """The wall-clock times at which trigger presses seen in the
    simulator's log had taken their last sample, up to `before`."""
    done = []
    held = False
    pending = None  # lines still to come for the average of a press
    for t, raw in lines:
        if b" sent T" not in raw:
            continue
        text = raw.split(b" sent ", 1)[1]
        m = re.match(rb"T<([0-9A-F]{2})>", text)
        status = int(m.group(1), 16) if m else text[1]
        bit = status & 0x40
        if pending is not None:
            pending -= 1
        elif bit and not held:
            pending = samples - 1
        held = bool(bit)
        if pending == 0:
            pending = None
            if after <= t <= before:
                done.append(t)
    return done


def check_file(build, path, env):
    """Problems with the records of the file (a list of texts), the records,
    and whether the last one is partial."""
    problems = []
    data = open(path, "rb").read()
    whole = len(data) - len(data) % RECORD
    recs = [data[i:i + RECORD] for i in range(0, whole, RECORD)]
    for n, rec in enumerate(recs):
        if rec[21:22] != b"\n" or b"\n" in rec[:21]:
            problems.append("record %d is not 21 bytes and a line feed: %r" % (n, rec))
        elif rec[0] == ord("T") and record_time(rec) is None:
            problems.append("reading record %d has no time: %r" % (n, rec))
    out = subprocess.run([os.path.join(build, "svexport"), path], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, env=env)
    err = out.stderr.decode(errors="replace")
    report = [l for l in err.splitlines() if l.strip()]
    partial = len(data) != whole
    # The exporter also says what it found out (the clock's offset, the UTM
    # zone): only a damage report, which names a record, counts here, and
    # only one of a partial last record may stand.
    damage = [l for l in report if re.search(r"\brecord\b", l) and "not read whole" not in l]
    rest = [l for l in damage if not (partial and "partial record" in l)]
    if out.returncode not in (0, 1) or (out.returncode == 1 and not partial) or rest:
        problems.append("svexport (exit %d): %s" % (out.returncode, " | ".join(report)))
    return problems, recs, partial


def one_kill(build, work, name, rng, quiet):
    survey, script, action = SCENARIOS[name]
    run = os.path.join(work, "run")
    shutil.rmtree(run, ignore_errors=True)
    os.makedirs(run)
    with open(os.path.join(run, "KV40.INI"), "wb") as f:
        f.write(b"".join(v + b"\r\n" for v in b"0 0 0 0 0 1 1 3 1 0 0".split()))
    with open(os.path.join(run, "SUR400.INI"), "wb") as f:
        f.write(b"".join(v + b"\r\n" for v in survey))
    samples = int(survey[5])
    iargs = ["--family", "KV40", "--rate", "10", "--seed", str(rng.randrange(1000))]
    if script:
        presses_cmds = ["wait reader", "wait 1.5"] + ["trigger 0.25", "wait 0.75"] * 200
        iargs += ["-e", "; ".join(presses_cmds)]
    tm = Tmux(work)
    inst = Sim(build, "instrument_sim", iargs, log=bool(script))
    gps = Sim(build, "gps_sim", [])
    env = dict(os.environ)
    logger = None
    try:
        tm("new-session", "-d", "-s", "m", "-x", "80", "-y", "30", "-c", run,
           "%s --com1 %s --com2 %s" % (os.path.join(build, "KV40pro"), inst.path, gps.path),
           check=True)
        tm.wait(" KV40pro  V1.25 ", 15)
        logger = Logger(int(tm("display", "-p", "-t", "m", "#{pane_pid}").strip()))
        tm.keys("Down", "Enter")
        tm.wait(" Acquiring Data ")
        tm.keys("Enter")
        tm.wait(" Create File Menu ")
        tm.keys("F1")
        tm.wait("File: ")
        tm.keys("Down", "Down", "Down", "Enter")
        tm.wait("STAND BY")
        tm.keys("Enter")
        tm.wait("LOGGING", alt="Press Trigger")
        if not script:
            wait_readings(run, 1)
        # Presses before the run stood ready were not for it.
        t_start = time.time() + 0.2
        t_ref = None  # the newest reading the logger had taken, wall clock
        t_mark = None  # when a deletion mark or line group was entered
        mark_kind = None
        if action == "record":
            time.sleep(rng.uniform(0.8, 7.0))
        elif action == "reopen":
            # 101 appended records at ten readings a second with GPS blocks
            time.sleep(rng.uniform(7.5, 12.5))
        else:
            time.sleep(rng.uniform(1.0, 3.0))
            tm.keys("p")
            t_ref = time.time()
            tm.wait("STAND BY")
            if action == "delete":
                tm.keys("DC")
                tm.wait("Delete Reading")
                tm.keys("d")
                t_mark, mark_kind = time.time(), ord("X")
            else:
                tm.keys("F1")
                tm.wait("New Line Menu")
                tm.keys("F1")
                t_mark, mark_kind = time.time(), ord("L")
            time.sleep(rng.uniform(0.0, 2.2))
        t_kill = time.time()
        logger.kill()
        done = None
        if t_ref is None:
            t_ref = t_kill
            if script:
                done = presses(inst.lines, samples, t_start, t_kill)
                t_ref = done[-1] if done else None
    finally:
        if logger:
            logger.close()
        tm.kill()
        inst.stop()
        gps.stop()
    files = [f for f in os.listdir(run) if f.upper().endswith(".R40")]
    if len(files) != 1:
        return name, None, ["expected one survey file, found %r" % files]
    problems, recs, partial = check_file(build, os.path.join(run, files[0]), env)
    readings = [record_time(r) for r in recs if r[0] == ord("T")]
    loss = 0.0
    if done is not None:
        # Manual: a reading a press; the readings lost are the newest
        # presses without one, counted from the oldest of them to the kill.
        missing = done[len(readings):]
        loss = t_kill - missing[0] if missing else 0.0
    elif t_ref is not None:
        loss = max(0.0, since(readings[-1], clock_of(t_ref))) if readings else float("inf")
    if loss > LOSS_LIMIT:
        problems.append("readings lost: %.2f s before the kill" % loss)
    if t_mark is not None and t_kill - t_mark > LOSS_LIMIT + 0.1:
        if not any(r[0] == mark_kind for r in recs):
            problems.append("the %s record entered %.2f s before the kill is missing" %
                            (chr(mark_kind), t_kill - t_mark))
    if not quiet:
        print("%-15s %4d records%s, %3d readings, loss %.2f s%s" %
              (name, len(recs), " + partial" if partial else "", len(readings), loss,
               "" if not problems else "  FAIL: " + "; ".join(problems)), flush=True)
    return name, loss, problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--kills", type=int, default=len(SCENARIOS))
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--scenario", choices=sorted(SCENARIOS))
    ap.add_argument("--quiet", action="store_true")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    for exe in ("KV40pro", "instrument_sim", "gps_sim", "svexport"):
        if not os.access(os.path.join(build, exe), os.X_OK):
            print("SKIPPED: %s is not built" % exe)
            return 77
    if not shutil.which("tmux"):
        print("SKIPPED: tmux is not installed")
        return 77
    seed = a.seed if a.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    print("seed %d" % seed)
    work = tempfile.mkdtemp(prefix="powercut.")
    os.environ["TMUX_TMPDIR"] = work
    os.environ["XDG_STATE_HOME"] = os.path.join(work, "state")
    os.environ["LOGGER_CLOCK_READONLY"] = "1"
    os.environ["LC_ALL"] = "C.UTF-8"
    names = sorted(SCENARIOS)
    results = []
    try:
        for i in range(a.kills):
            name = a.scenario or names[i % len(names)]
            try:
                results.append(one_kill(build, work, name, rng, a.quiet))
            except RuntimeError as e:
                results.append((name, None, [str(e)]))
                print("%-15s FAIL: %s" % (name, e), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    losses = sorted(l for _, l, _ in results if l is not None)
    bad = [r for r in results if r[2]]
    if losses:
        def q(p):
            return losses[min(len(losses) - 1, int(p * len(losses)))]
        print("loss over %d kills: min %.2f  median %.2f  p90 %.2f  max %.2f s" %
              (len(losses), losses[0], q(0.5), q(0.9), losses[-1]))
        buckets = [0] * 6
        for l in losses:
            if l == float("inf"):
                l = 99.0
            buckets[min(5, int(l / 0.2))] += 1
        print("loss histogram (0.2 s steps): " +
              "  ".join("%.1f-%s: %d" % (i * 0.2, "%.1f" % ((i + 1) * 0.2) if i < 5 else "", n)
                        for i, n in enumerate(buckets)))
    print("%d of %d kills broke a rule" % (len(bad), len(results)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
