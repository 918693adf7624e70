#!/usr/bin/python3
"""The browser build in a real headless chromium with a phone's screen (2400x1080 at pixel ratio 2.625,
touch on; touches through the DevTools protocol).

  browser.py online|offline|title|figures --web DIR --out DIR [--server PATH] [--client PATH]

online   our server serves the page at /play/; a nickname typed into the page's own text field, a tap
         on Play Online, a touch drag: /status.json shows the player under its nickname turning as
         steered, and a native headless client in the same world sees its snake. In a small arena the
         snake meets the edge, and its best length is still there after a reload.
offline  no server: the page from a plain loopback file server; the steering mode and the skin are
         changed, an offline game steered by touch, then after a reload both are still chosen.
title    the title at 1280x720 matches the native headless title of the same seed and frame.
figures  download size (gzip), navigation to the first title frame with a cold cache, and the heavy
         frame's time in the page against the native benchmark; printed for the closing note.

Needs python3-selenium and chromium-driver (Debian); skipped (77) without them or without the build.
The page reads an automation script from its address (the desktop's --script commands), so the test
reads the game's own dumps and screenshots out of the page's memory.
"""
import argparse
import functools
import gzip
import http.server
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from online import HOST, Client, Failed, Server, Stage, check  # noqa: E402

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
except ImportError:  # pragma: no cover
    webdriver = None

PHONE = dict(w=2400, h=1080, dpr=2.625)
DUMP = '/dump.json'


def dump_script(seconds, every=200, extra=()):
    """A dump into the page's memory every `every` ms, plus any (ms, command) lines."""
    lines = [(ms, 'dump ' + DUMP) for ms in range(every, seconds * 1000, every)]
    lines += list(extra)
    lines.sort(key=lambda x: x[0])
    return '\n'.join('at %d %s' % (ms, c) for ms, c in lines) + '\n'


