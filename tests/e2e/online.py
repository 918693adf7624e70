#!/usr/bin/env python3
"""End-to-end online play: the real client, headless and driven by its automation script, against our own
server started here on free loopback ports.

  online.py play|watch|lively|victory --client PATH --server PATH --out DIR

play     two players (1280x720 and phone size 2400x1080) go from the title through a game to the final
         screen in a small, crowded, rich arena: own snake, food, bots, leaderboard, steering, boost,
         growth, death at the edge or on a bot, title back
watch    a second client in the same world sees the first one's snake, by its nickname, move
lively   with the server's own defaults (only the ports are the test's), two players who join together
         have other snakes on screen and a full leaderboard within 10 s of tapping Play Online
victory  a lone player dies as the day's longest, leaves the victory message, the server confirms it,
         and a new game shows it as the day's record
unreachable  the web host is down when the player taps Play Online: within 16 s the title says so and
         every button works again (Play Offline starts a game); once the server is up a new tap connects,
         and when the server then goes away the title tells of the lost connection
replay   a game is recorded live (real clock) and replayed with a virtual clock: at the live dumps' client
         times the replay holds the same snakes, body points and food, heads within 1 unit
silent   the server stops (SIGSTOP) during a touch-only game: the game ends with "Connection lost"

Every run is bounded: the clients quit by themselves, the server is stopped at the end, and every wait
has a deadline. Dumps, screenshots and logs stay in --out for a look afterwards.
"""
import argparse
import glob
import json
import math
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import time

HOST = '127.0.0.1'


class Failed(Exception):
    pass


def check(cond, what):
    print(('ok   ' if cond else 'FAIL ') + what, flush=True)
    if not cond:
        raise Failed(what)


class Server:
    """Our server on free loopback ports; the ports are read back from its first line."""

    def __init__(self, path, out, *flags, http=0, probe=0):
        self.log = open(os.path.join(out, 'server.log'), 'w')
        self.p = subprocess.Popen([path, '--host', HOST, '--port', '0', '--probe-port', str(probe), '--http-port', str(http),
                                   *map(str, flags)], stdout=subprocess.PIPE, stderr=self.log)
        deadline = time.monotonic() + 10
        line = b''
        while not line.endswith(b'\n') and time.monotonic() < deadline and self.p.poll() is None:
            r, _, _ = select.select([self.p.stdout], [], [], 0.2)
            if r:
                line += os.read(self.p.stdout.fileno(), 256)
        m = re.search(rb'listening on 127\.0\.0\.1: game (\d+) probe (\d+) http (\d+) protocol (\d+)', line)
        if not m:
            self.stop()
            raise Failed('server did not start: %r' % line)
        self.game, self.probe, self.http, self.protocol = map(int, m.groups())

    def stop(self):
        if self.p.poll() is None:
            self.p.terminate()
            try:
                self.p.wait(5)
            except subprocess.TimeoutExpired:
                self.p.kill()
                self.p.wait()
        self.log.close()


class NoServer:
    """Stands in for the server in runs that need none (replays): ports nothing listens on."""
    http = probe = 9


Server.none = NoServer()


class Stage:
    """Stage pixels of the screen elements: the stage is 480 game units high, laid out around its middle."""

    def __init__(self, w, h):
        self.w, self.h, self.k = w, h, h / 480
        self.cx, self.cy = w / 2, h / 2
        mww2 = math.ceil(math.ceil(w * 480 / h - 1e-9) / 2 - 1e-9)
        self.play_online = (self.cx + 78 * self.k, self.cy + 112 * self.k)
        self.play_offline = (self.cx - 78 * self.k, self.cy + 112 * self.k)
        self.text_field = (self.cx, self.cy - 20 * self.k)  # the nickname field, and the victory field in its place
        self.save_message = (self.cx, self.cy + 150 * self.k)
        self.boost = ((2 * mww2 - 120) * self.k, (480 - 120) * self.k)

    def toward(self, angle, reach=0.45):
        r = reach * self.h
        return (self.cx + r * math.cos(angle), self.cy + r * math.sin(angle))


