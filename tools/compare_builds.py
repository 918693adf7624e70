#!/usr/bin/env python3
"""Plays the same deterministic runs on two builds of the client and compares what they leave, byte
for byte: screenshots (title, offline game, final screen, skin chooser, a replay of the committed
recording), per-frame traces and dumps of the offline world. A change that must not change behaviour
leaves every file identical.

  python3 tools/compare_builds.py REF_CLIENT NEW_CLIENT [OUT_DIR]

Both runs use the virtual clock (--step-ms) and one seed, so they are repeatable; no network is used
(the web host is a closed loopback port).
"""
import filecmp
import math
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RECORDING = os.path.join(ROOT, "tests", "data", "own_server.vrec")


def px(w, h, x, y):
    u = h / 480.0
    return round(w / 2 + x * u), round(h / 2 + y * u)


def scenes(w, h):
    mww = math.ceil(w * 480.0 / h - 1e-9)
    offline, skin = px(w, h, -78, 124), px(w, h, 20 - mww / 2 + 74, 124)
    nxt, ok = px(w, h, mww / 2 - 146 + 24, 0), px(w, h, 0, 116)
    cx, cy = w // 2, h // 2
    game = ["at 500 screenshot {out}/title.png", "at 600 tap %d %d" % px(w, h, 0, -20), "at 700 type Tester",
            "at 900 tap %d %d" % offline, "at 1300 screenshot {out}/zoom.png"]
    # Steer in circles with one held finger; the snake meets its end about 13 s in (seed 7), so the
    # later shots are the final screen and the title after it.
    game.append("at 2000 down 1 %d %d" % (cx + 200, cy))
    for i, t in enumerate(range(2100, 30000, 100)):
        a = i * 0.21
        game.append("at %d move 1 %d %d" % (t, cx + 200 * math.cos(a), cy + 200 * math.sin(a)))
    game.append("at 30000 up 1 %d %d" % (cx, cy))
    game += ["at %d dump {out}/dump_%05d.json" % (t, t) for t in range(1000, 60001, 1000)]
    game += ["at %d screenshot {out}/game_%05d.png" % (t, t) for t in (4000, 12000, 16000, 24000)]
    chooser = ["at 500 tap %d %d" % skin, "at 1800 screenshot {out}/chooser.png", "at 1900 tap %d %d" % nxt,
               "at 2300 screenshot {out}/chooser_next.png", "at 2400 tap %d %d" % ok,
               "at 3500 screenshot {out}/after_chooser.png"]
    return {"game": (game, 60000, []), "chooser": (chooser, 3600, []),
            "replay": (["at %d screenshot {out}/replay_%05d.png" % (t, t) for t in (1500, 4000, 8000)]
                       + ["at %d dump {out}/dump_%05d.json" % (t, t) for t in range(1000, 9001, 1000)],
                       9100, ["--replay", RECORDING])}


def run(client, out, w, h, name, lines, quit_ms, extra):
    d = os.path.join(out, "%dx%d-%s" % (w, h, name))
    os.makedirs(os.path.join(d, "data"), exist_ok=True)
    script = os.path.join(out, "%dx%d-%s.txt" % (w, h, name))
    with open(script, "w") as f:
        f.write("\n".join(l.format(out=d) for l in lines) + "\n")
    cmd = [client, "--headless", "--size", "%dx%d" % (w, h), "--dpi", "400" if w > h * 1.6 else "264",
           "--data-dir", os.path.join(d, "data"), "--seed", "7", "--step-ms", "16", "--script", script,
           "--quit-after-ms", str(quit_ms), "--trace", os.path.join(d, "trace.jsonl"),
           "--web-host", "http://127.0.0.1:9", "--probe-port", "9", "--log", os.path.join(out, "log-%dx%d-%s" % (w, h, name))]
    subprocess.run(cmd + extra, check=True, timeout=600)
    os.remove(script)
    shutil.rmtree(os.path.join(d, "data"))


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    ref, new = sys.argv[1], sys.argv[2]
    out = sys.argv[3] if len(sys.argv) > 3 else os.path.join(ROOT, "build", "compare")
    shutil.rmtree(out, ignore_errors=True)
    for w, h in ((1280, 720), (2400, 1080), (2048, 1536)):
        for name, (lines, quit_ms, extra) in scenes(w, h).items():
            for tag, client in (("ref", ref), ("new", new)):
                run(client, os.path.join(out, tag), w, h, name, lines, quit_ms, extra)
    same, differ, missing = 0, [], []
    for dirpath, _, files in os.walk(os.path.join(out, "ref")):
        for f in files:
            if f.startswith("log-"):
                continue
            a = os.path.join(dirpath, f)
            b = a.replace(os.path.join(out, "ref"), os.path.join(out, "new"), 1)
            if not os.path.exists(b):
                missing.append(b)
            elif filecmp.cmp(a, b, shallow=False):
                same += 1
            else:
                differ.append(os.path.relpath(a, os.path.join(out, "ref")))
    print("identical: %d  differ: %d  missing: %d" % (same, len(differ), len(missing)))
    for f in sorted(differ) + sorted(missing):
        print("  " + f)
    return 1 if differ or missing or same == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
