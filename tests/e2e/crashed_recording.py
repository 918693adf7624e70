#!/usr/bin/env python3
"""A crash keeps the recording: the real client, on the real clock, is killed (SIGKILL) 5 s into an online
game against our server.

  crashed_recording.py --client PATH --server PATH --out DIR

The recording it was writing must hold the game up to its last second: whole chunks whose checksums
hold, no end record, and records up to within a second of the last frame the client showed (its last
dump). The client itself then replays the file and says it ends early, not that it is damaged.
"""
import argparse
import glob
import json
import os
import shutil
import signal
import struct
import sys
import time
import zlib

sys.dont_write_bytecode = True  # no cache beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from online import Client, Failed, Server, check  # noqa: E402

IN_GAME_MS = 5000
SLACK_MS = 100  # a frame or two of a loaded machine beyond the second


def varint(b, at, end):
    v, shift = 0, 0
    while at < end and shift < 42:
        c = b[at]
        at += 1
        v |= (c & 0x7F) << shift
        if not c & 0x80:
            return v, at
        shift += 7
    raise Failed('a bad varint at %d' % at)


def read_recording(path):
    """(start_ms, [(kind, ms since the start)], bytes after the last whole chunk)."""
    with open(path, 'rb') as f:
        b = f.read()
    check(b[:4] == b'VREC', 'the recording starts with its header (%d bytes in all)' % len(b))
    hl = struct.unpack('>H', b[6:8])[0]
    start = struct.unpack('>d', b[14:22])[0]
    at, ticks, records, bad = 8 + hl, 0, [], []
    while len(b) - at >= 8:
        n, crc = struct.unpack('>II', b[at:at + 8])
        if n > len(b) - at - 8:
            break  # the chunk the crash cut
        body = b[at + 8:at + 8 + n]
        if zlib.crc32(body) != crc:
            bad.append(at)
        p = at + 8
        at += 8 + n
        while p < at:
            kind = chr(b[p])
            dt, p = varint(b, p + 1, at)
            ln, p = varint(b, p, at)
            p += ln
            ticks += dt
            records.append((kind, ticks / 1000))
    check(not bad, 'every whole chunk holds its checksum (bad: %s)' % bad[:5])
    return start, records, len(b) - at


def newest_dump(c):
    """The newest dump that was written whole before the kill."""
    for f in sorted(glob.glob(os.path.join(c.dir, 'dump*.json')), reverse=True):
        try:
            with open(f, encoding='utf-8') as fh:
                return json.load(fh)
        except ValueError:
            continue
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--client', required=True)
    ap.add_argument('--server', required=True)
    ap.add_argument('--out', required=True)
    a = ap.parse_args()
    a.out = os.path.join(a.out, 'crashed_recording')
    shutil.rmtree(a.out, ignore_errors=True)
    os.makedirs(a.out)
    server = Server(a.server, a.out, '--arena-radius', 4000, '--bots', 4, '--food', 30, '--seed', 7)
    c = Client(a.client, a.out, 'crashed', server)
    rec = os.path.join(c.dir, 'game.vrec')
    c.extra = ['--record', rec]
    c.tap(800, c.stage.play_online)
    c.circle(1250, 40000, turn=0.2)
    c.dumps(500, 40000, 100)
    try:
        c.start(40000)
        # In game once a dump says so; then 5 s of play, and the kill.
        deadline, began = time.monotonic() + 30, None
        while time.monotonic() < deadline and began is None:
            time.sleep(0.1)
            d = newest_dump(c)
            if d and d['playing'] and d['connected']:
                began = d['ctm']
        check(began is not None, 'the client is in an online game')
        while time.monotonic() < deadline:
            d = newest_dump(c)
            if d and d['ctm'] >= began + IN_GAME_MS:
                break
            time.sleep(0.02)
        c.p.send_signal(signal.SIGKILL)
        c.p.wait()
        last = newest_dump(c)
        check(last['playing'] and last['ctm'] >= began + IN_GAME_MS,
              'killed %.0f ms into the game' % (last['ctm'] - began))
        start, records, rest = read_recording(rec)
        kinds = set(k for k, _ in records)
        check('E' not in kinds and 'X' not in kinds, 'no end record: the game did not end')
        newest = start + max(t for _, t in records)
        check(newest >= last['ctm'] - 1000 - SLACK_MS,
              'the recording holds the game up to its last second (newest record %.0f ms before the last frame '
              'shown; %d records, %d bytes of a cut chunk)' % (last['ctm'] - newest, len(records), rest))
        check('S' in kinds and 'F' in kinds and 'C' in kinds, 'server messages, frames and the login are there')
    except Failed as e:
        print('e2e crashed_recording failed: %s; files kept in %s' % (e, a.out))
        return 1
    finally:
        c.kill()
        server.stop()
    r = Client(a.client, a.out, 'replayed', None)
    r.extra = ['--replay', rec, '--step-ms', '16']
    r.quit_after_ms = 15000
    try:
        r.start(r.quit_after_ms)
        r.wait()
        log = r.log()
        check('ends early' in log and 'damaged' not in log, 'the replay plays it as a cut file')
    except Failed as e:
        print('e2e crashed_recording failed: %s; files kept in %s' % (e, a.out))
        return 1
    finally:
        r.kill()
    print('e2e crashed_recording: every check holds; files in %s' % a.out)
    return 0


if __name__ == '__main__':
    sys.exit(main())