class Client:
    """One headless client run: a script of (ms, command) pairs, dumps every `every` ms, then quit."""

    def __init__(self, path, out, name, server, size=(1280, 720), seed=1):
        self.path, self.dir, self.server, self.size, self.seed = path, os.path.join(out, name), server, size, seed
        self.server = server or Server.none
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        self.stage = Stage(*size)
        self.lines = []
        self.p = None
        self.extra = []

    def at(self, ms, cmd, *args):
        self.lines.append((ms, cmd + ''.join(' %s' % (('%.1f' % a) if isinstance(a, float) else a) for a in args)))

    def tap(self, ms, xy):
        self.at(ms, 'tap', *xy)

    def dump(self, ms):
        self.at(ms, 'dump', os.path.join(self.dir, 'dump%06d.json' % ms))

    def dumps(self, start, end, every):
        for ms in range(start, end, every):
            self.dump(ms)

    def shot(self, ms, name):
        self.at(ms, 'screenshot', os.path.join(self.dir, name))

    def steer(self, ms, angle, touch=1):
        """A steering finger goes down in the middle and moves far out toward `angle` (screen angles). The
        game may begin later on a loaded machine, and a touch before it steers nothing, so the finger goes
        down again twice, far enough apart not to make a double tap."""
        for k in range(3):
            self.at(ms + 450 * k, 'down', touch, self.stage.cx, self.stage.cy)
            self.at(ms + 450 * k + 50, 'move', touch, *self.stage.toward(angle))

    def circle(self, start, end, touch=1, step=100, turn=0.35):
        """Circles in place: the finger keeps turning a little faster than the snake can. The game may not
        have begun yet at `start`: a touch before the snake is there steers nothing, so the finger goes
        down a few times (far enough apart not to make a double tap) and the first one in the game counts."""
        down = (self.stage.cx, self.stage.cy + 60 * self.stage.k)  # clear of the title's field and buttons
        for k in range(3):
            self.at(start + 450 * k, 'down', touch, *down)
        a = 0.0
        for ms in range(start + 50, end, step):
            r = 0.3 * self.stage.h
            self.at(ms, 'move', touch, down[0] + r * math.cos(a), down[1] + r * math.sin(a))
            a += turn

    def boost_presses(self, start, end, every=1000, hold=850):
        # The server stops a boost that ran out of length; pressing again asks anew.
        for ms in range(start, end, every):
            self.at(ms, 'down', 2, *self.stage.boost)
            self.at(ms + hold, 'up', 2, *self.stage.boost)

    def start(self, quit_after):
        script = os.path.join(self.dir, 'script.txt')
        # The client runs its script in file order, so the lines go in time order.
        with open(script, 'w') as f:
            for ms, cmd in sorted(self.lines, key=lambda l: l[0]):
                f.write('at %d %s\n' % (ms, cmd))
        self.quit_after = quit_after
        self.p = subprocess.Popen(
            [self.path, '--headless', '--size', '%dx%d' % self.size, '--web-host', 'http://%s:%d' % (HOST, self.server.http),
             '--probe-port', str(self.server.probe), '--data-dir', os.path.join(self.dir, 'data'), '--seed', str(self.seed),
             '--script', script, '--quit-after-ms', str(quit_after), '--screenshot', os.path.join(self.dir, 'last.png'),
             '--log', os.path.join(self.dir, 'log.txt'), *self.extra],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.dir, 'stderr.txt'), 'w'))

    def wait(self):
        try:
            rc = self.p.wait(self.quit_after / 1000 + 20)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()
            raise Failed('%s did not quit by itself' % self.dir)
        check(rc == 0, '%s exits 0 (got %d)' % (os.path.basename(self.dir), rc))

    def kill(self):
        if self.p and self.p.poll() is None:
            self.p.kill()
            self.p.wait()

    def timeline(self):
        """(ms, dump) in time order."""
        out = []
        for f in sorted(glob.glob(os.path.join(self.dir, 'dump*.json'))):
            with open(f, encoding='utf-8') as fh:
                out.append((int(os.path.basename(f)[4:10]), json.load(fh)))
        return out

    def log(self):
        with open(os.path.join(self.dir, 'log.txt'), encoding='utf-8', errors='replace') as f:
            return f.read()


def own(d):
    s = [x for x in d['snakes'] if x['own']]
    return s[0] if len(s) == 1 else None


def png_size(path):
    with open(path, 'rb') as f:
        head = f.read(24)
    return (int.from_bytes(head[16:20], 'big'), int.from_bytes(head[20:24], 'big')) if head[:8] == b'\x89PNG\r\n\x1a\n' else None


def check_shot(c, name):
    p = os.path.join(c.dir, name)
    check(os.path.exists(p) and png_size(p) == c.size, '%s is a %dx%d PNG' % (p, *c.size))


def run(server, clients):
    try:
        for c in clients:
            c.start(c.quit_after_ms)
        for c in clients:
            c.wait()
    finally:
        for c in clients:
            c.kill()
        server.stop()


# ---- play: title -> online game -> death -> final screen -> title

