#!/usr/bin/env python3
"""The live server list on a real registry: etcd on loopback, three game servers in two clusters.

  registry.py --server PATH --out DIR [--etcd PATH]

The servers register themselves under leases; the first one's web host builds /servers.txt from the live
entries. All three are listed with their clusters; one is killed (no goodbye) and leaves the list within
5 s; twelve clients then take the list, draw a server as the game client does and each gets a game on its
first try. Skipped (77) when etcd is not installed (Debian: etcd-server).
"""
import argparse
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
import urllib.request

STEP = int(os.environ.get('VORMEL_LIST_STEP', '7'))


class Failed(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failed(what)


def free_port(host='127.0.0.1'):
    with socket.socket() as s:
        s.bind((host, 0))
        return s.getsockname()[1]


def decode_list(text, step=STEP):
    """(ip, port, weight, cluster) of every server in a scrambled list."""
    body, k, nib = text[1:], 0, []
    for c in body:
        nib.append((ord(c) - 97 - k % 26) % 26)
        k += step
    out = []
    for i in range(0, len(nib) - 21, 22):
        b = [(nib[i + 2 * j] << 4) | nib[i + 2 * j + 1] for j in range(11)]
        out.append(('%d.%d.%d.%d' % tuple(b[0:4]), ((b[4] << 16) | (b[5] << 8) | b[6]) + 10,
                    (b[7] << 16) | (b[8] << 8) | b[9], b[10]))
    return out


def listed(http):
    with urllib.request.urlopen('http://127.0.0.1:%d/servers.txt' % http, timeout=3) as r:
        return decode_list(r.read().decode('ascii'))


def start_server(path, out, name, host, port, *flags):
    log = open(os.path.join(out, name + '.log'), 'w')
    p = subprocess.Popen([path, '--host', host, '--port', str(port), '--stats-every', '0', *map(str, flags)],
                         stdout=log, stderr=subprocess.STDOUT)
    return p, log


def login(ip, port):
    """True when the server answers a login with the setup message at once."""
    with socket.create_connection((ip, port), timeout=3) as s:
        nick = b'reg'
        s.sendall(len(nick + b'xxx').to_bytes(4, 'big') + bytes([115, 7, 1]) + nick)
        buf = b''
        end = time.monotonic() + 3
        while time.monotonic() < end:
            got = s.recv(65536)
            if not got:
                return False
            buf += got
            if len(buf) >= 7:
                return buf[6:7] == b'a'  # 4-byte prefix, 2-byte time, then the type letter
    return False


def run(a):
    etcd = a.etcd or shutil.which('etcd')
    if not etcd:
        print('skipped: no etcd on this machine (Debian package etcd-server)')
        return 77
    cport, pport = free_port(), free_port()
    data = os.path.join(a.out, 'etcd-data')
    shutil.rmtree(data, ignore_errors=True)
    elog = open(os.path.join(a.out, 'etcd.log'), 'w')
    e = subprocess.Popen([etcd, '--name', 'r1', '--data-dir', data,
                          '--listen-client-urls', 'http://127.0.0.1:%d' % cport,
                          '--advertise-client-urls', 'http://127.0.0.1:%d' % cport,
                          '--listen-peer-urls', 'http://127.0.0.1:%d' % pport,
                          '--initial-advertise-peer-urls', 'http://127.0.0.1:%d' % pport,
                          '--initial-cluster', 'r1=http://127.0.0.1:%d' % pport], stdout=elog, stderr=subprocess.STDOUT)
    procs = []
    try:
        reg = ('--registry', '127.0.0.1:%d' % cport)
        http = free_port()
        g = [free_port(), free_port(), free_port('127.0.0.2')]
        procs.append(start_server(a.server, a.out, 'a', '127.0.0.1', g[0], '--probe-port', -1, '--http-port', http,
                                  '--cluster', 0, *reg))
        procs.append(start_server(a.server, a.out, 'b', '127.0.0.1', g[1], '--probe-port', -1, '--http-port', -1,
                                  '--cluster', 0, '--load', 200, *reg))
        procs.append(start_server(a.server, a.out, 'c', '127.0.0.2', g[2], '--probe-port', -1, '--http-port', -1,
                                  '--cluster', 1, *reg))
        want = {('127.0.0.1', g[0], 0), ('127.0.0.1', g[1], 0), ('127.0.0.2', g[2], 1)}
        end, got = time.monotonic() + 15, set()
        while time.monotonic() < end:
            try:
                got = {(ip, po, clu) for ip, po, _, clu in listed(http)}
            except OSError:
                got = set()
            if got == want:
                break
            time.sleep(0.2)
        check(got == want, 'the three servers are listed with their clusters: %r' % sorted(got))
        weights = {po: w for _, po, w, _ in listed(http)}
        check(weights[g[1]] == 2 * weights[g[0]] > 0, 'the weights follow the published loads: %r' % weights)
        procs[1][0].send_signal(signal.SIGKILL)
        t0 = time.monotonic()
        while time.monotonic() - t0 < 5 and any(po == g[1] for _, po, _, _ in listed(http)):
            time.sleep(0.1)
        gone = time.monotonic() - t0
        check(gone < 5, 'the stopped server leaves the list within 5 s')
        print('the stopped server left the list after %.1f s' % gone)
        rng = random.Random(5)
        for i in range(12):
            servers = listed(http)
            check(servers, 'a list to choose from')
            cluster = [s for s in servers if s[3] == i % 2] or servers
            ip, po, _, _ = rng.choices(cluster, weights=[s[2] + 5 for s in cluster])[0]
            check(login(ip, po), 'client %d gets a game on its first try at %s:%d' % (i, ip, po))
        print('twelve clients joined with no retry')
    finally:
        for p, log in procs:
            if p.poll() is None:
                p.terminate()
                p.wait(5)
            log.close()
        e.terminate()
        e.wait(10)
        elog.close()
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--server', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--etcd')
    a = ap.parse_args()
    a.out = os.path.join(a.out, 'registry')
    shutil.rmtree(a.out, ignore_errors=True)
    os.makedirs(a.out)
    try:
        rc = run(a)
    except Failed as e:
        print('registry failed: %s; files kept in %s' % (e, a.out))
        return 1
    if rc == 0:
        print('registry: every check holds')
    return rc


if __name__ == '__main__':
    sys.exit(main())
