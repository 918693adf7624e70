#!/usr/bin/env python3
"""The title's details, headless through the automation interface: the nickname is kept for the next
start, Esc in an offline game brings the title back without a lost-connection notice, the wait for a
server ends at once by Esc, the back key or the Cancel button with the title working, and the tutorial
speaks of the touch screen in a touch mode.
Usage: title_details.py CLIENT"""
import json, os, subprocess, sys, tempfile

# 800x480: one game unit a pixel, the centre at (400, 240).
OFFLINE = (322, 364)
ONLINE = (478, 364)
CANCEL = (494, 306)  # beside the spinner
NICK = (400, 220)

def main(client):
    d = tempfile.mkdtemp(prefix='vormel-title-')
    ok = True
    def check(good, what):
        nonlocal ok
        ok = ok and good
        print(('ok   ' if good else 'FAIL ') + what)
    def run(name, cmds, end, *flags):
        lines = ['at %d %s' % (t, c.replace('{d}', d)) for t, c in cmds]
        with open(os.path.join(d, name + '.txt'), 'w') as f:
            f.write('\n'.join(lines) + '\n')
        subprocess.run([client, '--headless', '--size', '800x480', '--data-dir', os.path.join(d, 'data'), '--seed', '1',
                        '--step-ms', '16', '--web-host', 'http://127.0.0.1:9', '--script', os.path.join(d, name + '.txt'),
                        '--quit-after-ms', str(end), '--log', os.path.join(d, name + '.log')] + list(flags),
                       check=True, timeout=60)
        return open(os.path.join(d, name + '.log')).read()
    def load(name):
        try:
            return json.load(open(os.path.join(d, name + '.json')))
        except (OSError, ValueError):
            return None
    def own(dd):
        return next((s for s in (dd or {}).get('snakes', []) if s['own']), None)

    log = run('first', [(300, 'tap %d %d' % OFFLINE),  # answers the tutorial
                        (600, 'tap %d %d' % NICK), (700, 'type Zed'), (900, 'tap %d %d' % OFFLINE),
                        (2500, 'dump {d}/game.json'), (2600, 'key DOWN Escape'), (2650, 'key UP Escape'),
                        (3000, 'dump {d}/esc.json'), (6000, 'dump {d}/title.json')], 6200, '--prompts')
    check('Tap any where' in log, 'in a touch mode the tutorial says to tap')
    game, esc, title = load('game'), load('esc'), load('title')
    check(own(game) is not None and game['single_player'], 'an offline game on')
    check(esc is not None and own(esc) is None and esc['title_message'] == '' and title is not None and
          title['title_message'] == '', 'Esc offline: the title, with no lost-connection notice')

    run('second', [(200, 'dump {d}/start.json'),
                   (400, 'tap %d %d' % ONLINE), (700, 'dump {d}/wait1.json'),
                   (800, 'key DOWN Escape'), (816, 'dump {d}/esc_cancel.json'), (850, 'key UP Escape'),
                   (1000, 'tap %d %d' % ONLINE), (1300, 'dump {d}/wait2.json'),
                   (1400, 'tap %d %d' % CANCEL), (1416, 'dump {d}/btn_cancel.json'),
                   (1600, 'tap %d %d' % ONLINE), (1900, 'key DOWN AC Back'), (1916, 'dump {d}/back_cancel.json'),
                   (2000, 'tap %d %d' % OFFLINE), (3500, 'dump {d}/offline.json')], 3600)
    start = load('start')
    check(start is not None and start['nick_field'] == 'Zed', 'the next start fills in the kept nickname (%s)' %
          (start and start['nick_field']))
    for wait in ('wait1', 'wait2'):
        w = load(wait)
        check(w is not None and w['waiting_to_play'], 'Play Online waits for a server (%s)' % wait)
    for how, name in (('Esc', 'esc_cancel'), ('the Cancel button', 'btn_cancel'), ('the back key', 'back_cancel')):
        c = load(name)
        check(c is not None and not c['waiting_to_play'] and not c['connecting'] and c['title_message'] == '',
              '%s ends the wait at once' % how)
    off = load('offline')
    check(off is not None and off['single_player'] and own(off) is not None, 'and the title works: an offline game')
    print('title details ok' if ok else 'title details checks fail; files in ' + d)
    return 0 if ok else 1

if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