def game_span(c):
    """How long the client's own snake was seen alive in the game, in ms (0 when never)."""
    alive = [ms for ms, d in c.timeline() if d['playing'] and d['connected'] and own(d) and not own(d)['dead']]
    return alive[-1] - alive[0] if alive else 0


def play(a):
    # A small arena (edge 1176 from the middle; players start within 720 of it), rich in pellets, with a
    # few computer snakes: growth within a second or two, and a death on a bot or, boosting, at the edge
    # within about ten.
    # The world runs on the real clock: a computer snake may end a game in its first seconds, before the
    # steering and the boost could show. Such a run says nothing, so it is played again (twice at most).
    for attempt in range(3):
        server = Server(a.server, a.out, '--arena-radius', 1200, '--bots', 10, '--food', 100, '--seed', 6)
        clients = []
        for name, size, angle in (('desk', (1280, 720), 0.0), ('phone', (2400, 1080), math.pi * 0.75)):
            c = Client(a.client, a.out, name, server, size)
            st = c.stage
            c.dump(300)
            c.tap(800, st.play_online)
            c.steer(1500, angle)
            c.boost_presses(3000, 13000)
            c.dumps(1000, 16000, 250)
            c.shot(3000, 'game.png')
            c.quit_after_ms = 16000
            clients.append(c)
        run(server, clients)
        short = [os.path.basename(c.dir) for c in clients if game_span(c) < 3000]
        if not short or attempt == 2:
            break
        print('note %s: the game ended within 3 s; again' % ', '.join(short), flush=True)

    for c in clients:
        n = os.path.basename(c.dir)
        t = c.timeline()
        check(len(t) > 60, '%s: dumps written (%d)' % (n, len(t)))
        d0 = t[0][1]
        check(not d0['playing'] and not d0['connected'] and d0['jcfr'] == 0, '%s: starts on the title' % n)
        game = [(ms, d) for ms, d in t if d['playing'] and d['connected'] and own(d) and not own(d)['dead'] and d['dead_mtm'] == -1]
        check(bool(game), '%s: the tap on Play Online connects through the list and the probes to a game' % n)
        g = game[0][1]
        check(g['protocol_version'] == server.protocol and not g['single_player'],
              '%s: online with protocol %d' % (n, g['protocol_version']))
        check(any(own(d)['points'] >= 2 for _, d in game), '%s: its own snake is there, with points' % n)
        check(max(d['foods'] for _, d in game) > 0, '%s: food in view (%d)' % (n, max(d['foods'] for _, d in game)))
        bots = max(len(d['snakes']) - 1 for _, d in game)
        check(bots > 0, '%s: computer snakes in view (up to %d)' % (n, bots))
        check(any(d['rank'] > 0 and d['snake_count'] >= d['rank'] for _, d in game),
              '%s: the leaderboard tells rank and count (%d of %d)' % (n, game[-1][1]['rank'], game[-1][1]['snake_count']))
        # Steering: the wanted angle the server sends back follows the finger (also in the dump that
        # shows the snake's death: in this small, busy arena a computer snake may end it early).
        want = 0.0 if n == 'desk' else math.pi * 0.75
        turned = [d for ms, d in t if ms > 1500 and d['playing'] and d['connected'] and own(d)]
        check(any(abs(math.remainder(own(d)['wang'] - want, 2 * math.pi)) < 0.2 for d in turned),
              '%s: the snake steers where the finger points' % n)
        # Against the slowest speed seen: the game may begin late, with the boost already held.
        speeds = [own(d)['sp'] for _, d in game if own(d)]
        check(bool(speeds) and max(speeds) > min(speeds) + 1,
              '%s: boosting raises the speed (up to %.2f)' % (n, max(speeds, default=0)))
        first = own(game[0][1])
        most = max(own(d)['sct'] for _, d in game)
        check(most > first['sct'], '%s: the snake grows by eating (sct %d -> %d)' % (n, first['sct'], most))
        deaths = [(ms, d) for ms, d in t if d['dead_mtm'] != -1]
        check(bool(deaths), '%s: the snake dies' % n)
        died = deaths[0][0]
        check(deaths[0][1]['final_score'] > 0, '%s: final length %g' % (n, deaths[0][1]['final_score']))
        after = [d for ms, d in t if ms > died]
        back = [d for d in after if not d['playing'] and d['dead_mtm'] == -1 and d['jcfr'] == 0]
        check(bool(back) and not back[-1]['connected'], '%s: the title is back after the final screen' % n)
        check(t[-1][1]['final_score'] == deaths[0][1]['final_score'], '%s: final_score is kept on the title' % n)
        print('     %s: in game at %d ms, died at about %d ms, title back at %d ms' %
              (n, game[0][0], died, next(ms for ms, d in t if ms > died and d is back[0])), flush=True)
        check('game radius = 1200' in c.log(), '%s: the log tells the arena of our server' % n)
        check_shot(c, 'game.png')
        check_shot(c, 'last.png')
        dd = [d for ms, d in t if ms <= 3000][-1]
        check(dd['playing'] and own(dd) is not None, '%s: game.png was taken mid-game' % n)


