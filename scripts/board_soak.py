#!/usr/bin/env python3
"""How long the board's snakes grow in a long run of the default world.

  python3 scripts/board_soak.py --server build/server/vormel_server [--minutes 15] [--players 5]
      [--load build/server/vormel_server_load]

Starts the server on free loopback ports with the default world, lets a few rejoining load clients play
(so the computer snakes have players to make way for), and every 10 s prints the minute, the longest snake
on the board and the tenth, from /status.json. The last line is key=value pairs for scripts.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import time
import urllib.request


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--server', required=True)
    ap.add_argument('--load', default=None)
    ap.add_argument('--minutes', type=float, default=15)
    ap.add_argument('--players', type=int, default=5)
    a = ap.parse_args()
    srv = subprocess.Popen([a.server, '--port', '0', '--probe-port', '-1', '--http-port', '0', '--stats-every', '0'],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = srv.stdout.readline()
    m = re.search(r'game (\d+) probe -?\d+ http (\d+)', line)
    if not m:
        print('the server did not start: %r' % line)
        return 1
    game, http = int(m.group(1)), int(m.group(2))
    load = None
    loader = a.load or os.path.join(os.path.dirname(a.server), 'vormel_server_load')
    if a.players > 0 and os.path.exists(loader):
        load = subprocess.Popen([loader, '--port', str(game), '--clients', str(a.players), '--threads', '1',
                                 '--seconds', str(int(a.minutes * 60) + 10), '--rejoin'],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    longest, worst_top, samples = 0, 0, []
    try:
        end = time.monotonic() + a.minutes * 60
        t0 = time.monotonic()
        while time.monotonic() < end:
            time.sleep(10)
            st = json.load(urllib.request.urlopen('http://127.0.0.1:%d/status.json' % http, timeout=5))
            board = [r['length'] for r in st['leaderboard']]
            if not board:
                continue
            top, tenth = board[0], board[-1]
            longest = max(longest, top)
            samples.append(top)
            print('minute %5.1f  longest %5d  tenth %5d  players %d  computer snakes %d' %
                  ((time.monotonic() - t0) / 60, top, tenth, st['counts']['players'], st['counts']['bots']), flush=True)
    finally:
        if load:
            load.kill()
            load.wait()
        srv.terminate()
        srv.wait()
    last = samples[-len(samples) // 3:] if samples else [0]
    print('minutes=%g longest=%d longest_last_third_max=%d' % (a.minutes, longest, max(last)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
