#!/usr/bin/env python3
"""The live status page of our server's web host, against the real server on free loopback ports.

  status_page.py json|browser --server PATH --out DIR

A small client speaking the game protocol plays with a hostile nickname, dies as the day's longest and
leaves a hostile victory message; a second one with the same name stays alive, circling; a third one has
Latin-1 bytes in its name.

json     /status.json carries the names and the message exactly, escaped to plain ASCII; the web host
         answers 405 to other methods, 404 to unknown paths, and the page with a script policy
browser  headless chromium shows the page: the name and the message are text, no element made of them,
         and screenshots at desktop and phone sizes stay in DIR. Skipped (77) without chromium.
"""
import argparse
import json
import math
import os
import shutil
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from online import HOST, Failed, Server, check  # noqa: E402

# Names are at most 24 bytes on the wire, so the name is the shorter tag that still runs a script if it is
# ever taken for markup; the message has room for the classic one.
NAME = b'<svg onload=alert(1)>'
MESSAGE = b'<img src=x onerror=alert(1)>'
LATIN1 = b'Zo\xe9 "q" \\ \x01\xff'


class Player:
    """A game client: login, frames in both directions, the own snake's head and the death codes."""

    def __init__(self, port, nick, skin=3):
        self.s = socket.create_connection((HOST, port), timeout=5)
        self.width = 4
        self.buf = b''
        self.version = 0
        self.own = None
        self.head = None
        self.deaths = []
        self.send(bytes([115, 7, skin]) + nick)

    def send(self, payload):
        self.s.sendall(len(payload).to_bytes(self.width, 'big') + payload)

    def pump(self, seconds):
        """Reads what arrives for up to `seconds`."""
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            self.s.settimeout(left)
            try:
                got = self.s.recv(65536)
            except socket.timeout:
                return
            if not got:
                raise Failed('the server closed a player connection')
            self.buf += got
            while len(self.buf) >= self.width:
                n = int.from_bytes(self.buf[:self.width], 'big')
                if len(self.buf) < self.width + n:
                    break
                p, self.buf = self.buf[self.width:self.width + n], self.buf[self.width + n:]
                self.frame(p)  # may narrow the prefix of the frames after it

    def frame(self, p):
        kind, body = p[2:3], p[3:]
        if kind == b'a':
            self.version = body[-1]
            if self.version >= 7:
                self.width = 2
        elif kind == b's' and self.own is None and len(body) > 21:
            self.own = int.from_bytes(body[0:2], 'big')
            self.head = (int.from_bytes(body[15:18], 'big') / 5, int.from_bytes(body[18:21], 'big') / 5)
        elif kind == b'v' and body:
            self.deaths.append(body[0])

    def steer(self, angle):
        self.send(bytes([round(angle % (2 * math.pi) / (2 * math.pi) * 251) % 251]))

    def close(self):
        self.s.close()


def http(port, method, path):
    """(status, headers, body) of one request."""
    with socket.create_connection((HOST, port), timeout=5) as s:
        s.sendall(('%s %s HTTP/1.1\r\nHost: %s\r\n\r\n' % (method, path, HOST)).encode())
        data = b''
        while True:
            got = s.recv(65536)
            if not got:
                break
            data += got
    head, _, body = data.partition(b'\r\n\r\n')
    lines = head.decode('latin-1').split('\r\n')
    headers = {k.strip().lower(): v.strip() for k, v in (l.split(':', 1) for l in lines[1:] if ':' in l)}
    return int(lines[0].split()[1]), headers, body


def status(port):
    code, headers, body = http(port, 'GET', '/status.json')
    check(code == 200 and headers.get('content-type') == 'application/json', 'status.json is served as JSON')
    return body, json.loads(body.decode('utf-8'))


def set_up(a):
    """The world of both modes: the record with the hostile name and message, a live snake of that name."""
    # Alone in a tiny arena without food, the first player is the day's longest and nobody outgrows it.
    server = Server(a.server, a.out, '--arena-radius', 500, '--bots', 0, '--food', 0, '--seed', 7)
    players = []
    try:
        victor = Player(server.game, NAME)
        players.append(victor)
        victor.pump(1.0)
        check(victor.own is not None and victor.version == server.protocol, 'the hostile player is in a game')
        # Straight out to the nearest edge.
        victor.steer(math.atan2(victor.head[1] - 500, victor.head[0] - 500))
        end = time.monotonic() + 12
        while not victor.deaths and time.monotonic() < end:
            victor.pump(0.2)
        check(victor.deaths[:1] == [1], 'it dies as the day\'s longest (%r)' % victor.deaths)
        victor.send(bytes([255, 118]) + MESSAGE)
        end = time.monotonic() + 3
        while len(victor.deaths) < 2 and time.monotonic() < end:
            victor.pump(0.2)
        check(victor.deaths[1:2] == [2], 'the server takes its victory message')
        survivor = Player(server.game, NAME, skin=5)
        players.append(survivor)
        survivor.pump(0.5)
        check(survivor.own is not None, 'a second player of that name is in the game')
        latin = Player(server.game, LATIN1, skin=9)
        players.append(latin)
        latin.pump(0.3)
        return server, players
    except BaseException:
        for p in players:
            p.close()
        server.stop()
        raise


