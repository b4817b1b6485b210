#!/usr/bin/env python3
"""`veska_cli parse` end to end, beside the Python reference parser
(reference_parse.py), on the same recorded log in the same run.

    bench/logmonitor/parse_bench.py [--stage DIR] [--log FILE | --record SECONDS]
                                    [--lines N] [--runs R] [--callgrind LINES]

Without --log it records one: veska_devsim streams at 10,000 lines/s and
`veska_cli log` records it for --record seconds (default 20); the recording
is repeated until the file holds --lines lines (default 2,000,000). Each run
is a whole process timed by wall clock with its output to /dev/null; the two
programs alternate, and the median of --runs (default 5) is reported with
each one's processor time and peak memory. Before timing, both outputs are
compared on the four record kinds the reference knows (and every shown
line): a reference that did less work would prove nothing. --callgrind N
also counts both programs' instructions on the first N lines (valgrind),
which the other work on a busy machine does not disturb."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
REFERENCE = os.path.join(HERE, 'reference_parse.py')
KINDS = ('{"line"', '{"signal": "nav"', '{"signal": "gsm"', '{"signal": "vin"', '{"signal": "extvin"',
         '{"signal": "vscap"', '{"signal": "cpu"')


# A child's peak memory as the kernel reports it starts from its parent's at
# fork, and this script is larger than the program it measures: GNU time,
# small itself, reports it instead where it is installed.
GNU_TIME = '/usr/bin/time' if os.access('/usr/bin/time', os.X_OK) else None


def run(cmd, out=subprocess.DEVNULL):
    with tempfile.NamedTemporaryFile('r') as peak:
        wrapped = [GNU_TIME, '-f', '%M', '-o', peak.name] + cmd if GNU_TIME else cmd
        start = time.monotonic()
        p = subprocess.Popen(wrapped, stdout=out, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.monotonic() - start
        p.returncode = os.waitstatus_to_exitcode(status)
        err = p.stderr.read().decode(errors='replace')
        p.stderr.close()
        if p.returncode != 0:
            sys.exit('parse bench: %s failed (%d): %s' % (cmd[0], p.returncode, err.strip()))
        text = peak.read().strip().splitlines()
        rss = float(text[-1]) / 1024.0 if GNU_TIME and text else float('nan')
    return wall, usage.ru_utime + usage.ru_stime, rss


def record(stage, seconds, work):
    env = dict(os.environ, VESKA_SIM_DIR=os.path.join(work, 'sim'), VESKA_ROOT=os.path.join(work, 'root'),
               XDG_RUNTIME_DIR=work)
    os.makedirs(os.path.join(work, 'root', 'bin', 'log'))
    sim = subprocess.Popen([os.path.join(stage, 'veska_devsim'), '--fs', os.path.join(work, 'fs'),
                            '--log-rate', '10000', '--startup-ms', '0'],
                           stdout=subprocess.PIPE, env=env, text=True)
    try:
        first = sim.stdout.readline().split()
        if not first:
            sys.exit('parse bench: veska_devsim did not start')
        cli = subprocess.Popen([os.path.join(stage, 'veska_cli'), 'log', first[0]], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(seconds)
        cli.send_signal(2)
        cli.wait(30)
    finally:
        sim.terminate()
        sim.wait(30)
    logs = [os.path.join(d, f) for d, _, fs in os.walk(os.path.join(work, 'root')) for f in fs if f.endswith('.txt')]
    if len(logs) != 1:
        sys.exit('parse bench: expected one recorded log, found %d' % len(logs))
    return logs[0]


def repeat(src, lines, dst):
    with open(src, 'rb') as f:
        data = f.read()
    per = data.count(b'\n')
    if per == 0:
        sys.exit('parse bench: the recorded log is empty')
    with open(dst, 'wb') as f:
        for _ in range(max(1, -(-lines // per))):
            f.write(data)
    return dst


def same_records(ours, reference):
    with open(ours, encoding='utf-8') as a, open(reference, encoding='utf-8') as b:
        mine = (l for l in a if l.startswith(KINDS))
        for n, (x, y) in enumerate(zip(mine, b)):
            if x != y:
                return 'record %d differs:\n  veska_cli: %s  reference: %s' % (n, x, y)
        if next(mine, None) is not None or b.readline():
            return 'the outputs differ in length'
    return None


def instructions(cmd):
    if not shutil.which('valgrind'):
        sys.exit('parse bench: --callgrind needs valgrind')
    with tempfile.NamedTemporaryFile() as out:
        r = subprocess.run(['valgrind', '--tool=callgrind', '--callgrind-out-file=' + out.name] + cmd,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    for l in r.stderr.splitlines():
        if 'refs:' in l:
            return int(l.split('refs:')[1].replace(',', ''))
    sys.exit('parse bench: no instruction count from valgrind')


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--stage', default=os.path.join(ROOT, 'build-bench', 'stage', 'bin'))
    ap.add_argument('--log')
    ap.add_argument('--record', type=float, default=20)
    ap.add_argument('--lines', type=int, default=2000000)
    ap.add_argument('--runs', type=int, default=5)
    ap.add_argument('--callgrind', type=int, default=0)
    a = ap.parse_args()
    cli = os.path.join(a.stage, 'veska_cli')
    work = tempfile.mkdtemp(prefix='parse-bench-')
    try:
        src = a.log or record(a.stage, a.record, work)
        log = repeat(src, a.lines, os.path.join(work, 'bench.log'))
        with open(log, 'rb') as f:
            lines = sum(1 for _ in f)
        size = os.path.getsize(log)
        ours_cmd = [cli, 'parse', log]
        ref_cmd = [sys.executable, REFERENCE, log]
        with open(os.path.join(work, 'ours.jsonl'), 'wb') as o1, open(os.path.join(work, 'ref.jsonl'), 'wb') as o2:
            run(ours_cmd, o1)
            run(ref_cmd, o2)
        diff = same_records(os.path.join(work, 'ours.jsonl'), os.path.join(work, 'ref.jsonl'))
        if diff:
            sys.exit('parse bench: veska_cli and the reference disagree: ' + diff)
        for name in ('ours.jsonl', 'ref.jsonl'):
            os.remove(os.path.join(work, name))
        ours, ref = [], []
        for _ in range(a.runs):
            ours.append(run(ours_cmd))
            ref.append(run(ref_cmd))
        print('log: %d lines, %.1f MB (%s); %d runs each, alternating, output to /dev/null, %d processors, '
              'load average %.1f' % (lines, size / 1e6, 'given' if a.log else 'recorded from veska_devsim',
                                     a.runs, os.cpu_count(), os.getloadavg()[0]))
        for name, runs in (('veska_cli parse', ours), ('reference (Python re)', ref)):
            wall = statistics.median(r[0] for r in runs)
            cpu = statistics.median(r[1] for r in runs)
            print('  %-22s wall %6.2f s  %9.0f lines/s   cpu %6.2f s  %9.0f lines/cpu-s   peak %5.1f MB' % (
                name, wall, lines / wall, cpu, lines / cpu, max(r[2] for r in runs)))
        w = statistics.median(r[0] for r in ref) / statistics.median(r[0] for r in ours)
        c = statistics.median(r[1] for r in ref) / statistics.median(r[1] for r in ours)
        print('  veska_cli parse is %.2fx the reference by wall time, %.2fx by processor time' % (w, c))
        if a.callgrind:
            head = os.path.join(work, 'head.log')
            with open(log, 'rb') as f, open(head, 'wb') as o:
                for n, l in enumerate(f):
                    if n >= a.callgrind:
                        break
                    o.write(l)
            empty = os.path.join(work, 'empty.log')
            open(empty, 'w').close()
            i1 = instructions([cli, 'parse', head]) - instructions([cli, 'parse', empty])
            i2 = instructions([sys.executable, REFERENCE, head]) - instructions([sys.executable, REFERENCE, empty])
            print('  instructions a line (callgrind, %d lines, start-up subtracted): veska_cli %.0f, reference %.0f '
                  '(%.2fx)' % (a.callgrind, i1 / a.callgrind, i2 / a.callgrind, i2 / i1))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
