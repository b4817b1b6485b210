#!/usr/bin/env python3
"""The plain reference for `veska_cli parse`: four record kinds of the device
log (navigation, GSM, supply voltages, processor load) with Python's re,
writing the same JSON lines: {"line": ...} for every line, then the records.
    reference_parse.py FILE > out.jsonl"""
import json
import re
import sys

BODY = r'^\s*%s\[\d+\]\s*=\s*\{\s*(.*)\s*\}'
NAV = re.compile(BODY % 'sens_nd')
GSM = re.compile(BODY % 'mng_gsm')
VOLTS = [(re.compile(r'^\s*%s\[\d+\]\s*=\s*\{.*mv\s*=\s*(\d+).*\}' % name), signal)
         for name, signal in (('vin', 'vin'), ('ext_vin', 'extvin'), ('vscap', 'vscap'))]
CPU = re.compile(r'Cpu usage:\s*(\d+\.*\d*).*Cnt_tasks:\s*(\d+)', re.I)
NUMBER = re.compile(r'[+-]?[0-9]+')


def fields(body):
    out = {}
    for piece in body.split(','):
        parts = piece.split('=')
        if len(parts) >= 2:
            out[parts[0].strip()] = parts[1].strip()
    return out


def num(text, low, high):
    if text is None or not NUMBER.fullmatch(text):
        return 0
    v = int(text)
    return v if low <= v <= high else 0


def u32(text): return num(text, 0, 0xFFFFFFFF)
def i32(text): return num(text, -0x80000000, 0x7FFFFFFF)


def real(v):
    return str(int(v)) if v.is_integer() and abs(v) < 1e15 else repr(v)


def main(path):
    out = []
    put = out.append
    dumps = json.dumps
    with open(path, 'rb') as f:
        for raw in f:
            line = raw.rstrip(b'\n').decode('cp1251', 'replace')
            if not line:
                continue
            put('{"line": %s}' % dumps(line.rstrip(), ensure_ascii=False))
            m = NAV.match(line)
            if m:
                f_ = fields(m.group(1))
                put('{"signal": "nav", "tm": %d, "lon": %d, "lat": %d, "alt": %d, "sat": %d, "valid": %s}' % (
                    u32(f_.get('timestamp')), i32(f_.get('longitude')), i32(f_.get('latitude')),
                    i32(f_.get('altitude')), u32(f_.get('sat_count')) & 0xFF,
                    'true' if u32(f_.get('is_valid')) == 1 else 'false'))
            m = GSM.match(line)
            if m:
                f_ = fields(m.group(1))
                net = f_.get('net_name', '')
                put('{"signal": "gsm", "net": %s, "csq": %d, "state": %d}' % (
                    dumps('' if net == 'nil' else net, ensure_ascii=False),
                    u32(f_.get('csq')) & 0xFF, u32(f_.get('net_state')) & 0xFF))
            for rx, signal in VOLTS:
                m = rx.match(line)
                if m:
                    put('{"signal": "%s", "val": %d}' % (signal, u32(m.group(1))))
                    break
            m = CPU.search(line)
            if m:
                put('{"signal": "cpu", "cpu": %s, "threads": %d}' % (
                    real(float(m.group(1))), num(m.group(2), 0, 0xFFFF)))
            if len(out) > 4096:
                sys.stdout.write('\n'.join(out) + '\n')
                out.clear()
    if out:
        sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main(sys.argv[1])
