#!/usr/bin/env python3
"""Resident set of the real client, headless: at the title (first start and a later one), and after a minute online against our server
with 100 computer snakes (started here on free loopback ports). Prints VmRSS and VmHWM from /proc.
Usage: scripts/footprint.py [BUILD_DIR] [ONLINE_SECONDS]        (default build, 60)"""
import json, math, os, re, select, subprocess, sys, tempfile, time

build = sys.argv[1] if len(sys.argv) > 1 else 'build'
online_s = float(sys.argv[2]) if len(sys.argv) > 2 else 60
client = os.path.join(build, 'vormel')
server = os.path.join(build, 'server', 'vormel_server')
out = tempfile.mkdtemp()


def status(pid):
    f = {}
    for line in open('/proc/%d/status' % pid):
        k, _, v = line.partition(':')
        if k in ('VmRSS', 'VmHWM'):
            f[k] = int(v.split()[0]) / 1024
    return f


def run_client(name, lines, sample_at, quit_after, extra=()):
    d = os.path.join(out, name)
    os.makedirs(d, exist_ok=True)  # a second run in the same folder starts with the art cache warm
    script = os.path.join(d, 'script.txt')
    with open(script, 'w') as f:
        f.write(''.join('at %d %s\n' % l for l in lines))
    p = subprocess.Popen([client, '--headless', '--size', '1280x720', '--data-dir', d, '--seed', '1', '--script', script,
                          '--quit-after-ms', str(quit_after), *extra], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(sample_at / 1000)
    s = status(p.pid)
    p.wait(quit_after / 1000 + 30)
    return s, d


def start_server():
    p = subprocess.Popen([server, '--host', '127.0.0.1', '--port', '0', '--probe-port', '0', '--http-port', '0',
                          '--bots', '100'], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    line, deadline = b'', time.monotonic() + 10
    while not line.endswith(b'\n') and time.monotonic() < deadline:
        if select.select([p.stdout], [], [], 0.2)[0]:
            line += os.read(p.stdout.fileno(), 256)
    m = re.search(rb'game (\d+) probe (\d+) http (\d+)', line)
    if not m:
        p.kill()
        sys.exit('server did not start: %r' % line)
    return p, int(m.group(2)), int(m.group(3))


title, _ = run_client('title', [], 4000, 5000)
print('title   VmRSS %6.1f MiB  VmHWM %6.1f MiB  (first start: the art drawn)' % (title['VmRSS'], title['VmHWM']))
title, _ = run_client('title', [], 4000, 5000)
print('title   VmRSS %6.1f MiB  VmHWM %6.1f MiB  (later start: the art cache warm)' % (title['VmRSS'], title['VmHWM']))
srv, probe, http = start_server()
try:
    end = int(1000 + online_s * 1000)
    # Play Online sits 78 units right of and 112 below the middle of a 480-unit-high stage.
    k = 720 / 480
    tap = (round(640 + 78 * k), round(360 + 112 * k))
    dump = os.path.join(out, 'online.json')
    lines = [(800, 'tap %d %d' % tap), (1500, 'down 1 840 360')]
    # The finger goes round the middle, so the snake circles where it started instead of running into
    # the edge or a bot; a fresh tap on Play Online every 15 s starts again after a death.
    for i, t in enumerate(range(1600, end, 100)):
        a = i * 0.25
        lines.append((t, 'move 1 %d %d' % (640 + 200 * math.cos(a), 360 + 200 * math.sin(a))))
        if t % 15000 < 100:
            lines += [(t, 'up 1 640 360'), (t + 10, 'tap %d %d' % tap), (t + 50, 'down 1 840 360')]
    lines.append((end, 'dump ' + dump))
    lines.sort(key=lambda l: l[0])
    online, d = run_client('online', lines, end + 200, end + 1500,
                           ('--web-host', 'http://127.0.0.1:%d' % http, '--probe-port', str(probe)))
    j = json.load(open(dump)) if os.path.exists(dump) else {}
    print('online  VmRSS %6.1f MiB  VmHWM %6.1f MiB  (after %.0f s; playing %s, %s snakes in the dump)' %
          (online['VmRSS'], online['VmHWM'], online_s, j.get('playing'), len(j.get('snakes', []))))
finally:
    srv.terminate()
    srv.wait()
