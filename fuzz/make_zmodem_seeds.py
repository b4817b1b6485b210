#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_zmodem_receive: what a ZMODEM sender says
to our receiver (handshake, file header, data subpackets with each kind of
end, end of file, end of session), in CRC-16 and CRC-32 variants, followed by
the bytes the harness takes piece sizes and switches from (FuzzedDataProvider
reads those from the end of the input)."""
import binascii, os, sys

ZPAD, ZDLE = b'*', 0x18
ZRQINIT, ZFILE, ZFIN, ZDATA, ZEOF, ZCOMMAND = 0, 4, 8, 10, 11, 18
ZCRCE, ZCRCG, ZCRCQ, ZCRCW = ord('h'), ord('i'), ord('j'), ord('k')

def crc16(data, crc=0):
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc

def esc(data):
    out = bytearray()
    for b in data:
        if b in (ZDLE, 0x10, 0x90, 0x11, 0x91, 0x13, 0x93):
            out += bytes([ZDLE, b ^ 0x40])
        else:
            out.append(b)
    return bytes(out)

def hexhdr(t, p=(0, 0, 0, 0)):
    body = bytes([t]) + bytes(p)
    return b'**\x18B' + body.hex().encode() + ('%04x' % crc16(body)).encode() + b'\r\n\x11'

def binhdr(t, p=(0, 0, 0, 0), c32=False):
    body = bytes([t]) + bytes(p)
    if c32:
        c = binascii.crc32(body) & 0xFFFFFFFF
        return b'*\x18C' + esc(body + c.to_bytes(4, 'little'))
    return b'*\x18A' + esc(body + crc16(body).to_bytes(2, 'big'))

def sub(data, end, c32=False):
    if c32:
        c = binascii.crc32(data + bytes([end])) & 0xFFFFFFFF
        return esc(data) + bytes([ZDLE, end]) + esc(c.to_bytes(4, 'little'))
    return esc(data) + bytes([ZDLE, end]) + esc(crc16(data + bytes([end])).to_bytes(2, 'big'))

def pos(n):
    return tuple(n.to_bytes(4, 'little'))

def session(name, payload, c32=False, ends=(ZCRCG, ZCRCE)):
    s = b'rz\r' + hexhdr(ZRQINIT)
    info = name + b'\0' + str(len(payload)).encode() + b' 0 0 0 1 ' + str(len(payload)).encode() + b'\0'
    s += binhdr(ZFILE, (0, 0, 0, 0), c32) + sub(info, ZCRCW, c32)
    s += binhdr(ZDATA, pos(0), c32)
    half = len(payload) // 2
    s += sub(payload[:half], ends[0], c32) + sub(payload[half:], ends[1], c32)
    s += hexhdr(ZEOF, pos(len(payload))) + hexhdr(ZFIN) + b'OO'
    return s

def tail(n=64, fill=0xFF):
    return bytes([fill]) * n

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), 'corpus', 'fuzz_zmodem_receive')
os.makedirs(out, exist_ok=True)
payload = bytes(range(256)) * 3
seeds = {
    'crc16_session': session(b'param/values.lua', payload) + tail(),
    'crc32_session': session(b'/statfs/a.bin', payload, c32=True) + tail(),
    'ack_ends': session(b'x', b'hello world\x18\x11\x13', ends=(ZCRCQ, ZCRCW)) + tail(),
    'cyrillic_name': session('файл.txt'.encode('cp1251'), b'abc') + tail(),
    'command': b'rz\r' + hexhdr(ZRQINIT) + binhdr(ZCOMMAND) + sub(b'ls /\0', ZCRCW) + hexhdr(ZFIN) + b'OO' + tail(),
    'huge_announced_size': b'rz\r' + hexhdr(ZRQINIT) + binhdr(ZFILE) + sub(b'big\x004294967295 0 0 0 1\0', ZCRCW) + tail(),
    'cancel': session(b'c', b'abc')[:40] + b'\x18' * 10 + b'\x08' * 10 + tail(),
    'small_pieces': session(b's', payload[:100]) + tail(200, 0x01),
}
for k, v in seeds.items():
    with open(os.path.join(out, k), 'wb') as f:
        f.write(v)