# ---- watch: a second client sees the first one's snake move

def watch(a):
    # A tiny empty arena: players start within 300 of the middle, well inside each other's view, and circle.
    server = Server(a.server, a.out, '--arena-radius', 500, '--bots', 0, '--food', 10, '--seed', 2)
    clients = []
    for name, nick, delay in (('alice', 'Alice', 0), ('bob', 'Bob', 300)):
        c = Client(a.client, a.out, name, server)
        st = c.stage
        c.tap(500 + delay, st.text_field)
        c.at(700 + delay, 'type', nick)
        c.tap(1000 + delay, st.play_online)
        c.circle(1250 + delay, 5500)
        c.dumps(2000 + delay, 5500, 250)
        c.shot(3500, 'game.png')
        c.quit_after_ms = 5500
        clients.append(c)
    run(server, clients)

    for c, me, other in ((clients[0], 'Alice', 'Bob'), (clients[1], 'Bob', 'Alice')):
        t = [(ms, d) for ms, d in c.timeline() if d['playing'] and own(d)]
        check(len(t) >= 4, '%s plays (%d dumps in game)' % (me, len(t)))
        t = [(ms, d) for ms, d in t if not own(d)['dead'] and d['dead_mtm'] == -1]
        check(all(d['my_nick'] == me and own(d)['nick'] == me for _, d in t), "%s's own snake carries the nickname" % me)
        seen = [(ms, s) for ms, d in t for s in d['snakes'] if not s['own'] and s['nick'] == other]
        check(len(seen) >= 2, '%s sees a snake named %s (%d times)' % (me, other, len(seen)))
        moved = max(math.hypot(s['xx'] - seen[0][1]['xx'], s['yy'] - seen[0][1]['yy']) for _, s in seen)
        check(moved > 10, "%s sees %s's snake move (%.0f units)" % (me, other, moved))
        check_shot(c, 'game.png')


# ---- lively: the default world, as a new player meets it

def on_screen(c, d, s):
    """Whether a snake's head is on the client's screen: the screen is 480 game units high, and an arena
    point shows at the centre + gsc x (point - view)."""
    half_w = 240 * c.size[0] / c.size[1]
    return abs(s['xx'] - d['view_xx']) * d['gsc'] < half_w and abs(s['yy'] - d['view_yy']) * d['gsc'] < 240


def lively(a):
    server = Server(a.server, a.out)
    clients = []
    tap = 800
    for name, size in (('desk', (1280, 720)), ('phone', (2400, 1080))):
        c = Client(a.client, a.out, name, server, size)
        c.tap(tap, c.stage.play_online)
        c.dumps(1000, tap + 10001, 250)
        for ms in (3000, 5000, 8000):
            c.shot(ms, 'game%d.png' % ms)
        c.quit_after_ms = tap + 10200
        clients.append(c)
    run(server, clients)

    for c in clients:
        n = os.path.basename(c.dir)
        t = [(ms, d) for ms, d in c.timeline() if d['playing'] and d['connected'] and own(d)]
        check(bool(t), '%s: the tap on Play Online starts a game' % n)
        seen = [(ms, [s for s in d['snakes'] if not s['own'] and on_screen(c, d, s)]) for ms, d in t]
        seen = [(ms, v) for ms, v in seen if v]
        check(bool(seen), '%s: other snakes on screen within 10 s of the tap' % n)
        print('     %s: in game at %d ms; first other snake on screen %.2f s after the tap; up to %d on screen at once' %
              (n, t[0][0], (seen[0][0] - tap) / 1000, max(len(v) for _, v in seen)), flush=True)
        full = [(ms, d) for ms, d in t if len(d['leaderboard']) >= 10]
        check(bool(full), '%s: the leaderboard holds 10 rows (%d at first, %d of %d snakes at the end)' %
              (n, len(t[0][1]['leaderboard']), len(t[-1][1]['leaderboard']), t[-1][1]['snake_count']))
        for ms, d in t:
            names = [r['name'] for r in d['leaderboard'] if r['name']]
            if len(set(names)) != len(names):
                check(False, '%s: leaderboard names are all different at %d ms: %s' % (n, ms, names))
        # The names on screen are those of the leaderboard: nobody living shares a name (a snake still
        # fading out may have passed its name on already).
        nicks = [s['nick'] for s in t[-1][1]['snakes'] if s['nick'] and not s['dead']]
        check(len(set(nicks)) == len(nicks), '%s: the snakes in view have names of their own' % n)
        for ms in (3000, 5000, 8000):
            check_shot(c, 'game%d.png' % ms)


