#!/usr/bin/env python3
"""How long the board's snakes grow in a long run of the default world.

  python3 scripts/board_soak.py --server build/server/vormel_server [--minutes 15] [--players 5]
      [--load build/server/vormel_server_load]

Starts the server on free loopback ports with the default world, lets a few rejoining load clients play
(so the computer snakes have players to make way for) and one scripted player, "Eater", that steers for the
nearest pellet it knows of all the time and plays again when it dies; every 10 s it prints the minute, the
longest snake on the board, the tenth, and the Eater's length, from /status.json. The last line is key=value
pairs for scripts: the longest snake seen, the longest computer snake, and the Eater's best.
"""
import argparse
import json
import math
import os
import re
import socket
import threading
import subprocess
import sys
import time
import urllib.request


class Eater(threading.Thread):
    """A protocol client that eats steadily: the own head from its head messages, pellets from the food
    messages, a new heading toward the nearest pellet every 100 ms."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.port, self.stop = port, False

    def run(self):
        while not self.stop:
            try:
                self.play()
            except OSError:
                time.sleep(1)

    def play(self):
        s = socket.create_connection(('127.0.0.1', self.port), timeout=5)
        login = bytes([115, 7, 4]) + b'Eater'
        s.sendall(len(login).to_bytes(4, 'big') + login)
        width, buf, own, head, food = 4, b'', None, None, {}
        last_steer = 0
        s.settimeout(0.05)
        while not self.stop:
            try:
                got = s.recv(65536)
                if not got:
                    return
                buf += got
            except socket.timeout:
                pass
            while len(buf) >= width:
                n = int.from_bytes(buf[:width], 'big')
                if len(buf) < width + n:
                    break
                p, buf = buf[width:width + n], buf[width + n:]
                kind, b = p[2:3], p[3:]
                if kind == b'a' and b and b[-1] >= 7:
                    width = 2
                elif kind == b's' and own is None and len(b) > 21:
                    own = int.from_bytes(b[0:2], 'big')
                    head = [int.from_bytes(b[15:18], 'big') / 5, int.from_bytes(b[18:21], 'big') / 5]
                elif kind in (b'G', b'N') and own is not None and len(b) >= 4 and int.from_bytes(b[0:2], 'big') == own:
                    head[0] += b[2] - 128
                    head[1] += b[3] - 128
                elif kind in (b'g', b'n') and own is not None and len(b) >= 6 and int.from_bytes(b[0:2], 'big') == own:
                    head = [int.from_bytes(b[2:4], 'big'), int.from_bytes(b[4:6], 'big')]
                elif kind in (b'F', b'b', b'f'):
                    for i in range(0, len(b) - 5, 6):
                        food[(int.from_bytes(b[i + 1:i + 3], 'big'), int.from_bytes(b[i + 3:i + 5], 'big'))] = 1
                elif kind == b'c' and len(b) >= 4:
                    food.pop((int.from_bytes(b[0:2], 'big'), int.from_bytes(b[2:4], 'big')), None)
                elif kind == b'v':
                    s.close()
                    time.sleep(1.6)  # the final screen, then play again
                    return
            now = time.monotonic()
            if head and food and now - last_steer > 0.1:
                last_steer = now
                fx, fy = min(food, key=lambda f: (f[0] - head[0]) ** 2 + (f[1] - head[1]) ** 2)
                if abs(fx - head[0]) < 8 and abs(fy - head[1]) < 8:
                    food.pop((fx, fy), None)  # reached: eaten, or never there
                ang = math.atan2(fy - head[1], fx - head[0]) % (2 * math.pi)
                s.sendall((1).to_bytes(width, 'big') + bytes([round(ang / (2 * math.pi) * 251) % 251]))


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
    eater = Eater(game)
    eater.start()
    longest, longest_bot, eater_best, samples = 0, 0, 0, []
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
            longest_bot = max([longest_bot] + [r['length'] for r in st['leaderboard'] if r['bot']])
            mine = max([0] + [r['length'] for r in st.get('players', []) if r['name'] == 'Eater'])
            eater_best = max(eater_best, mine)
            samples.append(top)
            print('minute %5.1f  longest %5d  tenth %5d  eater %5d  players %d  computer snakes %d' %
                  ((time.monotonic() - t0) / 60, top, tenth, mine, st['counts']['players'], st['counts']['bots']),
                  flush=True)
    finally:
        eater.stop = True
        if load:
            load.kill()
            load.wait()
        srv.terminate()
        srv.wait()
    last = samples[-len(samples) // 3:] if samples else [0]
    print('minutes=%g longest=%d longest_bot=%d eater_best=%d longest_last_third_max=%d' %
          (a.minutes, longest, longest_bot, eater_best, max(last)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
