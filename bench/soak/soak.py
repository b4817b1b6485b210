#!/usr/bin/env python3
"""Soak of the device paths: one simulated tracker whose faults switch at
random (pulled cable and return, silence, garbage, slow answers, dropped and
flipped ZMODEM bytes, failing verify) while veska_cli loops over a CLI command,
a moment of log, put and get with byte comparison, and a listing; and, at
random between them, what users really do: a test script that never yields
(cancelled), a memory-hungry script, a second veska_cli on a port that is
busy, Ctrl-C at a random moment of a put over an existing file, of a get and
of a parameter write, a corrupt firmware package, and a different tracker
swapped onto the tty between two operations.

    bench/soak/soak.py [--minutes M] [--stage DIR] [--seed N] [--time-scale S]

Counts operations, failures reported, false successes (an operation reported
good that the device or the file says otherwise of), hangs (no end within the
time limit), crashes (exit by a signal or a sanitizer report, of veska_cli or
of the simulator) and lost data (a device file or parameter set that a failed
or cancelled operation destroyed), prints them every minute and at the end.
Exit status: 0 when no false success, hang, crash or lost data was seen.
The inputs behind each finding are kept in the work folder it names.
Not part of the test run: it takes as long as it is told to.
"""
import argparse
import json
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SANITIZER_MARKS = ("AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer", "runtime error:")
FAULTS = ["silent", "garbage", "slow", "zdrop", "zflip", "verify-fail"]
DEVICE_DIR = "/yaffs/soak"


class Figures:
    def __init__(self):
        self.lock = threading.Lock()
        self.ops = {}           # kind -> [count, ok, failed]
        self.false_successes = []
        self.hangs = []
        self.crashes = []
        self.lost = []
        self.saved_here = []    # the device kept failing, the old content was saved on this PC and named
        self.usage_errors = []
        self.faults = {}
        self.sim_starts = 0
        self.reasons = {}       # what the failures said (their last line), counted

    def failed(self, kind, err):
        lines = [l for l in err.decode(errors="replace").splitlines() if l.strip()]
        text = "%s: %s" % (kind, lines[-1].strip()[:100] if lines else "(nothing on stderr)")
        with self.lock:
            self.reasons[text] = self.reasons.get(text, 0) + 1

    def op(self, kind, ok):
        with self.lock:
            c = self.ops.setdefault(kind, [0, 0, 0])
            c[0] += 1
            c[1 if ok else 2] += 1

    def fault(self, name):
        with self.lock:
            self.faults[name] = self.faults.get(name, 0) + 1

    def total(self):
        return sum(c[0] for c in self.ops.values())

    def report(self, elapsed, final=False):
        with self.lock:
            head = "soak: %s after %d s" % ("finished" if final else "running", elapsed)
            lines = [head]
            total = sum(c[0] for c in self.ops.values())
            failed = sum(c[2] for c in self.ops.values())
            lines.append("  operations %d, failures reported %d, false successes %d, hangs %d, crashes %d, lost data %d"
                         % (total, failed, len(self.false_successes), len(self.hangs), len(self.crashes),
                            len(self.lost)))
            if self.saved_here:
                lines.append("  old content saved on this computer (device kept failing): %d" % len(self.saved_here))
            for kind in sorted(self.ops):
                c = self.ops[kind]
                lines.append("  %-12s %6d ops %6d ok %6d failed" % (kind, c[0], c[1], c[2]))
            lines.append("  faults switched on: " + ", ".join("%s %d" % kv for kv in sorted(self.faults.items()))
                         + "; simulator starts %d" % self.sim_starts)
            if self.usage_errors:
                lines.append("  usage errors (the script's own fault): %d" % len(self.usage_errors))
            if final:
                lines.append("  most frequent failures:")
                for text, count in sorted(self.reasons.items(), key=lambda kv: -kv[1])[:12]:
                    lines.append("    %5d  %s" % (count, text))
                for what, items in (("FALSE SUCCESS", self.false_successes), ("HANG", self.hangs),
                                    ("CRASH", self.crashes), ("LOST DATA", self.lost)):
                    for item in items:
                        lines.append("  %s: %s" % (what, item))
            print("\n".join(lines), flush=True)