# ---- victory: death as the day's longest, the message, its confirmation, the record on the next game

def victory(a):
    # Alone in a tiny arena, the player is the day's longest and soon meets the edge.
    server = Server(a.server, a.out, '--arena-radius', 500, '--bots', 0, '--food', 20, '--seed', 3)
    c = Client(a.client, a.out, 'victor', server)
    st = c.stage
    msg = 'Hello from the test run'
    c.tap(500, st.text_field)
    c.at(700, 'type', 'Victor')
    c.tap(1000, st.play_online)
    c.steer(2400, 0.0)
    c.boost_presses(3000, 6000)
    c.shot(7000, 'victory.png')
    c.tap(9000, st.text_field)
    c.at(9200, 'type', msg)
    c.shot(9500, 'victory_typed.png')
    c.tap(11000, st.save_message)
    c.shot(11700, 'after_save.png')
    c.tap(13000, st.play_online)
    c.shot(14500, 'next_game.png')
    c.dumps(1000, 15000, 100)
    c.quit_after_ms = 15000
    run(server, [c])

    t = c.timeline()
    game = [(ms, d) for ms, d in t if d['playing'] and d['connected'] and own(d)]
    check(bool(game) and own(game[0][1])['nick'] == 'Victor', 'the lone player is in a game')
    deaths = [(ms, d) for ms, d in t if d['dead_mtm'] != -1 and ms < 7000]
    check(bool(deaths), 'the player dies before the victory screen is looked at (at about %s ms)' % (deaths[0][0] if deaths else '-'))
    check(deaths[0][1]['final_score'] > 0, 'final length %g' % deaths[0][1]['final_score'])
    # After a plain death the client closes once the final screen has faded in; as the day's longest it
    # waits on the open connection for the message, and only the server's confirmation lets it go.
    waiting = [d for ms, d in t if 10500 <= ms < 11000]
    check(bool(waiting) and all(d['connected'] and not d['playing'] and d['dead_mtm'] == -1 for d in waiting),
          'the victory screen waits on the open connection, the final screen faded in')
    closed = [ms for ms, d in t if 11000 < ms < 12000 and not d['connected']]
    check(bool(closed), 'Save Message: the server confirms and the client closes (at %s ms)' % (closed[0] if closed else '-'))
    again = [(ms, d) for ms, d in t if ms > 13000 and d['playing'] and d['connected'] and own(d)]
    check(bool(again), 'the title came back and Play Online starts the next game')
    for name in ('victory.png', 'victory_typed.png', 'after_save.png', 'next_game.png'):
        check_shot(c, name)


# ---- unreachable: no web host at the tap; the way out; the server comes up; then it goes away

def free_port():
    with socket.socket() as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


class Planned:
    """The ports a server will take once it is started: nothing listens there yet."""

    def __init__(self):
        self.http, self.probe = free_port(), free_port()


NOTICE = "Can't reach the game servers. Check your connection and try again."


