#!/usr/bin/env python3
"""Our server's browser-facing edge against the real server on free loopback ports: the WebSocket
endpoint of the game and probe ports, /play/, and the web host and probe service under hostile sockets.

  web_edge.py websocket|browser|pools --server PATH [--client PATH] --out DIR

websocket  players over WebSocket and TCP join and play while hostile WebSocket peers (a handshake that
           never ends, garbage, unmasked, text, oversized and fragmented-oversized frames, a ping flood)
           are cut like hostile TCP ones; a probe over WebSocket is answered as over TCP
browser    headless chromium opens a page served at /play/, which logs in over a WebSocket on the game
           port and probes over one on the probe port; the player shows in /status.json under its name
pools      256, then 10,000 slow sockets from 127.0.0.2 against the web host and the probe service while
           127.0.0.3 downloads /servers.txt and probes: every one of its requests is served, and the real
           client taps Play Online and plays
"""
import argparse
import base64
import hashlib
import json
import os
import resource
import selectors
import shutil
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from online import HOST, Client, Failed, Server, check, own  # noqa: E402

GUID = b'258EAFA5-E914-47DA-95CA-C5AB0DC85B11'


class Ws:
    """A WebSocket client: the handshake, masked frames out, frames in."""

    def __init__(self, port, src=HOST, finish=True):
        self.s = socket.create_connection((HOST, port), timeout=5, source_address=(src, 0))
        self.buf = b''
        if finish:
            self.handshake(port)

    def handshake(self, port, key=None):
        key = key or base64.b64encode(os.urandom(16))
        self.s.sendall(b'GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
                       b'Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n' % (port, key))
        while b'\r\n\r\n' not in self.buf:
            got = self.s.recv(4096)
            if not got:
                raise Failed('the server closed during the handshake')
            self.buf += got
        head, _, self.buf = self.buf.partition(b'\r\n\r\n')
        want = base64.b64encode(hashlib.sha1(key + GUID).digest())
        if not (head.startswith(b'HTTP/1.1 101') and b'Sec-WebSocket-Accept: ' + want in head):
            raise Failed('the handshake is not answered with 101 and the right accept key: %r' % head)

    def frame(self, opcode, payload, fin=True, mask=True, length=None):
        n = len(payload) if length is None else length
        b0 = (0x80 if fin else 0) | opcode
        mbit = 0x80 if mask else 0
        if n < 126:
            head = bytes([b0, mbit | n])
        elif n < 65536:
            head = bytes([b0, mbit | 126]) + struct.pack('>H', n)
        else:
            head = bytes([b0, mbit | 127]) + struct.pack('>Q', n)
        if not mask:
            return head + payload
        key = os.urandom(4)
        return head + key + bytes(c ^ key[i & 3] for i, c in enumerate(payload))

    def send(self, opcode, payload, **kw):
        self.s.sendall(self.frame(opcode, payload, **kw))

    def flood(self, opcode, payload, times, **kw):
        """Sends until the server stops taking them."""
        try:
            for _ in range(times):
                self.send(opcode, payload, **kw)
        except OSError:
            pass

    def recv(self, timeout=5):
        """(opcode, payload) of the next frame, or None at the end of the stream."""
        end = time.monotonic() + timeout
        while True:
            if len(self.buf) >= 2:
                n, at = self.buf[1] & 0x7F, 2
                if n == 126 and len(self.buf) >= 4:
                    n, at = struct.unpack('>H', self.buf[2:4])[0], 4
                elif n == 127 and len(self.buf) >= 10:
                    n, at = struct.unpack('>Q', self.buf[2:10])[0], 10
                if n < 126 or at > 2:
                    if len(self.buf) >= at + n:
                        op, p, self.buf = self.buf[0] & 0x0F, self.buf[at:at + n], self.buf[at + n:]
                        return op, p
            left = end - time.monotonic()
            if left <= 0:
                raise Failed('no frame within %.1f s' % timeout)
            self.s.settimeout(left)
            try:
                got = self.s.recv(65536)
            except (ConnectionResetError, socket.timeout) as e:
                if isinstance(e, socket.timeout):
                    continue
                return None
            if not got:
                return None
            self.buf += got

    def close(self):
        self.s.close()


