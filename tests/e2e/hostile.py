#!/usr/bin/env python3
"""The real client, on the real clock, against streams no real server sends, next to a normal game.

  hostile.py --client PATH --server PATH --peer PATH --out DIR

normal  our server, a game of its own
cst     a setup whose body tightening is 65.535, then ~16 ms head moves of a snake in view
far     a version-2 server throwing that snake's head between (0, 0) and 3355443 units away

Our server serves the list in every run; for the hostile ones it publishes 127.0.0.2 at its own game
port, where vormel_hostile_peer listens (with the probe port), so the client reaches the peer exactly
as it reaches any server. Each run must quit by itself on --quit-after-ms, keep its frames coming while
in game, and stay near the normal game's peak memory. The worst and median frame gaps and the peaks are
printed; the bounds asserted are generous (frames 250 ms, memory 80 MB over the normal game's), since a
loaded machine stalls any process now and then and the normal game's own peak moves by 20 MB from run to
run; the figures to quote are the printed ones (50 ms and 50 MB are the goals).
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from online import Client, Failed, Server, check  # noqa: E402

QUIT_MS = 10000
GAP_BOUND_MS = 250
RSS_MARGIN_MB = 80


def run_one(a, what):
    flags = () if what == 'normal' else ('--list-ip', '127.0.0.2')
    server = Server(a.server, a.out, *flags)
    peer = None
    c = Client(a.client, a.out, what, server)
    try:
        if what != 'normal':
            with open(os.path.join(a.out, 'peer_%s.log' % what), 'w') as peer_log:
                peer = subprocess.Popen([a.peer, '--host', '127.0.0.2', '--port', str(server.game), '--probe-port',
                                         str(server.probe), '--stream', what, '--seconds', str(QUIT_MS / 1000)],
                                        stdout=peer_log, stderr=subprocess.STDOUT)
            time.sleep(0.3)
            check(peer.poll() is None, '%s: the peer listens on 127.0.0.2:%d' % (what, server.game))
        c.tap(500, c.stage.play_online)
        c.dump(QUIT_MS - 1500)
        trace = os.path.join(c.dir, 'trace.jsonl')
        c.extra = ['--trace', trace]
        t0 = time.monotonic()
        c.start(QUIT_MS)
        rusage = None
        deadline = t0 + QUIT_MS / 1000 + 15
        while time.monotonic() < deadline:
            pid, status, ru = os.wait4(c.p.pid, os.WNOHANG)
            if pid:
                rusage, rc = ru, os.waitstatus_to_exitcode(status)
                c.p.returncode = rc
                break
            time.sleep(0.02)
        took = time.monotonic() - t0
        check(rusage is not None, '%s: the client quits by itself (after %.1f s)' % (what, took))
        check(rc == 0, '%s: the client exits 0 (got %d)' % (what, rc))
        check(took < QUIT_MS / 1000 + 8, '%s: --quit-after-ms %d is honoured (%.1f s)' % (what, QUIT_MS, took))
    finally:
        c.kill()
        if peer and peer.poll() is None:
            peer.terminate()
            peer.wait(5)
        server.stop()

    if what != 'normal':
        with open(os.path.join(a.out, 'peer_%s.log' % what)) as f:
            plog = f.read()
        check('login of' in plog, '%s: the client logged in to the hostile peer' % what)
    # The normal game is only the reference: its unsteered snake may meet a bot or the edge before the end.
    t = c.timeline()
    if what != 'normal':
        check(len(t) == 1 and t[0][1]['playing'] and t[0][1]['connected'], '%s: still in the game near the end' % what)
        other = [s for s in t[0][1]['snakes'] if s['id'] == 2]
        check(bool(other) and other[0]['points'] > 8, '%s: the hostile snake is in the world with its body' % what)
    with open(trace) as f:
        frames = [json.loads(line) for line in f if line.strip()]
    game = [i for i, fr in enumerate(frames) if 'head_x' in fr]
    check(len(game) > 60, '%s: frames in game (%d of %d)' % (what, len(game), len(frames)))
    ctm = [frames[i]['ctm'] for i in range(game[0], game[-1] + 1)]
    gaps = [b - a_ for a_, b in zip(ctm, ctm[1:])]
    worst, median = max(gaps), statistics.median(gaps)
    in_game_s = (ctm[-1] - ctm[0]) / 1000
    print('     %s: %d frames in %.1f s of game, frame gap worst %.1f ms, median %.1f ms; peak RSS %.1f MB'
          % (what, len(ctm), in_game_s, worst, median, rusage.ru_maxrss / 1024), flush=True)
    check(what == 'normal' or in_game_s > QUIT_MS / 1000 - 4, '%s: the game lasts to the end of the run (%.1f s)' % (what, in_game_s))
    check(worst < GAP_BOUND_MS, '%s: no frame gap over %d ms (worst %.1f)' % (what, GAP_BOUND_MS, worst))
    return rusage.ru_maxrss / 1024


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--client', required=True)
    ap.add_argument('--server', required=True)
    ap.add_argument('--peer', required=True)
    ap.add_argument('--out', required=True)
    a = ap.parse_args()
    a.out = os.path.join(a.out, 'hostile')
    shutil.rmtree(a.out, ignore_errors=True)
    os.makedirs(a.out)
    started = time.monotonic()
    try:
        peak = {what: run_one(a, what) for what in ('normal', 'cst', 'far')}
        for what in ('cst', 'far'):
            check(peak[what] < peak['normal'] + RSS_MARGIN_MB,
                  '%s: peak RSS %.1f MB within %d MB of the normal game\'s %.1f MB (ratio %.2f)'
                  % (what, peak[what], RSS_MARGIN_MB, peak['normal'], peak[what] / peak['normal']))
    except Failed as e:
        print('e2e hostile failed: %s; files kept in %s' % (e, a.out))
        return 1
    print('e2e hostile: every check holds in %.1f s; files in %s' % (time.monotonic() - started, a.out))
    return 0


if __name__ == '__main__':
    sys.exit(main())
