#!/usr/bin/env python3
"""Start-up of the client to its first title frame, against a process that only loads the same libraries.
Runs each RUNS times, alternating, and prints the medians of the wall time and of the peak resident set.
Usage: scripts/startup_time.py [BUILD_DIR] [RUNS]        (default build, 11)"""
import os, resource, statistics, subprocess, sys, tempfile, time

build = sys.argv[1] if len(sys.argv) > 1 else 'build'
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 11
data = tempfile.mkdtemp()
client = [os.path.join(build, 'vormel'), '--headless', '--step-ms', '16', '--quit-after-ms', '16', '--data-dir', data]
libs = [os.path.join(build, 'vormel_libs_only')]


def once(cmd):
    t = time.perf_counter()
    pid = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).pid
    _, status, ru = os.wait4(pid, 0)
    wall = time.perf_counter() - t
    if status: sys.exit('%s failed: %d' % (cmd[0], status))
    return wall * 1000, ru.ru_maxrss / 1024, (ru.ru_utime + ru.ru_stime) * 1000


times = {'client': [], 'libraries': []}
once(client), once(libs)  # warm the page cache
for _ in range(runs):
    times['client'].append(once(client))
    times['libraries'].append(once(libs))
med = {k: [statistics.median(r[i] for r in v) for i in range(3)] for k, v in times.items()}
for k, (wall, rss, cpu) in med.items():
    print('%-10s median wall %7.1f ms  cpu %7.1f ms  peak RSS %6.1f MiB' % (k, wall, cpu, rss))
c, l = med['client'], med['libraries']
print('client / libraries: wall %.2f, client above libraries %.1f ms' % (c[0] / l[0], c[0] - l[0]))