def unreachable(a):
    planned = Planned()
    server_up, server_down = 17500, 22500  # ms after the clients started
    again = Client(a.client, a.out, 'again', planned)
    st = again.stage
    again.tap(800, st.play_online)
    again.shot(5000, 'waiting.png')
    again.shot(16800, 'unreachable.png')
    again.tap(19000, st.play_online)
    again.shot(26500, 'connection_lost.png')
    again.dumps(500, 27000, 250)
    again.quit_after_ms = 27000
    offline = Client(a.client, a.out, 'offline', planned, size=(2400, 1080))
    so = offline.stage
    offline.tap(800, so.play_online)
    offline.shot(16800, 'unreachable_phone.png')
    offline.tap(17000, so.play_offline)
    offline.shot(18500, 'offline.png')
    offline.dumps(500, 19000, 250)
    offline.quit_after_ms = 19000
    clients = [again, offline]
    server = None
    try:
        started = time.monotonic()
        for c in clients:
            c.start(c.quit_after_ms)
        time.sleep(max(0, server_up / 1000 - (time.monotonic() - started)))
        server = Server(a.server, a.out, '--bots', 5, '--seed', 4, http=planned.http, probe=planned.probe)
        time.sleep(max(0, server_down / 1000 - (time.monotonic() - started)))
        server.stop()
        for c in clients:
            c.wait()
    finally:
        for c in clients:
            c.kill()
        if server:
            server.stop()

    for c in clients:
        n = os.path.basename(c.dir)
        t = c.timeline()
        before = [d for ms, d in t if 1000 <= ms < 15500]
        check(bool(before) and all(not d['playing'] and not d['connected'] and d['title_message'] == '' for d in before),
              '%s: the tap waits for the list, spinner turning' % n)
        shown = [ms for ms, d in t if d['title_message'] == NOTICE]
        check(bool(shown) and shown[0] <= 800 + 16000, '%s: the notice is on the title %s ms after the tap' %
              (n, shown[0] - 800 if shown else '-'))
        check(c.log().count('servers.txt download failed') >= 4, '%s: the list is asked for again while waiting' % n)
    t = offline.timeline()
    check(any(ms > 17000 and d['playing'] and d['single_player'] for ms, d in t), 'offline: Play Offline starts a game')
    t = again.timeline()
    game = [ms for ms, d in t if 19000 < ms and d['playing'] and d['connected'] and own(d)]
    check(bool(game), 'again: with the server up a new tap connects (in game at %s ms)' % (game[0] if game else '-'))
    # The clients' clocks start a little after the test's own, so the server goes away a little earlier
    # on theirs than server_down.
    check(all(d['title_message'] == '' for ms, d in t if 19000 < ms < server_down - 1500), 'again: the tap cleared the notice')
    lost = [d for ms, d in t if ms > server_down + 1000]
    check(bool(lost) and all(d['title_message'] == 'Connection lost' for d in lost) and
          not lost[-1]['playing'] and not lost[-1]['connected'] and lost[-1]['jcfr'] == 0,
          'again: the server went away; the title is back and says "Connection lost"')
    for name in ('waiting.png', 'unreachable.png', 'connection_lost.png'):
        check_shot(again, name)
    for name in ('unreachable_phone.png', 'offline.png'):
        check_shot(offline, name)

# ---- replay: a live game recorded, then replayed without a server, compared dump by dump

def replay_log_base(c):
    m = re.search(r'replay: recorded time 0 is clock ([0-9.e+-]+) \(recorded start ([0-9.e+-]+)\)', c.log())
    return (float(m.group(1)), float(m.group(2))) if m else None


def compare_replay(live, rep):
    """Per live dump in the game, the replay's dump at the same client time (the replay runs its frames at
    the recorded frame times, so one lands on every live frame): the same snakes with the same body point
    counts, the same food count, heads within 1 unit. Returns (compared, worst head distance, first
    mismatch)."""
    def shape(x):
        return ({s['id']: s['points'] for s in x['snakes'] if not s['dead']}, x['foods'], x['playing'])
    compared, worst, bad, close = 0, 0.0, None, 0
    for ms, d in live:
        same = [r for r in rep if abs(r['ctm'] - d['ctm']) < 0.005]
        if not same:
            continue
        r = same[-1]
        if shape(r) != shape(d):
            bad = bad or (ms, d['ctm'], shape(d), shape(r))
            continue
        # Dying snakes all carry the id -1234, so only the living ones pair up by id.
        heads = {s['id']: s for s in r['snakes'] if not s['dead']}
        here = 0.0
        for s in d['snakes']:
            if not s['dead'] and s['id'] in heads:
                here = max(here, math.hypot(heads[s['id']]['xx'] - s['xx'], heads[s['id']]['yy'] - s['yy']))
        worst = max(worst, here)
        close += here <= 1.0
        compared += 1
    return compared, worst, bad, close