class Simulator:
    """One veska_devsim, restarted on the same flash folder after it vanished."""

    def __init__(self, args, work, figures):
        self.bin = os.path.join(args.stage, "bin", "veska_devsim")
        self.work = work
        self.figures = figures
        self.simdir = os.path.join(work, "registry")
        # Two trackers that take turns on the tty (a swap on the bench): each
        # its own flash folder and serial number.
        self.trackers = [(os.path.join(work, "fs"), "79001234501"), (os.path.join(work, "fs-b"), "79009876502")]
        self.current = 0
        self.fs = self.trackers[0][0]
        self.proc = None
        self.control = None
        self.log = open(os.path.join(work, "devsim.stderr"), "ab")
        self.lock = threading.Lock()
        # A pulled cable (fault thread) and a swap (main thread) never overlap.
        self.cycle = threading.Lock()
        os.makedirs(self.simdir, exist_ok=True)

    def start(self):
        with self.lock:
            env = dict(os.environ, VESKA_SIM_DIR=self.simdir)
            self.fs, serial = self.trackers[self.current]
            self.proc = subprocess.Popen(
                [self.bin, "--fs", self.fs, "--serial", serial, "--index", "1", "--startup-ms", "0", "--log-rate", "20"],
                stdout=subprocess.PIPE, stderr=self.log, env=env)
            line = self.proc.stdout.readline().decode(errors="replace")
            if "descriptor=" not in line:
                raise RuntimeError("veska_devsim did not start: %r (stderr in %s)" % (line, self.log.name))
            # Whatever it prints later must not fill the pipe and stall it.
            threading.Thread(target=self.proc.stdout.read, daemon=True).start()
            descriptor = line.split("descriptor=")[1].split()[0]
            with open(descriptor) as f:
                self.control = json.load(f)["control"]
            self.figures.sim_starts += 1

    def request(self, text):
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                s.settimeout(3)
                s.connect(self.control)
                s.sendall(text.encode() + b"\n")
                return s.recv(4096).decode(errors="replace").strip()
        except OSError as e:
            return "ERR " + str(e)

    def check_exit(self, ours=()):
        """Counts a simulator that ended by a signal (other than one of ours) or with a sanitizer report."""
        rc = self.proc.poll()
        if rc is not None and rc < 0 and -rc not in ours:
            self.figures.crashes.append("veska_devsim ended by signal %d" % -rc)
        self.log.flush()
        with open(self.log.name, "rb") as f:
            text = f.read().decode(errors="replace")
        if any(m in text for m in SANITIZER_MARKS) and not any("veska_devsim sanitizer" in c for c in self.figures.crashes):
            self.figures.crashes.append("veska_devsim sanitizer report in %s" % self.log.name)

    def vanish_and_return(self, rng, stop):
        with self.cycle:
            self._vanish_and_return(rng, stop)

    def _vanish_and_return(self, rng, stop):
        self.request("FAULT vanish 1")
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.figures.hangs.append("veska_devsim did not end after FAULT vanish 1")
            self.proc.kill()
            self.proc.wait()
        self.check_exit()
        stop.wait(rng.uniform(0.5, 3.0))
        self.start()

    def swap(self):
        """Another tracker on the same tty and id: the first one is unplugged."""
        with self.cycle:
            self.stop()
            self.current = 1 - self.current
            self.start()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc:
            # Ended by our SIGTERM, or by its own when the thread that started it ended.
            self.check_exit(ours=(signal.SIGTERM, signal.SIGKILL))


def fault_loop(sim, figures, rng, stop):
    """Every few seconds: the cable pulled and put back, or one fault on for a while."""
    while not stop.wait(rng.uniform(2.0, 8.0)):
        roll = rng.random()
        try:
            if roll < 0.15:
                figures.fault("vanish")
                sim.vanish_and_return(rng, stop)
            elif roll < 0.75:
                name = rng.choice(FAULTS)
                figures.fault(name)
                sim.request("FAULT %s 1" % name)
                stop.wait(rng.uniform(1.0, 6.0))
                sim.request("FAULT %s 0" % name)
            # else: a quiet spell
        except Exception as e:  # a simulator that will not start again ends the soak
            figures.crashes.append("simulator restart failed: %s" % e)
            stop.set()


