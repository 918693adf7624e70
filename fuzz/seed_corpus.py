#!/usr/bin/env python3
"""Writes a small seed corpus for parser_fuzz: one file per protocol version with a typical game start."""
import os, struct, sys

def msg(t, body=b"", time=0):
    return struct.pack(">H", time) + t.encode("latin-1") + body

def u16(v): return struct.pack(">H", v & 0xFFFF)
def u24(v): return struct.pack(">I", v & 0xFFFFFF)[1:]

def setup(v):
    return msg("a", u24(16384) + u16(411) + u16(480) + u16(130) + bytes([48]) + u16(425) + u16(50) +
               u16(1200) + u16(33) + u16(28) + u16(430) + bytes([v]))

def snake(i, nick, x, y, n):
    body = u16(i) + u24(0x400000) + b"0" + u24(0x400000) + u16(5700) + u24(0x800000) + bytes([3])
    body += u24(x * 5) + u24(y * 5) + bytes([len(nick)]) + nick + u24((x - 40) * 5) + u24(y * 5)
    body += bytes([147, 127]) * n
    return msg("s", body)

def run(v):
    ms = [setup(v), snake(1, b"me", 1000, 1000, 4), snake(2, b"bob", 1200, 1000, 6)]
    rot = {8: b"\x40\x20\x24", 6: b"\x40\x20\x24", 4: b"\x40\x00\x20\x00\x24", 2: b"1\x40\x00\x00\x20\x00\x00\x0b\xb8"}
    ms.append(msg("e", u16(2) + rot.get(v, rot[4])))
    ms.append(msg("g", u16(2) + (u24(6050) + u24(5000) if v < 3 else u16(1210) + u16(1000))))
    ms.append(msg("G", u16(1) + bytes([130, 128])))
    ms.append(msg("n", u16(2) + u16(1220) + u16(1000) + u24(0x900000)))
    ms.append(msg("h", u16(2) + u24(0x300000)))
    ms.append(msg("r", u16(2) + u24(0x200000)))
    ms.append(msg("F", bytes([3]) + u16(1000) + u16(1000) + bytes([50]) + bytes([4]) + u16(1010) + u16(990) + bytes([40])))
    ms.append(msg("b", bytes([5]) + u16(1100) + u16(1100) + bytes([30])))
    ms.append(msg("c", u16(1000) + u16(1000) + u16(2)))
    ms.append(msg("y", u16(9) + bytes([2]) + u24(5000) + u24(5000) + bytes([25]) + b"1" + u24(0) + u24(0) + u16(3000)))
    ms.append(msg("j", u16(9) + u16(340) + u16(340) + b"1" + u24(1) + u24(2) + u16(2000)))
    ms.append(msg("w", bytes([2, 2]) if v >= 8 else bytes([0]) + u16(2) + u16(2)))
    ms.append(msg("l", bytes([1]) + u16(1) + u16(9) + u16(20) + u24(0x100000) + bytes([1, 2]) + b"me" + u16(10) + u24(0) + bytes([2, 3]) + b"bob"))
    ms.append(msg("m", u24(500) + u24(0x100000) + bytes([3]) + b"bob" + b"hello"))
    ms.append(msg("p"))
    ms.append(msg("s", u16(2) + bytes([1])))
    ms.append(msg("v", bytes([1])))
    return ms

out = sys.argv[1] if len(sys.argv) > 1 else "corpus"
os.makedirs(out, exist_ok=True)
for v in (2, 3, 4, 5, 6, 7, 8):
    for frames in (0, 0x80):
        data = bytes([(v - 2) | frames]) + b"".join(u16(len(m)) + m for m in run(v))
        open(os.path.join(out, "game_v%d_%s" % (v, "frames" if frames else "plain")), "wb").write(data)
