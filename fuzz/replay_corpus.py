#!/usr/bin/env python3
"""Writes the small seed corpus of replay_fuzz into fuzz/corpus/replay_fuzz: a whole short recording (the
committed one's first records, re-chunked), one cut short, one with a flipped byte, one of another format."""
import os, struct, sys, zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.join(HERE, '..', 'tests', 'data', 'own_server.vrec')


def varint(v):
    out = b''
    while v >= 0x80:
        out += bytes([(v & 0x7F) | 0x80])
        v >>= 7
    return out + bytes([v])


def read_varint(b, i):
    v = shift = 0
    while True:
        c = b[i]; i += 1
        v |= (c & 0x7F) << shift; shift += 7
        if not c & 0x80:
            return v, i


def records(data):
    hl = struct.unpack('>H', data[6:8])[0]
    head, i = data[:8 + hl], 8 + hl
    out = []
    while i + 8 <= len(data):
        n = struct.unpack('>I', data[i:i + 4])[0]
        body, i = data[i + 8:i + 8 + n], i + 8 + n
        j = 0
        while j < len(body):
            kind = body[j]; dt, j = read_varint(body, j + 1); ln, j = read_varint(body, j)
            out.append((kind, dt, body[j:j + ln])); j += ln
    return head, out


def write(head, recs, per_chunk=40):
    out = head
    for k in range(0, len(recs), per_chunk):
        body = b''.join(bytes([kind]) + varint(dt) + varint(len(p)) + p for kind, dt, p in recs[k:k + per_chunk])
        out += struct.pack('>II', len(body), zlib.crc32(body)) + body
    return out


def main(out):
    os.makedirs(out, exist_ok=True)
    head, recs = records(open(SRC, 'rb').read())
    short = [r for r in recs if len(r[2]) < 300][:160] + [(ord('E'), 0, b'')]
    whole = write(head, short)
    files = {
        'whole': whole,
        'cut_short': whole[:len(whole) * 2 // 3],
        'flipped': whole[:700] + bytes([whole[700] ^ 0x10]) + whole[701:],
        'format_2': whole[:4] + b'\x00\x02' + whole[6:],
        'cut_marker': write(head, short[:60] + [(ord('X'), 0, b'')]),
    }
    for name, b in files.items():
        with open(os.path.join(out, name + '.vrec'), 'wb') as f:
            f.write(b)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, 'corpus', 'replay_fuzz'))