class Runner:
    def __init__(self, args, work, figures):
        self.cli = os.path.join(args.stage, "bin", "veska_cli")
        self.work = work
        self.figures = figures
        self.limit = args.op_timeout
        # The user's own tests and the records store live in the work folder.
        self.env = dict(os.environ, VESKA_SIM_DIR=os.path.join(work, "registry"),
                        XDG_DATA_HOME=os.path.join(work, "data"))
        self.seq = 0
        self.max_rss_kb = 0

    def run(self, kind, argv, duration=None):
        """Runs one veska_cli command; returns (exit code, stdout, stderr) or None after a crash/hang."""
        self.seq += 1
        cmd = [self.cli] + argv
        p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)
        # After Ctrl-C a command must end soon: it is cancelling, not working.
        after_ctrl_c = min(self.limit, 30)
        try:
            if duration is not None:
                try:
                    out, err = p.communicate(timeout=duration)
                except subprocess.TimeoutExpired:
                    p.send_signal(signal.SIGINT)        # Ctrl-C: the log stops, a transfer cancels
                    out, err = p.communicate(timeout=after_ctrl_c)
            else:
                out, err = p.communicate(timeout=self.limit)
        except subprocess.TimeoutExpired:
            p.kill()
            out, err = p.communicate()
            self.keep(kind, "hang", cmd, out, err)
            self.figures.hangs.append("%s: %s (no end within %d s%s)"
                                      % (kind, " ".join(argv), self.limit if duration is None else after_ctrl_c,
                                         "" if duration is None else " of Ctrl-C"))
            return None
        try:
            rss = os.wait4(p.pid, os.WNOHANG)[2].ru_maxrss
        except (ChildProcessError, OSError):
            rss = 0
        self.max_rss_kb = max(self.max_rss_kb, rss)
        text = err.decode(errors="replace")
        if p.returncode < 0 and not (duration is not None and p.returncode == -signal.SIGINT) \
                and not (duration is not None and p.returncode == -signal.SIGKILL):
            where = self.keep(kind, "crash", cmd, out, err)
            self.figures.crashes.append("%s: %s ended by signal %d (%s)" % (kind, " ".join(argv), -p.returncode, where))
            return None
        if any(m in text for m in SANITIZER_MARKS):
            where = self.keep(kind, "sanitizer", cmd, out, err)
            self.figures.crashes.append("%s: %s sanitizer report (%s)" % (kind, " ".join(argv), where))
            return None
        if p.returncode == 2:
            self.figures.usage_errors.append(" ".join(argv) + ": " + text.strip()[:200])
        if p.returncode != 0 and not (duration is not None and p.returncode in (130, -signal.SIGINT)):
            self.figures.failed(kind, err)
        return p.returncode, out, err

    def keep(self, kind, what, cmd, out, err):
        where = os.path.join(self.work, "findings", "%05d-%s-%s" % (self.seq, kind, what))
        os.makedirs(where, exist_ok=True)
        with open(os.path.join(where, "command"), "w") as f:
            f.write(" ".join(cmd) + "\n")
        with open(os.path.join(where, "stdout"), "wb") as f:
            f.write(out or b"")
        with open(os.path.join(where, "stderr"), "wb") as f:
            f.write(err or b"")
        return where


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


RUNAWAY_TESTS = {
    "90_soak_runaway.lua": 'register_test("Soak runaway", function(h)\n  while true do end\nend)\n',
    "91_soak_hungry.lua": ('register_test("Soak hungry", function(h)\n  local t = {}\n  local i = 0\n'
                           '  while true do\n    i = i + 1\n    t[i] = string.rep("x", 1048576) .. i\n  end\nend)\n'),
}