def replay(a):
    server = Server(a.server, a.out, '--arena-radius', 1200, '--bots', 10, '--food', 100, '--seed', 6)
    live = Client(a.client, a.out, 'live', server)
    rec = os.path.join(live.dir, 'game.vrec')
    live.extra = ['--record', rec]
    st = live.stage
    live.tap(800, st.play_online)
    live.steer(2400, 0.0)
    live.boost_presses(3000, 9000)
    live.dumps(1000, 14000, 100)
    live.quit_after_ms = 14000
    run(server, [live])
    check(os.path.exists(rec) and os.path.getsize(rec) > 1000, 'the live game is recorded (%d bytes)' %
          (os.path.getsize(rec) if os.path.exists(rec) else 0))
    check(not os.path.exists(os.path.join(live.dir, 'data', 'last_game.vrec')), '--record names the file instead')

    rep = Client(a.client, a.out, 'replayed', server)
    rep.extra = ['--replay', rec, '--step-ms', '16']
    rep.dumps(0, 16000, 16)
    rep.quit_after_ms = 16000
    rep.start(rep.quit_after_ms)
    rep.wait()
    base = replay_log_base(rep)
    check(base is not None and base[0] == base[1], 'the replay runs on the recorded clock (%s)' % (base,))
    lt = [(ms, d) for ms, d in live.timeline() if d['playing'] and d['connected'] and own(d)]
    check(len(lt) > 10, 'live: dumps in the game (%d)' % len(lt))
    rt = [d for _, d in rep.timeline()]
    check(any(d['playing'] and d['connected'] and own(d) for d in rt), 'replay: the game is on, with our own snake')
    check(all(d['my_nick'] == lt[0][1]['my_nick'] for d in rt if d['playing']), 'replay: the recorded nickname')
    compared, worst, bad, close = compare_replay(lt, rt)
    check(bad is None, 'replay: the same snakes, points and food at every live dump (first mismatch: %s)' % (bad,))
    check(compared >= 0.9 * len(lt), 'replay: %d of %d live dumps compared' % (compared, len(lt)))
    # Heads within 1 unit (0.02 is usual); a machine loaded enough to stall the live client between a
    # message and its frame may leave an odd dump a few units off, so 95 % of them must be within 1.
    check(close >= 0.95 * compared and worst <= 10,
          'replay: heads within 1 unit of the live ones in %d of %d dumps (worst %.3f)' % (close, compared, worst))
    # The title is back at the end: after the final screen when the live snake died, else when the
    # recording ends (the live client quit first).
    live_died = any(d['dead_mtm'] != -1 for _, d in live.timeline())
    died = [d for d in rt if d['dead_mtm'] != -1]
    check(died if live_died else True, 'replay: the final screen when the live game had it (%s)' % live_died)
    check(not rt[-1]['playing'] and rt[-1]['jcfr'] == 0 and not rt[-1]['connected'],
          'replay: the replay ends and the title is back')
    check('replay: finished' in rep.log() and 'damaged' not in rep.log() and 'ends early' not in rep.log(),
          'replay: the whole file plays, with nothing to report')
    print('     replay: %d dumps compared, worst head distance %.4f units' % (compared, worst), flush=True)


def record(a):
    """Makes the committed recording of our server (scripts/record-own-server.sh): a lively arena, a player
    who circles, boosts now and then, and dies or plays on to the end."""
    server = Server(a.server, a.out, '--arena-radius', 4000, '--bots', 8, '--food', 30, '--seed', 7)
    c = Client(a.client, a.out, 'recorder', server)
    c.extra = ['--record', a.save]
    c.tap(500, c.stage.text_field)
    c.at(700, 'type', 'Recorder')
    c.tap(1000, c.stage.play_online)
    c.circle(1250, 20000, turn=0.2)
    c.boost_presses(15000, 17000)
    c.quit_after_ms = 22000
    run(server, [c])
    check(os.path.getsize(a.save) < 1 << 20, '%s: %d bytes' % (a.save, os.path.getsize(a.save)))


class Listener:
    """A web host and probe port that answer nothing and count who comes: a replay must not come."""

    def __init__(self):
        self.socks = []
        for _ in range(2):
            s = socket.socket()
            s.bind((HOST, 0))
            s.listen(16)
            s.setblocking(False)
            self.socks.append(s)
        self.http, self.probe = (s.getsockname()[1] for s in self.socks)
        self.came = 0

    def poll(self):
        for s in self.socks:
            try:
                while True:
                    conn, _ = s.accept()
                    self.came += 1
                    conn.close()
            except BlockingIOError:
                pass

    def stop(self):
        for s in self.socks:
            s.close()


