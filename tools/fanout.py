#!/usr/bin/env python3
"""How many translation units a header reaches: what touching it rebuilds.

Reads the compile commands of a configured build and asks the compiler for each unit's headers
(-MM), so the figure follows the includes as they are.

  python3 tools/fanout.py [--build DIR] HEADER [HEADER ...]
"""
import json
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


def deps(entry):
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a == "-o":
            skip = True
            continue
        if a == "-c":
            continue
        out.append(a)
    r = subprocess.run(out + ["-MM", "-MT", "x"], cwd=entry["directory"], capture_output=True, text=True)
    text = r.stdout.replace("\\\n", " ")
    return entry["file"], {os.path.realpath(os.path.join(entry["directory"], p))
                           for p in text.split()[1:]}


def main():
    argv = sys.argv[1:]
    build = "build"
    if argv[:1] == ["--build"]:
        build, argv = argv[1], argv[2:]
    with open(os.path.join(build, "compile_commands.json")) as fh:
        entries = json.load(fh)
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as ex:
        units = dict(ex.map(deps, entries))
    total = len(units)
    print(f"translation units: {total}")
    for h in argv:
        path = os.path.realpath(h)
        n = sum(1 for d in units.values() if path in d)
        print(f"{h}: {n} of {total} units ({100.0 * n / total:.0f} %)")


if __name__ == "__main__":
    main()
