#!/usr/bin/env python3
"""The window build under Xvfb with a game controller: a virtual controller is plugged in through SDL,
so its stick and buttons come back as a real one's would. Checks that the left stick steers (its
direction is the wanted heading), a face button and a trigger boost while held, Back leaves the game,
Start plays from the title, and a controller unplugged mid-turn lets go. The window's tutorial speaks
of the pointer, as a mouse steers here.
Usage: gamepad.py CLIENT"""
import json, math, os, subprocess, sys, tempfile

OFFLINE = (322, 364)  # 800x480: play offline (the first tap answers the rating stand-in's greeting there)
LEFT, DOWN_RIGHT = math.pi, math.pi / 4

def wrap(a):
    return (a + math.pi) % (2 * math.pi) - math.pi

def main(client):
    d = tempfile.mkdtemp(prefix='vormel-pad-')
    lines = []
    def at(ms, cmd):
        lines.append('at %d %s' % (ms, cmd))
    def dump(ms, name):
        at(ms, 'dump %s/%s.json' % (d, name))
    at(500, 'pad attach')
    at(1000, 'tap %d %d' % OFFLINE)
    at(1500, 'tap %d %d' % OFFLINE)
    at(2500, 'pad stick -1 0')
    dump(2700, 'left0')
    dump(3500, 'left1')
    at(3600, 'pad stick 0.1 -0.1')  # inside the dead zone: the heading stays
    dump(3800, 'dead')
    at(3900, 'pad stick 0.7 0.7')
    dump(4100, 'dr')
    at(4200, 'pad DOWN a')
    dump(4400, 'a1')
    at(4500, 'pad UP a')
    dump(4700, 'a0')
    at(4800, 'pad DOWN righttrigger')
    dump(5000, 't1')
    at(5100, 'pad UP righttrigger')
    dump(5300, 't0')
    at(5400, 'pad stick -1 0')
    at(5500, 'pad detach')
    dump(5700, 'gone')
    at(5800, 'pad attach')
    at(6000, 'pad DOWN back')
    at(6050, 'pad UP back')
    dump(6300, 'back')
    at(9500, 'pad DOWN start')
    at(9550, 'pad UP start')
    dump(9800, 'start')
    end = 10000
    with open(os.path.join(d, 's.txt'), 'w') as f:
        f.write('\n'.join(lines) + '\n')
    env = dict(os.environ, SDL_AUDIODRIVER='dummy')
    subprocess.run(['xvfb-run', '-a', '-s', '-screen 0 1024x768x24', client, '--size', '800x480', '--data-dir', d,
                    '--seed', '1', '--step-ms', '16', '--script', os.path.join(d, 's.txt'), '--quit-after-ms',
                    str(end), '--web-host', 'http://127.0.0.1:9', '--log', os.path.join(d, 'log.txt')],
                   check=True, timeout=120, env=env)
    ok = True
    def check(good, what):
        nonlocal ok
        ok = ok and good
        print(('ok   ' if good else 'FAIL ') + what)
    def load(name):
        try:
            return json.load(open(os.path.join(d, name + '.json')))
        except (OSError, ValueError):
            return None
    def own(name):
        for s in (load(name) or {}).get('snakes', []):
            if s['own']:
                return s
        return None
    def near(s, want, tol):
        return s is not None and abs(wrap(s['wang'] - want)) < tol

    l0, l1 = own('left0'), own('left1')
    check(near(l0, LEFT, 0.05), 'the stick held left asks for the heading left (wang %s)' % (l0 and l0['wang']))
    check(l1 is not None and abs(wrap(l1['ang'] - LEFT)) < 0.3, 'and the snake turns to it (ang %s)' % (l1 and l1['ang']))
    check(near(own('dead'), LEFT, 0.05), 'a stick near its centre steers nothing')
    check(near(own('dr'), DOWN_RIGHT, 0.05), 'the stick down and right asks for that heading')
    for b in ('a', 't'):
        on, off = load(b + '1'), load(b + '0')
        check(on is not None and on['snake_wmd'] and off is not None and not off['snake_wmd'],
              ('the A button' if b == 'a' else 'the right trigger') + ' boosts while held')
    gone = load('gone')
    check(gone is not None and own('gone') is not None and not gone['snake_wmd'],
          'unplugged, the controller leaves the snake alone')
    back = load('back')
    check(back is not None and not back['single_player'] and own('back') is None, 'Back leaves the game for the title')
    check('left the game by key' in open(os.path.join(d, 'log.txt')).read(), 'through the same way out as Esc')
    start = load('start')
    log = open(os.path.join(d, 'log.txt')).read()
    check('Point with the mouse' in log and 'Tap any where' not in log,
          'with a mouse (pointer steering) the tutorial speaks of the pointer, not of taps')
    # No server here: Play Online asks the web host for the list again at once.
    check(start is not None and log.count('servers.txt download failed') == 2 and not start['single_player'],
          'Start on the title plays online')
    print('gamepad ok' if ok else 'gamepad checks fail; files in ' + d)
    return 0 if ok else 1

if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