def install_tests(work):
    tests = os.path.join(work, "data", "veska-tools", "tests")
    os.makedirs(tests, exist_ok=True)
    for name, text in RUNAWAY_TESTS.items():
        with open(os.path.join(tests, name), "w") as f:
            f.write(text)


def runaway(runner, figures, rng, port):
    """A test that never yields, cancelled with Ctrl-C: it must end, cancelled (130)."""
    r = runner.run("runaway", ["test", port, "--run", "Soak runaway"], duration=rng.uniform(1.0, 4.0))
    if r is None:
        return
    figures.op("runaway", r[0] in (130, -signal.SIGINT))
    if r[0] == 0:
        where = runner.keep("runaway", "false-success", ["test", port, "--run", "Soak runaway"], r[1], r[2])
        figures.false_successes.append("a test that never ends was reported OK (%s)" % where)


def hungry(runner, figures, port):
    """A memory bomb: the test ends in error under the cap, the program stays up."""
    before = runner.max_rss_kb
    runner.max_rss_kb = 0
    r = runner.run("hungry", ["test", port, "--run", "Soak hungry"])
    rss = runner.max_rss_kb
    runner.max_rss_kb = max(before, rss)
    if r is None:
        return
    figures.op("hungry", r[0] == 1)
    if r[0] == 0:
        where = runner.keep("hungry", "false-success", ["test", port, "--run", "Soak hungry"], r[1], r[2])
        figures.false_successes.append("a memory bomb was reported OK (%s)" % where)
    if rss > 1024 * 1024:
        figures.crashes.append("the memory bomb took veska_cli to %d MiB" % (rss // 1024))


def second_program(runner, figures, rng, port):
    """While one veska_cli streams the log, another on the same port is refused at once."""
    holder = subprocess.Popen([runner.cli, "log", port], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=runner.env)
    # The holder owns the port once the log flows.
    import select
    ready, _, _ = select.select([holder.stdout], [], [], 10)
    if ready:
        holder.stdout.readline()
    # Drained, so that a full pipe never stalls it.
    threading.Thread(target=holder.stdout.read, daemon=True).start()
    time.sleep(rng.uniform(0.1, 1.0))
    try:
        r = runner.run("busy", ["ls", port, DEVICE_DIR])
        if r is not None:
            if holder.poll() is None:
                refused = r[0] != 0 and b"in use" in r[2]
                figures.op("busy", refused)
                if r[0] == 0:
                    where = runner.keep("busy", "false-success", ["ls", port], r[1], r[2])
                    figures.false_successes.append("a second program used a port another one held (%s)" % where)
            else:
                figures.op("busy", r[0] == 0)   # the holder had ended (cable pulled): the port was free
    finally:
        holder.send_signal(signal.SIGINT)
        try:
            holder.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            holder.kill()
            holder.communicate()
            runner.figures.hangs.append("log holding the port did not end on Ctrl-C")


def cancel_put(runner, sim, figures, rng, port, n):
    """Ctrl-C during a put over an existing file: the device keeps the old file or the new one, whole."""
    name = "keep%d.bin" % (n % 3)
    device_copy = os.path.join(sim.fs, DEVICE_DIR.lstrip("/"), name)
    old = read(device_copy)
    if old is None:
        first = os.path.join(runner.work, "out", name)
        with open(first, "wb") as f:
            f.write(bytes(rng.getrandbits(8) for _ in range(rng.randrange(100, 20000))))
        r = runner.run("put", ["put", port, first, DEVICE_DIR + "/"])
        if r is None or r[0] != 0:
            return
        old = read(device_copy)
        if old is None:
            return
    new = bytes(rng.getrandbits(8) for _ in range(rng.randrange(64 * 1024, 512 * 1024)))
    local = os.path.join(runner.work, "out", name)
    with open(local, "wb") as f:
        f.write(new)
    r = runner.run("cancel-put", ["put", port, local, DEVICE_DIR + "/"], duration=rng.uniform(0.2, 6.0))
    held = read(device_copy)
    if r is not None:
        figures.op("cancel-put", r[0] in (0, 130, -signal.SIGINT))
        if r[0] == 0 and held != new:
            where = runner.keep("cancel-put", "false-success", ["put", port, local], r[1], r[2])
            figures.false_successes.append("put reported good; the device holds %s (%s)"
                                           % ("nothing" if held is None else "%d other bytes" % len(held), where))
    if held not in (old, new):
        # When even the restore fails, the program saves the old content here
        # and names the file: the data is kept, and the soak checks it is whole.
        import re
        m = re.search(rb"its previous content is in (\S+)", r[2] if r else b"")
        if m and read(m.group(1).decode(errors="replace")) == old:
            figures.saved_here.append(m.group(1).decode(errors="replace"))
            return
        where = runner.keep("cancel-put", "lost-data", ["put", port, local], r[1] if r else b"", r[2] if r else b"")
        figures.lost.append("a cancelled put over %s left %s (%s)"
                            % (name, "no file" if held is None else "%d bytes that are neither" % len(held), where))


def cancel_get(runner, sim, figures, rng, port):
    """Ctrl-C during a get: the local file is whole or not there."""
    names = [f for f in os.listdir(os.path.join(sim.fs, DEVICE_DIR.lstrip("/"))) if f.endswith(".bin")] \
        if os.path.isdir(os.path.join(sim.fs, DEVICE_DIR.lstrip("/"))) else []
    if not names:
        return
    name = rng.choice(names)
    held = read(os.path.join(sim.fs, DEVICE_DIR.lstrip("/"), name))
    back = os.path.join(runner.work, "back-cancel")
    shutil.rmtree(back, ignore_errors=True)
    os.makedirs(back)
    r = runner.run("cancel-get", ["get", port, DEVICE_DIR + "/" + name, back + "/"], duration=rng.uniform(0.2, 4.0))
    if r is None:
        return
    figures.op("cancel-get", r[0] in (0, 130, -signal.SIGINT))
    got = read(os.path.join(back, name))
    if got is not None and got != held:
        where = runner.keep("cancel-get", "false-success", ["get", port, name], r[1], r[2])
        figures.false_successes.append("get left a local file of %d bytes that the device does not hold (%s)"
                                       % (len(got), where))


def cancel_params(runner, figures, rng, port):
    """Ctrl-C during a parameter write: the tracker's set still loads and holds the old value or the new."""
    r = runner.run("params", ["params", port, "get", "--json"])
    if r is None or r[0] != 0:
        return
    try:
        before = {p["name"]: p.get("value") for p in json.loads(r[1].decode()).get("params", [])}
    except (ValueError, AttributeError):
        before = {}
    value = str(rng.randrange(10, 600))
    w = runner.run("cancel-params", ["params", port, "set", "period_move=" + value], duration=rng.uniform(0.2, 5.0))
    if w is None:
        return
    figures.op("cancel-params", w[0] in (0, 130, -signal.SIGINT))
    a = runner.run("params", ["params", port, "get", "--json"])
    if a is None:
        return
    if a[0] != 0:
        # A pulled cable or a fault may refuse the read; a set that no longer loads is what counts.
        if b"does not load" in a[2] or b"not a parameter table" in a[2] or b"unexpected symbol" in a[2]:
            where = runner.keep("cancel-params", "lost-data", ["params", port, "set"], a[1], a[2])
            figures.lost.append("the parameter set no longer loads after a cancelled write (%s)" % where)
        return
    try:
        after = {p["name"]: p.get("value") for p in json.loads(a[1].decode()).get("params", [])}
    except (ValueError, AttributeError):
        return
    if before and after.get("period_move") not in (before.get("period_move"), value, int(value)):
        where = runner.keep("cancel-params", "lost-data", ["params", port, "set"], a[1], a[2])
        figures.lost.append("period_move is %r after a cancelled write of %s over %r (%s)"
                            % (after.get("period_move"), value, before.get("period_move"), where))
    if w[0] == 0 and str(after.get("period_move")) != value:
        where = runner.keep("cancel-params", "false-success", ["params", port, "set"], a[1], a[2])
        figures.false_successes.append("params set reported good; the tracker holds period_move=%r (%s)"
                                       % (after.get("period_move"), where))


def corrupt_package(runner, sim, figures, rng, port):
    """A zip whose member fails its CRC is refused before the device is touched."""
    import zipfile
    pkg = os.path.join(runner.work, "corrupt.zip")
    boot = bytearray(rng.getrandbits(8) for _ in range(0x20000 + 4096))
    boot[516:520] = (5).to_bytes(4, "little")
    with zipfile.ZipFile(pkg, "w", zipfile.ZIP_STORED) as z:
        z.writestr("boot.bin", bytes(boot))
        for n in ("app_old.bin", "map_old.bin", "app.bin", "map.bin"):
            z.writestr(n, bytes(rng.getrandbits(8) for _ in range(4096)))
        z.writestr("manifest.json", '{"boot": "boot.bin", "app": "app_old.bin", "map": "map_old.bin", '
                                    '"app5": "app.bin", "map5": "map.bin", "start_addr": "0x100000", "version": "0x210"}')
    data = bytearray(open(pkg, "rb").read())
    at = data.find(b"app.bin") + 200          # inside a stored member's bytes: its CRC no longer holds
    data[at] ^= 0xFF
    open(pkg, "wb").write(bytes(data))
    flash_dir = sim.fs + ".flash"
    before = {f: read(os.path.join(flash_dir, f)) for f in ("boot.bin", "app.bin", "map.bin")}
    r = runner.run("corrupt-pkg", ["flash", port, "--package", pkg])
    if r is None:
        return
    figures.op("corrupt-pkg", r[0] != 0)
    after = {f: read(os.path.join(flash_dir, f)) for f in ("boot.bin", "app.bin", "map.bin")}
    if r[0] == 0:
        where = runner.keep("corrupt-pkg", "false-success", ["flash", port, pkg], r[1], r[2])
        figures.false_successes.append("a corrupt package was reported programmed (%s)" % where)
    if after != before:
        where = runner.keep("corrupt-pkg", "lost-data", ["flash", port, pkg], r[1], r[2])
        figures.lost.append("a corrupt package changed the device's flash (%s)" % where)


def extra(runner, sim, figures, rng, port, n):
    """One of the hostile actions, at random."""
    roll = rng.random()
    if roll < 0.16:
        runaway(runner, figures, rng, port)
    elif roll < 0.26:
        hungry(runner, figures, port)
    elif roll < 0.42:
        second_program(runner, figures, rng, port)
    elif roll < 0.62:
        cancel_put(runner, sim, figures, rng, port, n)
    elif roll < 0.74:
        cancel_get(runner, sim, figures, rng, port)
    elif roll < 0.86:
        cancel_params(runner, figures, rng, port)
    elif roll < 0.93:
        corrupt_package(runner, sim, figures, rng, port)
    else:
        figures.fault("swap")
        sim.swap()
        runner.run("mkdir", ["mkdir", port, DEVICE_DIR])


def cycle(runner, sim, figures, rng, port, n):
    """connect and ask, log a moment, put and get with byte comparison, ls; each run ends (disconnects)."""
    work = runner.work
    r = runner.run("cli", ["cli", port, "BOARD_TYPE"])
    if r is not None:
        figures.op("cli", r[0] == 0)

    r = runner.run("log", ["log", port], duration=rng.uniform(0.5, 2.0))
    if r is not None:
        # Stopped by Ctrl-C is how a log ends well.
        figures.op("log", r[0] in (0, 130, -signal.SIGINT))

    # An empty file is refused by put ("data is empty"): not a fault to soak.
    size = rng.choice([1, 100, 1024, 4096, rng.randrange(1, 64 * 1024), rng.randrange(64 * 1024, 256 * 1024)])
    name = "f%d.bin" % (n % 7)
    local = os.path.join(work, "out", name)
    data = bytes(rng.getrandbits(8) for _ in range(size))
    with open(local, "wb") as f:
        f.write(data)
    device_copy = os.path.join(sim.fs, DEVICE_DIR.lstrip("/"), name)
    r = runner.run("put", ["put", port, local, DEVICE_DIR + "/"])
    if r is not None:
        figures.op("put", r[0] == 0)
        if r[0] == 0:
            held = read(device_copy)
            if held != data:
                where = runner.keep("put", "false-success", ["put", port, local], r[1], r[2])
                figures.false_successes.append(
                    "put of %d bytes reported good; the device holds %s (%s)"
                    % (size, "nothing" if held is None else "%d other bytes" % len(held), where))

    held = read(device_copy)
    back = os.path.join(work, "back")
    shutil.rmtree(back, ignore_errors=True)
    os.makedirs(back)
    r = runner.run("get", ["get", port, DEVICE_DIR + "/" + name, back + "/"])
    if r is not None:
        figures.op("get", r[0] == 0)
        if r[0] == 0:
            got = read(os.path.join(back, name))
            if held is None or got != held:
                where = runner.keep("get", "false-success", ["get", port, name], r[1], r[2])
                figures.false_successes.append(
                    "get reported good; %s bytes received, the device holds %s (%s)"
                    % ("no" if got is None else len(got), "nothing" if held is None else "%d bytes" % len(held), where))

    r = runner.run("ls", ["ls", port, DEVICE_DIR, "--json"])
    if r is not None:
        figures.op("ls", r[0] == 0)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--minutes", type=float, default=30)
    ap.add_argument("--stage", default=os.path.join(ROOT, "build", "stage"),
                    help="the run-time tree holding bin/veska_cli and bin/veska_devsim (default build/stage)")
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--time-scale", default="0.25", help="VESKA_TIME_SCALE of both programs (default 0.25)")
    ap.add_argument("--op-timeout", type=int, default=180, help="seconds after which a command counts as hung")
    ap.add_argument("--work", default=None, help="work folder (default: a new one under /tmp, kept)")
    ap.add_argument("--plain", action="store_true", help="line faults only, without the hostile user actions")
    args = ap.parse_args()
    for b in ("veska_cli", "veska_devsim"):
        if not os.access(os.path.join(args.stage, "bin", b), os.X_OK):
            sys.exit("soak: %s is missing in %s/bin (build first, or give --stage)" % (b, args.stage))
    seed = args.seed if args.seed is not None else int(time.time())
    rng = random.Random(seed)
    os.environ["VESKA_TIME_SCALE"] = args.time_scale
    work = args.work or tempfile.mkdtemp(prefix="veska-soak-")
    os.makedirs(os.path.join(work, "out"), exist_ok=True)
    install_tests(work)
    print("soak: %g minutes, seed %d, time scale %s, work folder %s" % (args.minutes, seed, args.time_scale, work),
          flush=True)

    figures = Figures()
    sim = Simulator(args, work, figures)
    sim.start()
    port = "RA14Z-SIM-1"
    # The folder the transfers use; made through the program itself.
    Runner(args, work, figures).run("mkdir", ["mkdir", port, DEVICE_DIR])
    stop = threading.Event()
    faults = threading.Thread(target=fault_loop, args=(sim, figures, random.Random(rng.random()), stop), daemon=True)
    faults.start()
    runner = Runner(args, work, figures)
    start = time.monotonic()
    last = start
    deadline = start + args.minutes * 60
    n = 0
    interrupted = False
    try:
        while time.monotonic() < deadline and not stop.is_set():
            cycle(runner, sim, figures, rng, port, n)
            if not args.plain:
                extra(runner, sim, figures, rng, port, n)
            n += 1
            if time.monotonic() - last >= 60:
                last = time.monotonic()
                figures.report(int(last - start))
    except KeyboardInterrupt:
        interrupted = True
    stop.set()
    faults.join(timeout=30)
    sim.stop()
    figures.report(int(time.monotonic() - start), final=True)
    if interrupted:
        print("soak: interrupted", flush=True)
    sys.exit(1 if figures.false_successes or figures.hangs or figures.crashes or figures.lost else 0)


if __name__ == "__main__":
    main()