def circling(players, seconds):
    """The live ones turn on the spot, so they live on in the tiny arena; the victor just keeps reading."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        circling.a += 0.6
        for p in players[1:]:
            p.steer(circling.a)
        for p in players:
            p.pump(0.01)


circling.a = 0.0


def json_checks(a):
    server, players = set_up(a)
    try:
        circling(players, 0.6)
        raw, st = status(server.http)
        check(all(0x20 <= b < 0x7f or b == 0x0a for b in raw), 'the JSON is plain printable ASCII')
        check(b'<' not in raw and b'>' not in raw, 'no angle bracket of a name reaches the JSON raw')
        name, msg, latin = NAME.decode('latin-1'), MESSAGE.decode('latin-1'), LATIN1.decode('latin-1')
        rec = st['record']
        check(rec['name'] == name and rec['message'] == msg and rec['length'] > 0,
              'the record carries the name and the message exactly: %r, %r' % (rec['name'], rec['message']))
        live = [s for s in st['snakes'] if not s['bot']]
        check(sorted(s['name'] for s in live) == sorted([name, latin]),
              'the live players carry their names exactly (Latin-1 bytes as code points): %r' % [s['name'] for s in live])
        check(any(r['name'] == name for r in st['leaderboard']), 'the leaderboard carries the name')
        check(st['counts']['players'] == 2 and st['counts']['bots'] == 0, 'two players, no computer snakes')
        h = st['health']
        check(h['connected'] == 3 and h['pre_login'] == 0 and h['protocol'] == server.protocol and h['uptime_s'] > 0,
              'the health figures: %r' % h)
        check(h['ticks'] > 100 and h['tick_ms_worst'] >= h['tick_ms_median'] > 0, 'tick times are measured')
        check(h['messages_per_s'] > 0 and h['bytes_per_s'] > h['messages_per_s'], 'messages and bytes are counted')
        surv = [s for s in live if s['name'] == name][0]
        check(surv['colour'] == '#ffa060' and len(surv['body']) >= 4, 'a snake has its skin\'s colour and a body')

        code, headers, body = http(server.http, 'GET', '/')
        csp = headers.get('content-security-policy', '')
        check(code == 200 and headers.get('content-type', '').startswith('text/html') and b'<canvas' in body,
              'the page is at /')
        check("script-src 'self'" in csp and 'unsafe-inline' not in csp, 'the page runs only its own script: %s' % csp)
        for path in ('/status.js', '/status.css'):
            code, _, body = http(server.http, 'GET', path)
            check(code == 200 and len(body) > 100, '%s is served by the same host' % path)
        check(b'innerHTML' not in http(server.http, 'GET', '/status.js')[2], 'the script never writes markup')
        for method in ('POST', 'PUT', 'DELETE', 'OPTIONS'):
            for path in ('/', '/status.json', '/servers.txt'):
                code, headers, _ = http(server.http, method, path)
                check(code == 405 and 'GET' in headers.get('allow', ''), '%s %s is 405' % (method, path))
        for path in ('/nope', '/status.json.bak', '/../status.json'):
            check(http(server.http, 'GET', path)[0] == 404, 'GET %s is 404' % path)
        code, headers, body = http(server.http, 'HEAD', '/status.json')
        check(code == 200 and body == b'' and int(headers['content-length']) > 0, 'HEAD gives the head alone')
        check(http(server.http, 'GET', '/servers.txt')[0] == 200 and http(server.http, 'GET', '/filters.txt')[0] == 200,
              'the two files of the client are still there')
    finally:
        for p in players:
            p.close()
        server.stop()


def find_chromium():
    for name in ('chromium', 'chromium-browser', 'google-chrome'):
        p = shutil.which(name)
        if p:
            return p
    return None


def chromium_run(exe, out, players, *args):
    """Stdout of one headless chromium run; the players keep circling meanwhile."""
    # Root in a container has no sandbox to drop into; the profile stays in the run's folder.
    cmd = [exe, '--headless', '--no-sandbox', '--disable-gpu', '--hide-scrollbars', '--no-first-run',
           '--user-data-dir=' + os.path.join(out, 'chromium-profile'), *args]
    with open(os.path.join(out, 'chromium.out'), 'w+b') as o, open(os.path.join(out, 'chromium.log'), 'ab') as e:
        p = subprocess.Popen(cmd, stdout=o, stderr=e)
        end = time.monotonic() + 60
        while p.poll() is None and time.monotonic() < end:
            circling(players, 0.1)
        if p.poll() is None:
            p.kill()
            p.wait()
            raise Failed('chromium did not finish')
        o.seek(0)
        return o.read().decode('utf-8', 'replace')


def world_ready(server, players, end):
    """Waits until /status.json shows the record and a live player of the hostile name on the board;
    a survivor that died is replaced."""
    name = NAME.decode('latin-1')
    while True:
        if players[1].deaths:
            players[1].close()
            players[1] = Player(server.game, NAME, skin=5)
            players[1].pump(0.5)
        _, st = status(server.http)
        if st['record']['name'] == name and any(r['name'] == name for r in st['leaderboard']):
            return
        if time.monotonic() > end:
            raise Failed('the server never showed the record and the live player together: %r, %r'
                         % (st['record'], st['leaderboard']))
        circling(players, 0.2)


def browser_checks(a):
    exe = find_chromium()
    if not exe:
        print('skipped: no chromium on this machine')
        return 77
    server, players = set_up(a)
    try:
        circling(players, 0.3)
        url = 'http://%s:%d/' % (HOST, server.http)
        esc = lambda b: b.decode('latin-1').replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;')
        wanted = (('id="rec-name" class="rec-name">%s</span>' % esc(NAME), 'the record holder shows as text'),
                  ('id="rec-msg" class="rec-msg">%s</p>' % esc(MESSAGE), 'the victory message shows as text'),
                  ('<span class="name">%s</span>' % esc(NAME), 'the leaderboard row shows the name as text'))
        # Under load the page can be dumped before its first poll has drawn the board, or the circling
        # survivor can slip off the edge: wait until the server shows the world the page is checked
        # against, then dump again until the page shows it too.
        end = time.monotonic() + 60
        while True:
            world_ready(server, players, end)
            dom = chromium_run(exe, a.out, players, '--virtual-time-budget=2500', '--dump-dom', url)
            missing = [what for text, what in wanted if text not in dom]
            if not missing or time.monotonic() > end:
                break
            print('the page does not show yet: %s; again' % ', '.join(missing))
        with open(os.path.join(a.out, 'dom.html'), 'w') as f:
            f.write(dom)
        check('<canvas' in dom and 'id="board"' in dom, 'chromium loads the page')
        check('class="state live"' in dom, 'the page got the status (live)')
        for text, what in wanted:
            check(text in dom, what)
        check('<img' not in dom and '<svg' not in dom and 'onerror=' not in dom.replace(esc(MESSAGE), ''),
              'no element was made of a name or the message')
        for name, size, scale in (('desktop', '1280,900', 1), ('phone', '390,1200', 3)):
            circling(players, 0.3)
            shot = os.path.join(a.out, 'status_%s.png' % name)
            chromium_run(exe, a.out, players, '--virtual-time-budget=1500', '--window-size=' + size,
                         '--force-device-scale-factor=%d' % scale, '--screenshot=' + shot, url)
            check(os.path.exists(shot) and os.path.getsize(shot) > 10000, 'screenshot %s' % shot)
    finally:
        for p in players:
            p.close()
        server.stop()
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('what', choices=('json', 'browser'))
    ap.add_argument('--server', required=True)
    ap.add_argument('--out', required=True)
    a = ap.parse_args()
    a.out = os.path.join(a.out, 'status_' + a.what)
    shutil.rmtree(a.out, ignore_errors=True)
    os.makedirs(a.out)
    started = time.monotonic()
    try:
        rc = {'json': json_checks, 'browser': browser_checks}[a.what](a)
    except Failed as e:
        print('status page %s failed: %s; files kept in %s' % (a.what, e, a.out))
        return 1
    if rc:
        return rc
    print('status page %s: every check holds in %.1f s; files in %s' % (a.what, time.monotonic() - started, a.out))
    return 0


if __name__ == '__main__':
    sys.exit(main())