class StaticFiles:
    """The build served at /play/ by a plain file server on loopback (the offline run has no server)."""

    def __init__(self, web):
        self.root = tempfile.mkdtemp(prefix='vormel-web-')
        os.symlink(os.path.abspath(web), os.path.join(self.root, 'play'))
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *a):
                pass

        handler = functools.partial(Quiet, directory=self.root)
        self.httpd = http.server.ThreadingHTTPServer((HOST, 0), handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.httpd.shutdown()
        shutil.rmtree(self.root, ignore_errors=True)


class Browser:
    """Headless chromium through chromedriver, with a screen emulated and a fresh profile."""

    def __init__(self, out, w, h, dpr, touch, profile=None):
        self.out, self.dpr, self.w, self.h = out, dpr, w, h
        self.profile = profile or tempfile.mkdtemp(prefix='vormel-chromium-')
        o = webdriver.ChromeOptions()
        o.binary_location = shutil.which('chromium') or '/usr/bin/chromium'
        for a in ('--headless=new', '--enable-unsafe-swiftshader', '--use-angle=swiftshader',
                  '--disable-background-networking', '--disable-component-update', '--disable-sync',
                  '--no-first-run', '--autoplay-policy=no-user-gesture-required',
                  '--user-data-dir=' + self.profile, '--window-size=%d,%d' % (round(w / dpr), round(h / dpr))):
            o.add_argument(a)
        if os.geteuid() == 0:
            o.add_argument('--no-sandbox')
        o.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
        self.d = webdriver.Chrome(service=Service(shutil.which('chromedriver') or '/usr/bin/chromedriver'),
                                  options=o)
        self.d.set_page_load_timeout(30)
        self.cdp('Emulation.setDeviceMetricsOverride', width=round(w / dpr), height=round(h / dpr),
                 deviceScaleFactor=dpr, mobile=touch)
        if touch:
            self.cdp('Emulation.setTouchEmulationEnabled', enabled=True, maxTouchPoints=5)
        self.log = open(os.path.join(out, 'console.log'), 'a')
        self.lines = []

    def cdp(self, cmd, **args):
        return self.d.execute_cdp_cmd(cmd, args)

    def js(self, code, *args):
        return self.d.execute_script(code, *args)

    def open(self, url, script=None, flags=None):
        if script:
            # Handed to the page before its own script runs, on this load and every reload.
            self.cdp('Page.addScriptToEvaluateOnNewDocument', source='window.vormelScript = %s;' % json.dumps(script))
        # Headless chromium's full screen takes the emulated touches away from the page: the test stays
        # in the page's own size, which the full screen would not change on a phone held sideways.
        q = {'nofullscreen': '1'}
        if flags:
            q['flags'] = flags
        self.d.get(url + '?' + urllib.parse.urlencode(q))
        self.wait(lambda: self.js('return window.Module && Module.vormelMarks && Module.vormelMarks.first_frame'),
                  20, 'the page shows its first frame')
        self.stage = Stage(*self.js('return [Module.canvas.width, Module.canvas.height]'))
        if script and DUMP in script:
            self.wait(self.dump, 10, 'a first dump')
        time.sleep(0.5)  # the title's buttons take taps once they have faded in

    def wait(self, cond, seconds, what):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            v = cond()
            if v:
                return v
            time.sleep(0.1)
        self.save_console()
        raise Failed('timed out: ' + what)

    def dump(self):
        text = self.js("try { return Module.FS.readFile(arguments[0], {encoding: 'utf8'}); } catch (e) { return null; }",
                       DUMP)
        return json.loads(text) if text else None

    def read_file(self, path):
        """Bytes of a file in the page's memory, or None."""
        got = self.js("try { return Array.from(Module.FS.readFile(arguments[0])); } catch (e) { return null; }", path)
        return bytes(got) if got is not None else None

    # Touches in stage pixels; the DevTools protocol takes the page's CSS pixels.
    def touch(self, kind, points):
        self.cdp('Input.dispatchTouchEvent', type=kind,
                 touchPoints=[{'x': x / self.dpr, 'y': y / self.dpr, 'id': i} for i, (x, y) in points])

    def tap(self, xy):
        self.touch('touchStart', [(0, xy)])
        time.sleep(0.05)
        self.touch('touchEnd', [])
        time.sleep(0.15)

    def drag(self, start, end, steps=8):
        self.touch('touchStart', [(1, start)])
        for k in range(1, steps + 1):
            t = k / steps
            self.touch('touchMove', [(1, (start[0] + (end[0] - start[0]) * t, start[1] + (end[1] - start[1]) * t))])
            time.sleep(0.03)

    def release(self):
        self.touch('touchEnd', [])

    def save_console(self):
        """Every console line so far (also appended to console.log)."""
        try:
            for e in self.d.get_log('browser'):
                self.lines.append(e['message'])
                self.log.write(e['message'] + '\n')
            self.log.flush()
        except Exception:  # a browser that went away has nothing more to say
            pass
        return self.lines

    def quit(self):
        self.save_console()
        self.d.quit()
        self.log.close()


def in_game(d):
    """The dump when the player's snake is on and the title has faded out (its field takes touches)."""
    return d if d and own_snake(d) and d.get('jcfr', 0) >= 1 else None


def own_snake(d):
    for s in (d or {}).get('snakes', []):
        if s.get('own'):
            return s
    return None


def angle_diff(a, b):
    return abs((a - b + math.pi) % (2 * math.pi) - math.pi)


def type_nickname(b, nick):
    """Taps the page's own text field and types into it, as a phone's keyboard would."""
    field = b.js("return document.getElementById('vormel-field-0') !== null")
    check(field, 'the nickname field is a real <input> of the page')
    b.tap(b.stage.text_field)
    b.wait(lambda: b.js("return document.activeElement && document.activeElement.id === 'vormel-field-0'"), 5,
           'a tap on the nickname field focuses the page\'s input')
    b.cdp('Input.insertText', text=nick)
    b.wait(lambda: (b.dump() or {}).get('my_nick') == nick or
           b.js("return document.activeElement.value") == nick, 5, 'the typed nickname is in the field')


def steer_and_check(b, angle, seconds, observe):
    """A finger drags from the middle toward `angle` and stays; `observe` returns the heading seen."""
    b.drag((b.stage.cx, b.stage.cy), b.stage.toward(angle))
    end = time.monotonic() + seconds
    seen = None
    while time.monotonic() < end:
        seen = observe()
        if seen is not None and angle_diff(seen, angle) < 0.35:
            break
        time.sleep(0.2)
    b.release()
    check(seen is not None and angle_diff(seen, angle) < 0.35,
          'the snake turns as steered (wanted %.2f, saw %s)' % (angle, seen))


def status(port):
    with urllib.request.urlopen('http://%s:%d/status.json' % (HOST, port), timeout=5) as r:
        return json.loads(r.read())


def status_heading(port, nick):
    for s in status(port).get('snakes', []):
        body = s.get('body', [])  # x, y pairs flat, the head last
        if s.get('name') == nick and len(body) >= 6:
            x0, y0, x1, y1 = body[-6], body[-5], body[-2], body[-1]
            return math.atan2(y1 - y0, x1 - x0)
    return None


def store_text(b):
    """The settings file as the game stored it in the browser (its store's own format)."""
    names = b.js("try { return Module.FS.readdir('/vormel'); } catch (e) { return []; }")
    texts = [b.read_file('/vormel/' + n) for n in names if not n.startswith('.')]
    return b''.join(t for t in texts if t).decode('latin-1')


def serves_browsers(server):
    """Our server with the WebSocket endpoint and /play/ (its --web-root flag)."""
    out = subprocess.run([server, '--help'], capture_output=True, timeout=10)
    return b'--web-root' in out.stdout + out.stderr


def run_online(a):
    check(a.server and a.client, 'online needs --server and --client')
    nick = 'WebPhone'
    srv = Server(a.server, a.out, '--web-root', a.web, '--arena-radius', 1400, '--bots', 4, http=0, probe=0)
    b = None
    try:
        b = Browser(a.out, touch=True, **PHONE)
        base = 'http://%s:%d/play/' % (HOST, srv.http)
        b.open(base, script=dump_script(120), flags='--probe-port %d' % srv.probe)
        type_nickname(b, nick)
        b.tap(b.stage.play_online)
        b.wait(lambda: in_game(b.dump()), 20, 'the browser plays online (its snake is in its dump)')
        b.wait(lambda: any(s.get('name') == nick for s in status(srv.http).get('snakes', [])), 10,
               "/status.json lists the browser's player under its nickname")
        check(any('ping time for cluster' in line for line in b.save_console()),
              'the cluster probe over WebSocket came back')
        # A native client joins the same world and sees the browser's snake.
        native = Client(a.client, a.out, 'native_beside_browser', srv)
        native.tap(1500, native.stage.play_online)
        native.dumps(3000, 12000, 500)
        native.start(12500)
        for angle in (-math.pi / 2, math.pi, math.pi / 2):
            steer_and_check(b, angle, 6, lambda: status_heading(srv.http, nick))
        native.wait()
        # Its body when the two come into each other's view (the server sends only what a player can
        # see), and always its name and length on the native client's leaderboard.
        timeline = native.timeline()
        in_view = any(s.get('nick') == nick for _, d in timeline for s in d.get('snakes', []))
        on_board = any(r.get('name') == nick for _, d in timeline for r in d.get('leaderboard', []))
        check(in_view or on_board, "the native client in the same world sees the browser's snake "
              '(in view: %s, on its leaderboard: %s)' % (in_view, on_board))
        # The small arena ends the game at its edge; the best length is stored and kept over a reload.
        b.drag((b.stage.cx, b.stage.cy), b.stage.toward(0))
        d = b.wait(lambda: (lambda d: d if d and d.get('final_score', 0) > 0 and not d.get('playing') else None)(b.dump()),
                   60, 'the game ends at the arena edge')
        b.release()
        best = str(int(d['final_score']))
        b.wait(lambda: 'best_score' in store_text(b), 5, 'the best length is stored')
        b.wait(lambda: b.js('return !Module.vormelSaving'), 5, 'the store is saved to the browser')
        reload(b)
        text = store_text(b)
        check('best_score' in text and best in text, 'the best length %s survives a reload' % best)
        print('online: the browser played as %r, steered, was seen natively, best %s kept' % (nick, best))
    finally:
        if b:
            b.quit()
        srv.stop()


def mww2(stage):
    """Half the stage's width in game units, as the layout rounds it."""
    return math.ceil(math.ceil(stage.w * 480 / stage.h - 1e-9) / 2 - 1e-9)


def reload(b):
    b.d.refresh()
    b.wait(lambda: b.js('return window.Module && Module.vormelMarks && Module.vormelMarks.first_frame'), 20,
           'the reloaded page shows its first frame')
    b.wait(b.dump, 10, 'a first dump after the reload')
    time.sleep(0.5)


def run_offline(a):
    files = StaticFiles(a.web)
    b = None
    try:
        b = Browser(a.out, touch=True, **PHONE)
        url = 'http://%s:%d/play/' % (HOST, files.port)
        # No server: the page's own host has no list, so only offline play works.
        b.open(url, script=dump_script(90))
        # Offline play steered by a touch drag, in the default steering mode.
        b.tap(b.stage.play_offline)
        b.wait(lambda: in_game(b.dump()), 15, 'offline play starts')
        steer_and_check(b, math.pi / 2, 6, lambda: (own_snake(b.dump()) or {}).get('wang'))
        steer_and_check(b, math.pi, 6, lambda: (own_snake(b.dump()) or {}).get('wang'))
        reload(b)
        # The steering mode and the skin changed on the title, then kept over a reload.
        mode = b.wait(b.dump, 5, 'a first dump')['control_mode']
        left = b.stage.cx + (20 - mww2(b.stage) + 73) * b.stage.k
        b.tap((left, b.stage.cy + 183 * b.stage.k))
        b.wait(lambda: b.dump()['control_mode'] != mode, 5, 'the steering button changes the control mode')
        mode = b.dump()['control_mode']
        b.tap((left, b.stage.cy + 123 * b.stage.k))
        b.wait(lambda: b.dump()['choosing_skin'], 5, 'Change Skin opens the skin chooser')
        time.sleep(1.5)  # its buttons take taps once the chooser has come in
        shown = own_snake(b.dump())['rcv']
        b.tap((b.stage.cx + (mww2(b.stage) - 146 + 25) * b.stage.k, b.stage.cy))
        b.wait(lambda: own_snake(b.dump())['rcv'] != shown, 5, 'the next-skin button shows another skin')
        b.tap((b.stage.cx, b.stage.cy + 123 * b.stage.k))
        b.wait(lambda: not b.dump()['choosing_skin'], 5, 'OK closes the skin chooser')
        b.tap(b.stage.play_offline)
        d = b.wait(lambda: in_game(b.dump()), 15, 'offline play starts')
        skin = own_snake(d)['rcv']
        b.wait(lambda: 'control_mode' in store_text(b), 5, 'the settings are stored')
        b.js('Module._vormel_page_hidden(1)')  # the page hidden: the store is written out at once
        b.wait(lambda: b.js('return !Module.vormelSaving'), 5, 'the store is saved to the browser')
        reload(b)
        check(b.wait(b.dump, 5, 'a dump after the reload')['control_mode'] == mode, 'the control mode survives a reload')
        b.tap(b.stage.play_offline)
        d = b.wait(lambda: in_game(b.dump()), 15, 'offline play starts after the reload')
        check(own_snake(d)['rcv'] == skin, 'the skin survives a reload (%s, then %s)' % (skin, own_snake(d)['rcv']))
        print('offline: control mode %s and skin %s kept over a reload; steered by touch' % (mode, skin))
    finally:
        if b:
            b.quit()
        files.stop()


def read_png(data):
    """(width, height, rows of RGB bytes) of an 8-bit RGB or RGBA PNG without interlacing."""
    import struct
    import zlib
    check(data[:8] == b'\x89PNG\r\n\x1a\n', 'a PNG file')
    pos, idat, w = 8, b'', 0
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            w, h, depth, colour = struct.unpack('>IIBB', body[:10])
            check(depth == 8 and colour in (2, 6), 'an 8-bit RGB(A) PNG')
            bpp = 3 if colour == 2 else 4
        elif kind == b'IDAT':
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = w * bpp
    rows, prev = [], bytearray(stride)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], (prev[i - bpp] if i >= bpp else 0)
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 255
            elif f == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line[k] for k in range(stride) if k % bpp < 3) if bpp == 4 else bytes(line))
        prev = line
    return w, h, rows


