#!/usr/bin/env python3
"""Draws the loudness envelope of a 16-bit mono WAV as a PNG, with the game's sound events from a
--trace file marked along the bottom (eat green, death red, click white, boost blue, victory gold).
Usage: audio_envelope.py AUDIO.wav OUT.png [TRACE.jsonl]"""
import json, struct, sys, wave, zlib

COLOURS = {'eat': (90, 230, 120), 'death': (240, 70, 70), 'click': (235, 235, 235), 'boost': (90, 150, 255),
           'victory': (255, 200, 60)}

def read_wav(path):
    with wave.open(path, 'rb') as w:
        assert w.getsampwidth() == 2 and w.getnchannels() == 1, 'needs 16-bit mono'
        rate, raw = w.getframerate(), w.readframes(w.getnframes())
    return rate, struct.unpack('<%dh' % (len(raw) // 2), raw)

def rms_windows(samples, size):
    out = []
    for i in range(0, len(samples), size):
        chunk = samples[i:i + size]
        out.append((sum(x * x for x in chunk) / max(1, len(chunk))) ** 0.5)
    return out

def trace_events(path):
    """(seconds from the first frame, name) for every sound a trace line names."""
    events, start = [], None
    with open(path) as f:
        for line in f:
            if not line.strip():
                continue
            row = json.loads(line)
            if start is None:
                start = row['ctm']
            for name in row.get('sfx', []):
                events.append(((row['ctm'] - start) / 1000.0, name))
    return events

def write_png(path, w, h, pixels):
    rows = b''.join(b'\x00' + bytes(c for px in pixels[y * w:(y + 1) * w] for c in px) for y in range(h))
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))

def main(wav, out, trace=None):
    rate, samples = read_wav(wav)
    events = trace_events(trace) if trace else []
    # The picture ends 2 s after the last event, so a long quiet tail does not squeeze the sounds.
    if events:
        samples = samples[:int(min(len(samples) / rate, max(t for t, _ in events) + 2) * rate)]
    seconds = len(samples) / rate
    W, H, lane = 1200, 300, 24
    per_px = max(1, len(samples) // W)
    env = rms_windows(samples, per_px)[:W]
    peak = [max((abs(x) for x in samples[i * per_px:(i + 1) * per_px]), default=0) for i in range(len(env))]
    px = [(16, 18, 30)] * (W * H)
    top = H - lane
    for sec in range(int(seconds) + 1):  # a faint line each second
        x = int(sec / seconds * W) if seconds else 0
        for y in range(top):
            if x < W:
                px[y * W + x] = (40, 44, 64)
    for x, (r, p) in enumerate(zip(env, peak)):
        hp, hr = int(p / 32768 * (top - 4)), int(r / 32768 * (top - 4))
        for y in range(top - hp, top):
            px[y * W + x] = (70, 90, 140)
        for y in range(top - hr, top):
            px[y * W + x] = (150, 210, 255)
    if events:
        for t, name in events:
            x = int(t / seconds * W) if seconds else 0
            for y in range(top + 2, H - 2):
                for dx in (0, 1):
                    if 0 <= x + dx < W:
                        px[y * W + x + dx] = COLOURS.get(name, (200, 200, 200))
    write_png(out, W, H, px)

if __name__ == '__main__':
    main(*sys.argv[1:4])
