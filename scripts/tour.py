#!/usr/bin/env python3
"""Plays the screens through the automation script as a player would and keeps a screenshot of each:
title, nickname entry, offline game, death, final screen, skin chooser, OK, online game against our
server, its final screen, and the victory message path. Usage:
    scripts/tour.py OUT_DIR [WxH ...]        (default sizes: 2400x1080 2048x1536)
Needs build/vormel and build/server/vormel_server. Online parts run on the real clock (about 30 s each)."""
import json, math, os, re, subprocess, sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLIENT = os.path.join(ROOT, 'build', 'vormel')
SERVER = os.path.join(ROOT, 'build', 'server', 'vormel_server')


class Screen:
    """Stage pixels of points given in game units from the screen centre."""
    def __init__(self, w, h):
        self.w, self.h, self.u = w, h, h / 480.0
        self.mww = math.ceil(w * 480.0 / h - 1e-9)

    def px(self, x, y):
        return round(self.w / 2 + x * self.u), round(self.h / 2 + y * self.u)

    # Button middles (the catalogue buttons are 148 × 48 units, the OK button 75 × 32).
    def nick(self): return self.px(0, -20)
    def online(self): return self.px(78, 124)
    def offline(self): return self.px(-78, 124)
    def skin(self): return self.px(20 - self.mww / 2 + 74, 124)
    def next(self): return self.px(self.mww / 2 - 146 + 24, 0)
    def ok(self): return self.px(0, 116)
    def save(self): return self.px(0, 150)


def server(*args):
    p = subprocess.Popen([SERVER, '--port', '0', '--http-port', '0', '--probe-port', '0', '--seed', '5'] + list(args),
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    line = p.stdout.readline()
    m = re.search(r'game (\d+) probe (\d+) http (\d+)', line)
    return p, int(m.group(3)), int(m.group(2))


def run(out, tag, sc, lines, quit_ms, step=None, web=None):
    d = os.path.join(out, 'data-' + tag)
    os.makedirs(d, exist_ok=True)
    script = os.path.join(out, tag + '.txt')
    with open(script, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    cmd = [CLIENT, '--headless', '--size', '%dx%d' % (sc.w, sc.h), '--dpi', '400' if sc.w > sc.h * 1.6 else '264',
           '--data-dir', d, '--seed', '3', '--script', script, '--quit-after-ms', str(quit_ms),
           '--log', os.path.join(out, tag + '.log')]
    if step: cmd += ['--step-ms', str(step)]
    if web: cmd += ['--web-host', 'http://127.0.0.1:%d' % web[0], '--probe-port', str(web[1])]
    subprocess.run(cmd, check=True, timeout=300)


def dumps(out, tag, times):
    res = {}
    for t in times:
        p = os.path.join(out, '%s_%d.json' % (tag, t))
        if os.path.exists(p): res[t] = json.load(open(p))
    return res


def main(out, sizes):
    os.makedirs(out, exist_ok=True)
    srv_b, http_b, probe_b = server('--bots', '10', '--arena-radius', '2500')
    try:
        for size in sizes:
            w, h = map(int, size.split('x'))
            sc = Screen(w, h)
            tag = size
            shot = lambda t, name: 'at %d screenshot %s' % (t, os.path.join(out, '%s-%s.png' % (tag, name)))
            tap = lambda t, p: 'at %d tap %d %d' % (t, p[0], p[1])
            dump = lambda t, k: 'at %d dump %s' % (t, os.path.join(out, '%s%s_%d.json' % (tag, k, t)))
            # Offline, the skin chooser and back: virtual clock.
            a = [shot(1500, '01-title'), tap(1600, sc.nick()), 'at 1700 type Tester', shot(1800, '02-nickname'),
                 tap(2000, sc.offline()), shot(2400, '03-title-zooming'), shot(5000, '04-offline-game')]
            a += [dump(t, 'A') for t in range(2000, 60001, 250)]
            run(out, tag + '-A0', sc, a, 60000, step=16)
            da = dumps(out, tag + 'A', range(2000, 60001, 250))
            death = next((d['dead_mtm'] for t, d in sorted(da.items()) if d['dead_mtm'] != -1), None)
            if death is None:
                print(size, 'offline: no death within a minute'); continue
            death = int(death)
            b = a[:7] + [shot(death + 800, '05-offline-dead-waiting'), shot(death + 2300, '06-final-fading-in'),
                         shot(death + 5000, '07-final-screen'), tap(death + 5200, sc.skin()),
                         shot(death + 6500, '08-skin-chooser'), tap(death + 6600, sc.next()),
                         tap(death + 6700, sc.next()), shot(death + 7000, '09-skin-chooser-next'),
                         tap(death + 7100, sc.ok()), shot(death + 7600, '10-skin-ok-closing'),
                         shot(death + 10000, '11-title-after-chooser'), dump(death + 10000, 'A')]
            run(out, tag + '-A', sc, b, death + 10100, step=16)
            # Online against our server, real clock.
            c = [tap(800, sc.nick()), 'at 900 type Onliner', tap(1000, sc.online()), shot(1100, '12-connecting'),
                 shot(4000, '13-online-game')]
            c += [dump(t, 'B') for t in range(1000, 40001, 500)]
            c += [shot(t, 'B%05d' % t) for t in range(10000, 34001, 3000)]
            run(out, tag + '-B', sc, c, 34000, web=(http_b, probe_b))
            # The victory path: the only snake on a fresh server is the day's longest; it reaches the edge
            # within about 18 s.
            srv_c, http_c, probe_c = server('--bots', '0', '--arena-radius', '2500')
            # Big screenshots take a second or more of the real clock: keep them apart so frames run between.
            v = [tap(800, sc.nick()), 'at 900 type Champ', tap(1000, sc.online()), shot(24000, '20-victory-screen'),
                 tap(27000, sc.nick()), 'at 27100 type GG everyone!', shot(27300, '21-victory-typing'),
                 tap(30000, sc.save()), shot(33000, '23-title-after-victory')]
            v += [dump(t, 'C') for t in range(1000, 33001, 500)]
            run(out, tag + '-C', sc, v, 33500, web=(http_c, probe_c))
            srv_c.kill()
            dc = dumps(out, tag + 'C', range(1000, 33001, 500))
            if not any(d['dead_mtm'] != -1 for d in dc.values()): print(size, 'victory: no death within 24 s')
    finally:
        srv_b.kill()


if __name__ == '__main__':
    if len(sys.argv) < 2:
        print(__doc__); sys.exit(2)
    main(sys.argv[1], sys.argv[2:] or ['2400x1080', '2048x1536'])