def differing(a, b, tolerance=24):
    """Share of pixels whose channels differ by more than `tolerance` (filtering differs a little)."""
    (w, h, ra), (w2, h2, rb) = a, b
    check((w, h) == (w2, h2), 'the same size (%dx%d, %dx%d)' % (w, h, w2, h2))
    bad = 0
    for y in range(h):
        la, lb = ra[y], rb[y]
        for x in range(0, w * 3, 3):
            if (abs(la[x] - lb[x]) > tolerance or abs(la[x + 1] - lb[x + 1]) > tolerance or
                    abs(la[x + 2] - lb[x + 2]) > tolerance):
                bad += 1
    return bad / (w * h)


TITLE_AT_MS = 1500
TITLE_FLAGS = '--seed 7 --step-ms 16.666666666666668'


def run_title(a):
    """The title in the browser against the native headless title: same seed, same frame, same size."""
    check(a.client, 'title needs --client')
    native = os.path.join(a.out, 'native_title.png')
    script = os.path.join(a.out, 'native_script.txt')
    with open(script, 'w') as f:
        f.write('at %d screenshot %s\nat %d quit\n' % (TITLE_AT_MS, native, TITLE_AT_MS + 100))
    subprocess.run([a.client, '--headless', '--size', '1280x720', '--data-dir', os.path.join(a.out, 'native_data'),
                    '--web-host', 'http://127.0.0.1:9', '--script', script, *TITLE_FLAGS.split()],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    files = StaticFiles(a.web)
    b = None
    try:
        b = Browser(a.out, 1280, 720, 1, touch=True)
        b.open('http://%s:%d/play/' % (HOST, files.port), flags=TITLE_FLAGS,
               script='at %d screenshot /title.png\n' % TITLE_AT_MS)
        web = b.wait(lambda: b.read_file('/title.png'), 20, 'the page writes its title screenshot')
        with open(os.path.join(a.out, 'browser_title.png'), 'wb') as f:
            f.write(web)
    finally:
        if b:
            b.quit()
        files.stop()
    with open(native, 'rb') as f:
        share = differing(read_png(f.read()), read_png(web))
    print('title: %.3f %% of the pixels differ (browser_title.png, native_title.png in %s)' % (share * 100, a.out))
    check(share < 0.01, 'the browser title matches the native title (under 1 % of pixels differ)')


def native_heavy_ms(bench):
    """The native build's heavy frame: BM_HeavyOnlineFrame's median of five repetitions, ms."""
    out = subprocess.run([bench, '--benchmark_filter=^BM_HeavyOnlineFrame$', '--benchmark_repetitions=5',
                          '--benchmark_report_aggregates_only=true', '--benchmark_format=json'],
                         check=True, capture_output=True, timeout=300).stdout
    for r in json.loads(out)['benchmarks']:
        if r.get('aggregate_name') == 'median':
            return r['real_time'] if r['time_unit'] == 'ms' else r['real_time'] / 1e6
    raise Failed('no median in the benchmark output')


def run_figures(a):
    """Download size, the first title frame with a cold cache, and the heavy frame beside the native one."""
    names = ('index.html', 'vormel.js', 'vormel.wasm', 'vormel.data')
    raw = {n: os.path.getsize(os.path.join(a.web, n)) for n in names}
    packed = {}
    for n in names:
        with open(os.path.join(a.web, n), 'rb') as f:
            packed[n] = len(gzip.compress(f.read(), 9))
    print('download: %.2f MB gzip-compressed (%.2f MB raw): %s' % (
        sum(packed.values()) / 1e6, sum(raw.values()) / 1e6,
        ', '.join('%s %.0f kB' % (n, packed[n] / 1e3) for n in names)))
    files = StaticFiles(a.web)
    firsts = []
    try:
        for _ in range(3):
            b = Browser(a.out, touch=True, **PHONE)  # a fresh profile: a cold cache
            try:
                b.open('http://%s:%d/play/' % (HOST, files.port))
                firsts.append((b.js('return Module.vormelMarks.first_frame'),
                               b.js('return Module.vormelMarks.first_frame - Module.vormelMarks.main_start')))
            finally:
                b.quit()
    finally:
        files.stop()
    firsts.sort()
    print('first title frame: %.0f ms after navigation, %.0f ms of it from main() on: start-up and the art '
          '(median of 3 cold loads: %s)' % (firsts[1][0], firsts[1][1], ', '.join('%.0f' % t for t, _ in firsts)))
    heavy_dir = os.path.join(os.path.dirname(os.path.abspath(a.web)), 'web-heavy')
    if not os.path.exists(os.path.join(heavy_dir, 'vormel_heavy.wasm')) or not a.bench:
        print('heavy frame: skipped (bash scripts/web.sh --heavy, and --bench PATH)')
        return
    files = StaticFiles(heavy_dir)
    web_ms = []
    try:
        for _ in range(2):
            native = native_heavy_ms(a.bench)
            b = Browser(a.out, 1280, 720, 1, touch=False)
            try:
                b.d.get('http://%s:%d/play/' % (HOST, files.port))
                web_ms.append((native, b.wait(lambda: b.js('return window.vormelHeavyMs'), 240, 'the heavy frame')))
            finally:
                b.quit()
    finally:
        files.stop()
    for native, web in web_ms:
        print('heavy frame: browser %.3f ms, native %.3f ms: %.2fx' % (web, native, web / native))


def main():
    p = argparse.ArgumentParser()
    p.add_argument('what', choices=['online', 'offline', 'title', 'figures'])
    p.add_argument('--web', required=True)
    p.add_argument('--out', required=True)
    p.add_argument('--server')
    p.add_argument('--client')
    p.add_argument('--bench')
    a = p.parse_args()
    a.out = os.path.join(a.out, 'browser_' + a.what)
    shutil.rmtree(a.out, ignore_errors=True)
    os.makedirs(a.out)
    if webdriver is None or not shutil.which('chromedriver'):
        print('skipped: needs python3-selenium and chromium-driver (run under /usr/bin/python3)')
        return 77
    if not os.path.exists(os.path.join(a.web, 'vormel.wasm')):
        print('skipped: no browser build in %s (bash scripts/web.sh)' % a.web)
        return 77
    if a.what == 'online' and a.server and not serves_browsers(a.server):
        print('skipped: this server has no WebSocket endpoint for browsers')
        return 77
    try:
        {'online': run_online, 'offline': run_offline, 'title': run_title, 'figures': run_figures}[a.what](a)
    except Failed as e:
        print('FAILED:', e)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