class WsPlayer:
    """A game client over WebSocket: each of its frames one binary message, the server's frames read
    from the concatenated binary messages as from a TCP stream."""

    def __init__(self, port, nick, skin=3, fragments=1):
        self.ws = Ws(port)
        self.width = 4
        self.stream = b''
        self.version = 0
        self.own = None
        self.pongs = 0
        login = bytes([115, 7, skin]) + nick
        frame = len(login).to_bytes(4, 'big') + login
        if fragments == 1:
            self.ws.send(2, frame)
        else:  # the same message in pieces, with a ping between them
            step = max(1, len(frame) // fragments)
            pieces = [frame[i:i + step] for i in range(0, len(frame), step)]
            for i, p in enumerate(pieces):
                self.ws.send(2 if i == 0 else 0, p, fin=i == len(pieces) - 1)
                if i == 0:
                    self.ws.send(9, b'hello')

    def send(self, payload):
        self.ws.send(2, len(payload).to_bytes(self.width, 'big') + payload)

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                f = self.ws.recv(max(0.01, end - time.monotonic()))
            except Failed:
                return
            if f is None:
                raise Failed('the server closed a WebSocket player')
            op, p = f
            if op == 10:
                self.pongs += 1
            elif op == 2:
                self.stream += p
                while len(self.stream) >= self.width:
                    n = int.from_bytes(self.stream[:self.width], 'big')
                    if len(self.stream) < self.width + n:
                        break
                    body, self.stream = self.stream[self.width:self.width + n], self.stream[self.width + n:]
                    self.game_frame(body)
            else:
                raise Failed('unexpected opcode %d to a player' % op)

    def game_frame(self, p):
        kind, body = p[2:3], p[3:]
        if kind == b'a':
            self.version = body[-1]
            if self.version >= 7:
                self.width = 2
        elif kind == b's' and self.own is None and len(body) > 21:
            self.own = int.from_bytes(body[0:2], 'big')


def http(port, path, src=HOST, timeout=5):
    with socket.create_connection((HOST, port), timeout=timeout, source_address=(src, 0)) as s:
        s.sendall(('GET %s HTTP/1.1\r\nHost: %s\r\n\r\n' % (path, HOST)).encode())
        data = b''
        while True:
            got = s.recv(65536)
            if not got:
                break
            data += got
    head, _, body = data.partition(b'\r\n\r\n')
    return int(head.split()[1]) if head else 0, body


def status(port):
    return json.loads(http(port, '/status.json')[1])


def names_in_world(port):
    return {s['name'] for s in status(port)['snakes'] if not s['bot']}


def tcp_probe(port, src=HOST, pings=3, timeout=3):
    with socket.create_connection((HOST, port), timeout=timeout, source_address=(src, 0)) as s:
        for _ in range(pings):
            s.sendall(b'\x00\x00\x00\x01\x70')
            got = b''
            while len(got) < 5:
                more = s.recv(5 - len(got))
                if not more:
                    return False
                got += more
            if got != b'\x00\x00\x00\x01\x70':
                return False
    return True


def cut_within(sock, seconds):
    """Seconds until the server ends the connection (reading and dropping what comes), or None."""
    t0 = time.monotonic()
    sock.settimeout(0.2)
    while time.monotonic() - t0 < seconds:
        try:
            if not sock.recv(65536):
                return time.monotonic() - t0
        except socket.timeout:
            continue
        except OSError:
            return time.monotonic() - t0
    return None


def close_code(ws, seconds=5):
    """The code of the server's close frame (skipping other frames), then whether the stream ended."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        f = ws.recv(max(0.01, end - time.monotonic()))
        if f is None:
            return None
        if f[0] == 8:
            code = struct.unpack('>H', f[1][:2])[0] if len(f[1]) >= 2 else 1005
            return code if cut_within(ws.s, 3) is not None else -code
    return None


# ---- websocket: players and hostile peers on the game and probe ports

def hostile_peers(game):
    """Each bad WebSocket peer, its expected close code, opened from 127.0.0.2."""
    src = '127.0.0.2'
    peers = []
    w = Ws(game, src)
    w.send(2, b'\x00\x00\x00\x05abcde', mask=False)
    peers.append(('an unmasked frame', w, 1002))
    w = Ws(game, src)
    w.send(1, b'hello')
    peers.append(('a text frame', w, 1003))
    w = Ws(game, src)
    w.s.sendall(w.frame(2, b'', length=1 << 20)[:14])  # a header announcing 1 MiB
    peers.append(('a 1 MiB message', w, 1009))
    w = Ws(game, src)
    w.send(2, b'\x00' * 1000, fin=False)
    w.flood(0, b'\x00' * 1000, 69, fin=False)
    peers.append(('70 KB of fragments', w, 1009))
    w = Ws(game, src)
    w.flood(9, b'x', 40)
    peers.append(('40 pings at once', w, 1008))
    w = Ws(game, src)
    w.s.sendall(b'\x87\x80' + os.urandom(4))  # a reserved opcode
    peers.append(('a reserved opcode', w, 1002))
    w = Ws(game, src)
    w.send(2, b'\x00\x00\x00\x03abc')  # a first frame that is not a login
    peers.append(('a first frame that is no login', w, 1008))
    return peers


def websocket_mode(a):
    server = Server(a.server, a.out, '--arena-radius', 1500, '--bots', 4, '--food', 20, '--seed', 3)
    try:
        g = server.game
        # Sockets that never finish: a handshake cut short, and garbage after a 'G'.
        stalled = []
        # More than the room takes from one address: the players below still join.
        for _ in range(40):
            s = socket.create_connection((HOST, g), source_address=('127.0.0.4', 0))
            s.sendall(b'GET / HTTP/1.1\r\nHost: x\r\n')
            stalled.append(s)
        junk = socket.create_connection((HOST, g), source_address=('127.0.0.2', 0))
        junk.sendall(b'GARBAGE' + os.urandom(200) + b'\r\n\r\n')
        check(cut_within(junk, 3) is not None, 'garbage after a G is answered and cut at once')
        for what, w, code in hostile_peers(g):
            got = close_code(w)
            check(got == code, '%s: closed with %d and cut (got %s)' % (what, code, got))
            w.close()

        players = [WsPlayer(g, b'wsplain'), WsPlayer(g, b'wspieces', fragments=3)]
        from status_page import Player
        tcp = Player(g, b'tcpmate')
        t0 = time.monotonic()
        while time.monotonic() - t0 < 3 and not all(p.own is not None for p in players + [tcp]):
            for p in players:
                p.pump(0.05)
            tcp.pump(0.05)
        check(all(p.own is not None for p in players) and tcp.own is not None,
              'WebSocket players (one message, and three fragments with a ping between) and a TCP one log in')
        check(players[1].pongs == 1, 'the ping between the fragments is answered with a pong')
        players[0].send(bytes([251]))  # the game's own ping
        for p in players:
            p.pump(0.5)
        tcp.pump(0.5)
        check({'wsplain', 'wspieces', 'tcpmate'} <= names_in_world(server.http), 'all three are in the world by name')

        left = [cut_within(s, 7) for s in stalled]
        check(all(t is not None for t in left), 'handshakes that never finish are cut by the login time-out '
              '(within %.1f s)' % max(t or 99 for t in left))

        # The probe port speaks WebSocket too: each binary message of probe frames gets the same frames back.
        w = Ws(server.probe)
        ok = True
        for _ in range(3):
            w.send(2, b'\x00\x00\x00\x01\x70')
            f = w.recv()
            ok = ok and f == (2, b'\x00\x00\x00\x01\x70')
        check(ok, 'three probes over WebSocket come back as over TCP')
        w.send(8, struct.pack('>H', 1000))
        f = w.recv()
        check(f is not None and f[0] == 8 and f[1][:2] == struct.pack('>H', 1000) and cut_within(w.s, 3) is not None,
              'the close handshake on the probe port: our close echoes the code, then the socket ends')
        check(tcp_probe(server.probe), 'a TCP probe is still answered')
        players[0].ws.send(8, struct.pack('>H', 1001))
        f = players[0].ws.recv()
        check(f is not None and f[0] in (2, 8), 'a player that closes gets a close back')
        for p in players:
            p.ws.close()
        tcp.close()
    finally:
        server.stop()


# ---- browser: a page at /play/ opens WebSockets from headless chromium

PAGE = r'''<!doctype html><meta charset="utf-8"><title>ws</title><body>
<script>
const q = new URLSearchParams(location.search);
const bytes = (a) => new Uint8Array(a);
// A module compiled as it streams in needs the right type, gzip or not; then the probe, as the game's
// client does before choosing a server, then the game.
WebAssembly.instantiateStreaming(fetch('pad.wasm')).then(() => startProbe(), () => play('brnowasm'));
function startProbe() {
const probe = new WebSocket('ws://' + location.hostname + ':' + q.get('probe') + '/');
probe.binaryType = 'arraybuffer';
let t0 = 0, times = [];
probe.onopen = () => { t0 = performance.now(); probe.send(bytes([0, 0, 0, 1, 112])); };
probe.onmessage = (e) => {
  const d = new Uint8Array(e.data);
  if (d.length !== 5 || d[4] !== 112) return;
  times.push(performance.now() - t0);
  if (times.length < 3) { t0 = performance.now(); probe.send(bytes([0, 0, 0, 1, 112])); return; }
  probe.close();
  play('br' + (times.every((t) => t < 1000) ? 'ok' : 'slow'));
};
}
function play(nick) {
  const g = new WebSocket('ws://' + location.hostname + ':' + q.get('game') + '/');
  g.binaryType = 'arraybuffer';
  g.onopen = () => {
    const login = [115, 7, 2, ...Array.from(nick, (c) => c.charCodeAt(0))];
    g.send(bytes([0, 0, 0, login.length, ...login]));
  };
  let got = 0;
  g.onmessage = (e) => { got += e.data.byteLength; document.title = 'got ' + got; };
  setInterval(() => g.readyState === 1 && g.send(bytes([0, 1, 251])), 250);
}
</script>
'''


def browser_mode(a):
    exe = next((shutil.which(n) for n in ('chromium', 'chromium-browser') if shutil.which(n)), None)
    if not exe:
        print('SKIP no chromium')
        return 77
    root = os.path.join(a.out, 'web_edge_root')
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    with open(os.path.join(root, 'index.html'), 'w') as f:
        f.write(PAGE)
    with open(os.path.join(root, 'pad.wasm'), 'wb') as f:
        # an empty module with a 1000-byte custom section, large enough to go out compressed
        f.write(b'\0asm\1\0\0\0' + b'\x00\xed\x07\x04pad0' + bytes(1000))
    server = Server(a.server, a.out, '--bots', 4, '--web-root', root)
    p = None
    try:
        code, _ = http(server.http, '/play/')
        check(code == 200, '/play/ is served from --web-root')
        url = 'http://%s:%d/play/?game=%d&probe=%d' % (HOST, server.http, server.game, server.probe)
        p = subprocess.Popen([exe, '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
                              '--user-data-dir=' + os.path.join(a.out, 'web_edge_profile'), '--remote-debugging-port=0', url],
                             stdout=subprocess.DEVNULL, stderr=open(os.path.join(a.out, 'web_edge_chromium.log'), 'w'))
        seen = set()
        end = time.monotonic() + 30
        while time.monotonic() < end and not any(n.startswith('br') for n in seen):
            time.sleep(0.3)
            seen = names_in_world(server.http)
        check('brok' in seen, "chromium's page compiled a module streamed from /play/, probed three times over "
              "WebSocket and logged in over another (%s)" % sorted(seen))
        time.sleep(1.5)
        check('brok' in names_in_world(server.http), 'and stays in the world, its pings answered')
    finally:
        if p and p.poll() is None:
            p.kill()
            p.wait()
        server.stop()
    return 0


# ---- pools: slow sockets from one address, a second address served meanwhile

class Flood:
    """n sockets from src against the web host and probe service, each sending a byte a second and
    reopened as soon as the server cuts it."""

    def __init__(self, src, http_port, probe_port, n):
        self.src, self.ports, self.n = src, (http_port, probe_port), n
        self.sel = selectors.DefaultSelector()
        self.opened = 0
        for i in range(n):
            self.open(self.ports[i % 2])

    def open(self, port):
        s = socket.socket()
        s.setblocking(False)
        s.bind((self.src, 0))
        try:
            s.connect((HOST, port))
        except BlockingIOError:
            pass
        except OSError:
            s.close()
            return
        self.sel.register(s, selectors.EVENT_READ, port)
        self.opened += 1

    def tick(self):
        """Reopens what the server cut; one byte more on every socket (b'G' first on the web host)."""
        for key, _ in self.sel.select(0):
            try:
                if key.fileobj.recv(4096):
                    continue
            except (BlockingIOError, InterruptedError):
                continue
            except OSError:
                pass
            self.sel.unregister(key.fileobj)
            key.fileobj.close()
            self.open(key.data)
        for key in list(self.sel.get_map().values()):
            try:
                key.fileobj.send(b'G' if key.data == self.ports[0] else b'\x00')
            except OSError:
                pass

    def close(self):
        for key in list(self.sel.get_map().values()):
            key.fileobj.close()
        self.sel.close()


def pools_mode(a):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = min(hard, 16384)
    if soft < want:
        resource.setrlimit(resource.RLIMIT_NOFILE, (want, hard))
    server = Server(a.server, a.out, '--bots', 10, '--arena-radius', 2000, '--food', 30)
    figures = []
    try:
        for n in a.loads or (256, min(10000, want - 1000)):
            flood = Flood('127.0.0.2', server.http, server.probe, n)
            served = asked = probes = probes_ok = 0
            end = time.monotonic() + 6
            client = None
            if n > 256 and a.client:
                client = Client(a.client, a.out, 'web_edge_pools', server)
                client.tap(800, client.stage.play_online)
                client.circle(1500, 8000)
                client.dumps(1000, 9000, 250)
                client.start(9000)
                end = time.monotonic() + 9
            last = 0
            while time.monotonic() < end:
                if time.monotonic() - last > 1:
                    flood.tick()
                    last = time.monotonic()
                asked += 1
                try:
                    code, body = http(server.http, '/servers.txt', src='127.0.0.3', timeout=3)
                    served += code == 200 and len(body) > 0
                except OSError:
                    pass
                probes += 1
                try:
                    probes_ok += tcp_probe(server.probe, src='127.0.0.3')
                except OSError:
                    pass
            try:
                st_ok = status(server.http)['health']['connected'] >= 0
            except (OSError, ValueError):
                st_ok = False
            flood.close()
            figures.append('%d slow sockets (%d opened in all): /servers.txt %d/%d, probes %d/%d' %
                           (n, flood.opened, served, asked, probes_ok, probes))
            check(served == asked and probes_ok == probes, 'under %d slow sockets from 127.0.0.2, 127.0.0.3 is served '
                  'every request: /servers.txt %d/%d, probes %d/%d' % (n, served, asked, probes_ok, probes))
            check(st_ok, 'the status page answers under the flood')
            if client:
                client.wait()
                game = [d for _, d in client.timeline() if d['playing'] and d['connected'] and own(d)]
                check(len(game) >= 8, 'meanwhile the real client taps Play Online and plays (%d dumps in game)' % len(game))
    finally:
        server.stop()
    print('figures: ' + '; '.join(figures), flush=True)
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('mode', choices=['websocket', 'browser', 'pools'])
    ap.add_argument('--server', required=True)
    ap.add_argument('--client')
    ap.add_argument('--out', required=True)
    ap.add_argument('--loads', type=int, nargs='*', help='pools: the flood sizes (default 256 and 10000)')
    a = ap.parse_args()
    a.out = os.path.join(a.out, 'web_edge_' + a.mode)
    os.makedirs(a.out, exist_ok=True)
    try:
        rc = {'websocket': websocket_mode, 'browser': browser_mode, 'pools': pools_mode}[a.mode](a)
    except Failed as e:
        print('FAILED: %s' % e, flush=True)
        return 1
    return rc or 0


if __name__ == '__main__':
    sys.exit(main())
