#!/usr/bin/env python3
"""How smoothly the drawn head moves when the game connection is slow or stalls: the real client, with
its real clock, plays against our server through a loopback proxy that delays or stalls the stream.

  smoothness.py --client PATH [--client PATH ...] --server PATH --out DIR [--runs N] [--seconds S]

Conditions: `delay` (each direction 150 ms +- 25 ms, so round trips of 300 +- 50 ms, order kept) and
`stall` (the same delay, and every 4 s nothing passes either way for 500 ms). Runs alternate between the clients given
(e.g. a reference build and a new one). For each run it prints, over the frames of the game, the drawn
head's largest step per frame against its median, and the largest speed (step over the frame's clock
time) against its median.

The proxy sits behind a second server used only as web host: its list names the proxy (cluster 0, on
127.0.0.1, probed at the web host's probe port) and itself at 127.0.0.2 (cluster 1, which nothing
answers, so it is never chosen).
"""
import argparse
import asyncio
import json
import math
import os
import random
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'e2e'))
import online  # noqa: E402  the e2e harness: Server, Client

HOST = '127.0.0.1'


class Proxy:
    """Forwards one game port with a delay per chunk (order kept) or periodic stalls."""

    def __init__(self, target_port, mode, seed=1):
        self.target, self.mode, self.rnd = target_port, mode, random.Random(seed)
        self.loop = asyncio.new_event_loop()
        self.ready = threading.Event()
        self.port = 0
        self.t0 = time.monotonic()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()
        self.ready.wait(5)

    def _release_at(self, now, last):
        at = max(last, now + 0.150 + self.rnd.uniform(-0.025, 0.025))
        if self.mode == 'stall':  # and the first 500 ms of every 4 s let nothing through
            phase = (at - self.t0) % 4.0
            at += 0.5 - phase if phase < 0.5 else 0
        return at

    async def _pump(self, reader, writer):
        queue = asyncio.Queue()

        async def send():
            while True:
                at, data = await queue.get()
                if data is None:
                    break
                wait = at - time.monotonic()
                if wait > 0:
                    await asyncio.sleep(wait)
                writer.write(data)
                await writer.drain()
            writer.close()

        sender = asyncio.ensure_future(send())
        last = 0
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    break
                last = self._release_at(time.monotonic(), last)
                await queue.put((last, data))
        except (ConnectionError, OSError):
            pass
        await queue.put((0, None))
        await sender

    async def _client(self, creader, cwriter):
        try:
            sreader, swriter = await asyncio.open_connection(HOST, self.target)
        except OSError:
            cwriter.close()
            return
        await asyncio.gather(self._pump(creader, swriter), self._pump(sreader, cwriter), return_exceptions=True)

    def _run(self):
        asyncio.set_event_loop(self.loop)
        server = self.loop.run_until_complete(asyncio.start_server(self._client, HOST, 0))
        self.port = server.sockets[0].getsockname()[1]
        self.ready.set()
        self.loop.run_forever()

    def stop(self):
        self.loop.call_soon_threadsafe(self.loop.stop)


def figures(trace):
    """Head step max/median and speed max/median over the frames in which the player's head is drawn."""
    rows = []
    with open(trace) as f:
        for line in f:
            try:
                rows.append(json.loads(line))
            except ValueError:
                pass
    steps, speeds = [], []
    prev = None
    for r in rows:
        if 'head_x' not in r:
            prev = None
            continue
        if prev and r['ctm'] > prev['ctm']:
            d = math.hypot(r['head_x'] - prev['head_x'], r['head_y'] - prev['head_y'])
            if 0 < d < 400:  # moving (a dead snake's head stands), and not a new snake
                steps.append(d)
                speeds.append(d / (r['ctm'] - prev['ctm']))
        prev = r
    # The first second (the title zooming away) and the last (a death) are left out.
    cut = 60
    steps, speeds = steps[cut:-cut], speeds[cut:-cut]
    if len(steps) < 100:
        return None
    ms, mv = statistics.median(steps), statistics.median(speeds)
    return {'frames': len(steps), 'step_max_median': max(steps) / ms if ms else float('inf'),
            'speed_max_median': max(speeds) / mv if mv else float('inf'),
            'step_p999_median': sorted(steps)[int(len(steps) * 0.999)] / ms if ms else float('inf')}


def one_run(a, client, mode, k):
    out = os.path.join(a.out, '%s-%d' % (mode, k))
    os.makedirs(out, exist_ok=True)
    game = online.Server(a.server, out, '--arena-radius', 6000, '--bots', 6, '--food', 60, '--seed', 3 + k)
    proxy = Proxy(game.game, mode, seed=k)
    os.makedirs(os.path.join(out, 'web'), exist_ok=True)
    web = online.Server(a.server, os.path.join(out, 'web'), '--bots', 0, '--list-ip', '127.0.0.2', '--cluster', 1,
                        '--list-entry', '%s:%d:100:0' % (HOST, proxy.port))
    c = online.Client(client, out, 'client', web)
    trace = os.path.join(c.dir, 'trace.jsonl')
    c.extra = ['--trace', trace]
    c.tap(800, c.stage.play_online)
    c.circle(1200, int(a.seconds * 1000), turn=0.12)
    c.quit_after_ms = int(a.seconds * 1000)
    try:
        c.start(c.quit_after_ms)
        c.wait()
    finally:
        c.kill()
        proxy.stop()
        web.stop()
        game.stop()
    return figures(trace)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--client', action='append', required=True)
    ap.add_argument('--server', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--runs', type=int, default=2)
    ap.add_argument('--seconds', type=float, default=20)
    ap.add_argument('--modes', default='delay,stall')
    a = ap.parse_args()
    results = {}
    for k in range(a.runs):
        for mode in a.modes.split(','):
            for i, client in enumerate(a.client):
                f = one_run(a, client, mode, k * len(a.client) + i)
                results.setdefault((mode, i), []).append(f)
                print('%-5s %-40s run %d: %s' % (mode, client, k, json.dumps(f)), flush=True)
    for (mode, i), fs in sorted(results.items()):
        fs = [f for f in fs if f]
        if not fs:
            continue
        med = {key: statistics.median(f[key] for f in fs) for key in fs[0] if key != 'frames'}
        print('%-5s %-40s median of %d runs: %s' % (mode, a.client[i], len(fs), json.dumps(med)))


if __name__ == '__main__':
    sys.exit(main())
