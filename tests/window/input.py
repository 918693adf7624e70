#!/usr/bin/env python3
"""The window build under Xvfb, driven through SDL's own event queue: the hovering pointer, the keys and
touch-screen fingers are pushed as SDL events and come back through the window's real event path.
Checks that the pointer steers (mode 4, the default with a mouse and no touch screen), Left turns,
Space boosts, Esc leaves, and one finger steers in each touch mode with a second on the boost pad.
Usage: input.py CLIENT"""
import json, math, os, subprocess, sys, tempfile

# 800x480: one game unit a pixel, the centre at (400, 240).
OFFLINE = (322, 364)    # play offline (the first tap answers the rating stand-in's greeting there)
STEER = (94, 424)       # the title's control mode button
BOOST = (680, 360)      # the boost pad, 120 units in from the bottom right
STICK = (90, 390)       # the joystick, 90 units in from the bottom left
UP = 3 * math.pi / 2

def wrap(a):
    return (a + math.pi) % (2 * math.pi) - math.pi

def main(client):
    d = tempfile.mkdtemp(prefix='vormel-input-')
    lines, t = [], [0]
    def at(ms, cmd):
        lines.append('at %d %s' % (ms, cmd))
    def dump(ms, name):
        at(ms, 'dump %s/%s.json' % (d, name))
    at(1000, 'tap %d %d' % OFFLINE)
    dump(1200, 'title')
    at(1500, 'tap %d %d' % OFFLINE)
    # Pointer mode: the pointer above the centre, no button.
    at(2500, 'pointer 400 40')
    dump(2700, 'p0')
    dump(3600, 'p1')
    at(4000, 'key DOWN Left')
    dump(4000, 'k0')
    dump(4500, 'k1')
    at(4500, 'key UP Left')
    at(4700, 'key DOWN Space')
    dump(4900, 'b1')
    at(5000, 'key UP Space')
    dump(5200, 'b0')
    at(5500, 'key DOWN Escape')
    at(5550, 'key UP Escape')
    dump(5700, 'esc')
    # The touch modes, one game each: the steer button cycles 4 -> 1 -> 2 -> 3.
    start = 9500
    for mode in (1, 2, 3):
        at(start, 'tap %d %d' % STEER)
        at(start + 500, 'tap %d %d' % OFFLINE)
        g = start + 1800
        dump(g - 10, 'm%d_before' % mode)
        if mode == 1:
            at(g, 'finger DOWN 0 400 40')
        elif mode == 2:
            at(g, 'finger DOWN 0 400 300')
            for k in range(1, 11):
                at(g + 20 * k, 'finger MOVE 0 %d %d' % (400 - 30 * k, 300))
        else:
            at(g, 'finger DOWN 0 %d %d' % (STICK[0], STICK[1] - 200))
        dump(g + 300, 'm%d_steer' % mode)
        at(g + 400, 'finger DOWN 1 %d %d' % BOOST)
        dump(g + 600, 'm%d_boost' % mode)
        at(g + 700, 'finger UP 1 %d %d' % BOOST)
        at(g + 800, 'finger UP 0 400 40')
        dump(g + 1000, 'm%d_after' % mode)
        at(g + 1100, 'key DOWN Escape')
        at(g + 1150, 'key UP Escape')
        start = g + 4500
    # F11: full screen on the 1024x768 screen, and the game lays itself out for it.
    at(start, 'key DOWN F11')
    at(start + 50, 'key UP F11')
    at(start + 1500, 'screenshot %s/full.png' % d)
    end = start + 1600
    with open(os.path.join(d, 's.txt'), 'w') as f:
        f.write('\n'.join(lines) + '\n')
    env = dict(os.environ, SDL_AUDIODRIVER='dummy')
    subprocess.run(['xvfb-run', '-a', '-s', '-screen 0 1024x768x24', client, '--size', '800x480', '--data-dir', d,
                    '--seed', '1', '--step-ms', '16', '--script', os.path.join(d, 's.txt'), '--quit-after-ms',
                    str(end), '--log', os.path.join(d, 'log.txt')], check=True, timeout=240, env=env)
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
    def own(dd):
        for s in (dd or {}).get('snakes', []):
            if s['own']:
                return s
        return None

    title = load('title')
    check(title is not None and title['control_mode'] == 4, 'pointer steering is the default with a mouse')
    p0, p1 = own(load('p0')), own(load('p1'))
    check(p0 is not None and abs(wrap(p0['wang'] - UP)) < 0.05, 'the hovering pointer above sets the wanted heading up (%s)'
          % (p0 and p0['wang']))
    check(p1 is not None and abs(wrap(p1['ang'] - UP)) < 0.3, 'and the snake turns to it (ang %s)' % (p1 and p1['ang']))
    k0, k1 = own(load('k0')), own(load('k1'))
    turned = wrap(k1['wang'] - k0['wang']) if k0 and k1 else 0
    check(-2.6 < turned < -1.0, 'a held Left turns the wanted heading left about half a turn a second (%.2f in 0.5 s)' % turned)
    b1, b0 = load('b1'), load('b0')
    check(b1 is not None and b1['snake_wmd'] and b0 is not None and not b0['snake_wmd'], 'Space boosts while held')
    esc = load('esc')
    check(esc is not None and not esc['single_player'] and not own(esc), 'Esc leaves the game for the title')
    for mode in (1, 2, 3):
        before, steer = load('m%d_before' % mode), load('m%d_steer' % mode)
        boost, after = load('m%d_boost' % mode), load('m%d_after' % mode)
        s0, s1 = own(before), own(steer)
        check(before is not None and before['control_mode'] == mode and s0 is not None,
              'mode %d chosen on the title and a game on' % mode)
        if not (s0 and s1):
            continue
        want = UP if mode != 2 else math.atan2(steer['ym'], steer['xm']) % (2 * math.pi)
        if mode == 2:
            check(steer['xm'] < before['xm'] - 250, 'mode 2: the drag moved the arrow left (xm %s -> %s)' %
                  (before['xm'], steer['xm']))
        check(abs(wrap(s1['wang'] - want)) < 0.06, 'mode %d: one finger steers (wang %.2f, want %.2f)' %
              (mode, s1['wang'], want))
        s2 = own(after)
        check(s2 is not None and abs(wrap(s2['ang'] - s2['wang'])) < abs(wrap(s0['ang'] - s1['wang'])) + 1e-9,
              'mode %d: the snake turns toward it' % mode)
        if mode in (2, 3):
            check(boost['snake_wmd'] and not after['snake_wmd'], 'mode %d: a second finger on the pad boosts' % mode)
    size = None
    try:
        with open(os.path.join(d, 'full.png'), 'rb') as f:
            head = f.read(24)
        size = int.from_bytes(head[16:20], 'big'), int.from_bytes(head[20:24], 'big')
    except OSError:
        pass
    check(size == (1024, 768), 'F11 fills the screen and the stage follows (%s)' % (size,))
    print('window input ok' if ok else 'window input checks fail; files in ' + d)
    return 0 if ok else 1

if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