def replay_committed(a):
    """The committed recording of our server plays without a server: the game, the HUD, the title back;
    no request goes out (a web host and a probe port that count connections see none), no tutorial
    covers it, and the badge shows the speed."""
    listener = Listener()
    c = Client(a.client, a.out, 'committed', listener)
    c.extra = ['--replay', a.recording, '--step-ms', '16', '--prompts']
    c.dumps(0, 32000, 500)
    c.at(1500, 'key', 'DOWN', 'Right')  # 2x
    c.shot(2000, 'badge.png')
    c.at(2100, 'key', 'DOWN', 'Down')
    c.at(2150, 'key', 'DOWN', 'Down')  # 1/2x
    c.at(2200, 'key', 'DOWN', 'Space')
    c.shot(2300, 'badge_paused.png')
    c.at(2400, 'key', 'DOWN', 'Space')
    c.at(2450, 'key', 'DOWN', 'Up')
    c.at(2500, 'key', 'DOWN', 'Up')  # 2x
    c.at(5020, 'key', 'DOWN', 'Left')  # from the start, straight into the game
    for ms in range(5040, 5400, 40):
        c.dump(ms)
    c.quit_after_ms = 32000
    try:
        c.start(c.quit_after_ms)
        deadline = time.monotonic() + c.quit_after_ms / 1000 + 20
        while c.p.poll() is None and time.monotonic() < deadline:
            listener.poll()
            time.sleep(0.05)
        c.wait()
        listener.poll()
    finally:
        c.kill()
        listener.stop()
    t = [d for _, d in c.timeline()]
    game = [d for d in t if d['playing'] and d['connected'] and own(d)]
    check(len(game) >= 5, 'the recorded game plays (%d dumps in it)' % len(game))
    check(max(d['foods'] for d in game) > 0 and max(len(d['snakes']) for d in game) > 1, 'food and other snakes')
    check(any(d['rank'] > 0 for d in game), 'the leaderboard tells the rank')
    check(not t[-1]['playing'] and t[-1]['jcfr'] == 0, 'the title is back at the end')
    log = c.log()
    check('replay: speed 2x' in log and 'replay: finished' in log, 'the Right key doubles the speed')
    check('replay: speed 1/2x' in log and 'replay: paused' in log, 'Down slows it to 1/2x, Space pauses')
    check(listener.came == 0, 'no request to the web host or the probe port (%d came)' % listener.came)
    check('Tutorial' not in log, 'no tutorial over the replay')
    check(all(d['title_message'] == '' for d in t), 'a whole recording ends without a notice')
    after_left = [d for ms, d in c.timeline() if 5020 < ms < 5400]
    check(bool(after_left) and all(d['jcfr'] == 1 for d in after_left), 'Left restarts without the title or its spinner')
    check(any(d['playing'] for d in after_left), 'and the game is back at once')
    check_shot(c, 'badge.png')


def silent(a):
    """A touch-only player's server stops (SIGSTOP, the connection left open): within the silence limit
    the game ends and the title says "Connection lost"."""
    server = Server(a.server, a.out, '--bots', 5, '--seed', 4)
    c = Client(a.client, a.out, 'silent', server)
    st = c.stage
    c.tap(800, st.play_online)
    c.circle(1200, 30000)
    c.dumps(500, 30000, 250)
    c.shot(29000, 'connection_lost.png')
    c.quit_after_ms = 30000
    stop_at = 6.0  # s after the client started
    stopped = None
    try:
        started = time.monotonic()
        c.start(c.quit_after_ms)
        time.sleep(stop_at)
        stopped = time.monotonic() - started
        server.p.send_signal(signal.SIGSTOP)
        c.wait()
    finally:
        c.kill()
        server.p.send_signal(signal.SIGCONT)
        server.stop()
    t = c.timeline()
    check(any(d['playing'] and d['connected'] and own(d) for ms, d in t if ms < stop_at * 1000), 'in the game before the stop')
    lost = [ms for ms, d in t if ms > stop_at * 1000 and not d['connected'] and d['title_message'] == 'Connection lost']
    check(bool(lost), 'the game ended with "Connection lost"')
    # The client's clock starts a little after the test's, so the stop came a little earlier on its clock.
    check(lost[0] <= stopped * 1000 + 10000 + 1500, '"Connection lost" %d ms after the stop' % (lost[0] - stopped * 1000))
    check(all(d['connected'] for ms, d in t if 1500 < ms < stopped * 1000 + 9000 - 1500 and d['playing'] and own(d)),
          'the game was not given up before the limit')
    last = t[-1][1]
    check(not last['playing'] and last['jcfr'] == 0, 'the title is back')
    check_shot(c, 'connection_lost.png')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('what', choices=('play', 'watch', 'lively', 'victory', 'unreachable', 'replay',
                                    'replay_committed', 'record', 'silent'))
    ap.add_argument('--client', required=True)
    ap.add_argument('--server')
    ap.add_argument('--recording', help='the recording replay_committed plays')
    ap.add_argument('--save', help='where record writes the recording')
    ap.add_argument('--out', required=True)
    a = ap.parse_args()
    a.out = os.path.join(a.out, a.what)
    shutil.rmtree(a.out, ignore_errors=True)
    os.makedirs(a.out)
    started = time.monotonic()
    try:
        {'play': play, 'watch': watch, 'lively': lively, 'victory': victory, 'unreachable': unreachable,
         'replay': replay, 'replay_committed': replay_committed, 'record': record, 'silent': silent}[a.what](a)
    except Failed as e:
        print('e2e %s failed: %s; files kept in %s' % (a.what, e, a.out))
        return 1
    print('e2e %s: every check holds in %.1f s; files in %s' % (a.what, time.monotonic() - started, a.out))
    return 0


if __name__ == '__main__':
    sys.exit(main())
