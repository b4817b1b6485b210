#!/usr/bin/env python3
"""Soak of the device paths: one simulated tracker whose faults switch at
random (pulled cable and return, silence, garbage, slow answers, dropped and
flipped ZMODEM bytes, failing verify) while veska_cli loops over a CLI command,
a moment of log, put and get with byte comparison, and a listing.

    bench/soak/soak.py [--minutes M] [--stage DIR] [--seed N] [--time-scale S]

Counts operations, failures reported, false successes (a transfer reported
good whose bytes differ from what was sent or what the device holds), hangs
(no end within the time limit) and crashes (exit by a signal or a sanitizer
report, of veska_cli or of the simulator), prints them every minute and at
the end. Exit status: 0 when no false success, hang or crash was seen.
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
            lines.append("  operations %d, failures reported %d, false successes %d, hangs %d, crashes %d"
                         % (total, failed, len(self.false_successes), len(self.hangs), len(self.crashes)))
            for kind in sorted(self.ops):
                c = self.ops[kind]
                lines.append("  %-5s %6d ops %6d ok %6d failed" % (kind, c[0], c[1], c[2]))
            lines.append("  faults switched on: " + ", ".join("%s %d" % kv for kv in sorted(self.faults.items()))
                         + "; simulator starts %d" % self.sim_starts)
            if self.usage_errors:
                lines.append("  usage errors (the script's own fault): %d" % len(self.usage_errors))
            if final:
                lines.append("  most frequent failures:")
                for text, count in sorted(self.reasons.items(), key=lambda kv: -kv[1])[:12]:
                    lines.append("    %5d  %s" % (count, text))
                for what, items in (("FALSE SUCCESS", self.false_successes), ("HANG", self.hangs),
                                    ("CRASH", self.crashes)):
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
        self.fs = os.path.join(work, "fs")
        self.proc = None
        self.control = None
        self.log = open(os.path.join(work, "devsim.stderr"), "ab")
        self.lock = threading.Lock()
        os.makedirs(self.simdir, exist_ok=True)

    def start(self):
        with self.lock:
            env = dict(os.environ, VESKA_SIM_DIR=self.simdir)
            self.proc = subprocess.Popen(
                [self.bin, "--fs", self.fs, "--index", "1", "--startup-ms", "0", "--log-rate", "20"],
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
        self.env = dict(os.environ, VESKA_SIM_DIR=os.path.join(work, "registry"))
        self.seq = 0

    def run(self, kind, argv, duration=None):
        """Runs one veska_cli command; returns (exit code, stdout, stderr) or None after a crash/hang."""
        self.seq += 1
        cmd = [self.cli] + argv
        p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)
        try:
            if duration is not None:
                try:
                    out, err = p.communicate(timeout=duration)
                except subprocess.TimeoutExpired:
                    p.send_signal(signal.SIGINT)        # the log command stops on Ctrl-C
                    out, err = p.communicate(timeout=self.limit)
            else:
                out, err = p.communicate(timeout=self.limit)
        except subprocess.TimeoutExpired:
            p.kill()
            out, err = p.communicate()
            self.keep(kind, "hang", cmd, out, err)
            self.figures.hangs.append("%s: %s (no end within %d s)" % (kind, " ".join(argv), self.limit))
            return None
        text = err.decode(errors="replace")
        if p.returncode < 0 and not (duration is not None and p.returncode == -signal.SIGINT):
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
    args = ap.parse_args()
    for b in ("veska_cli", "veska_devsim"):
        if not os.access(os.path.join(args.stage, "bin", b), os.X_OK):
            sys.exit("soak: %s is missing in %s/bin (build first, or give --stage)" % (b, args.stage))
    seed = args.seed if args.seed is not None else int(time.time())
    rng = random.Random(seed)
    os.environ["VESKA_TIME_SCALE"] = args.time_scale
    work = args.work or tempfile.mkdtemp(prefix="veska-soak-")
    os.makedirs(os.path.join(work, "out"), exist_ok=True)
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
    sys.exit(1 if figures.false_successes or figures.hangs or figures.crashes else 0)


if __name__ == "__main__":
    main()
