#!/usr/bin/env python3
"""Calls between the client's folders, counted from the sources with Universal Ctags.

Each function defined under src/ is placed in its folder; every name written as a call inside a
function's body that one folder alone defines counts once per (caller, callee) pair. A call from a
folder to one on a higher floor "goes up". Names defined in several folders are left out, so the
figures are a floor, not an exact census.

  python3 tools/cross_calls.py [--list] [ROOT]
"""
import collections
import os
import re
import subprocess
import sys

# Lower floors must not call higher ones. Folders on one floor may call each other.
FLOORS = {
    "platform": 1, "proto": 1, "rules": 1,
    "core": 2,
    "audio": 3, "input": 3, "render": 3,
    "net": 4, "offline": 4,
    "ui": 5,
    "game": 6,
    "app": 7,
}
# A call: a bare name, or a member of the game object (m.name, this->name); other receivers are
# containers and interfaces, whose names say nothing about folders.
CALL = re.compile(r"(?<![\w.>])(?:(\w+)\s*(?:\.|->)\s*)?([A-Za-z_]\w*)\s*\(")
OWNER = {None, "m", "main", "this", "game"}
SKIP = {"if", "for", "while", "switch", "return", "sizeof", "static_cast", "reinterpret_cast",
        "const_cast", "dynamic_cast", "decltype", "alignof", "noexcept", "catch", "defined"}


def folder_of(path):
    parts = path.split(os.sep)
    return parts[1] if len(parts) > 2 and parts[0] == "src" else None


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    os.chdir(root)
    out = subprocess.run(["ctags", "-R", "--languages=C++", "--kinds-C++=f", "--fields=+ne",
                          "-f", "-", "src"], capture_output=True, text=True, check=True).stdout
    defs = collections.defaultdict(set)   # name -> folders defining it
    bodies = []                           # (folder, file, first line, last line, name)
    for line in out.splitlines():
        cols = line.split("\t")
        name, path = cols[0], cols[1]
        if name.startswith("__anon"):
            continue
        f = folder_of(path)
        if f is None:
            continue
        fields = dict(c.split(":", 1) for c in cols[3:] if ":" in c)
        if "line" not in fields:
            continue
        first, last = int(fields["line"]), int(fields.get("end", fields["line"]))
        defs[name].add(f)
        bodies.append((f, path, first, last, name))
    texts = {}
    pairs = set()
    for f, path, first, last, name in bodies:
        if path not in texts:
            with open(path, encoding="utf-8", errors="replace") as fh:
                texts[path] = fh.read().split("\n")
        body = "\n".join(texts[path][first:last])  # the lines after the signature
        body = re.sub(r"//[^\n]*", "", body)
        called = {c for r, c in CALL.findall(body) if (r or None) in OWNER}
        for callee in called - SKIP:
            where = defs.get(callee)
            if not where or len(where) != 1:
                continue
            g = next(iter(where))
            if g != f:
                pairs.add((f, name, g, callee))
    up = [p for p in pairs if FLOORS.get(p[0], 0) < FLOORS.get(p[2], 0)]
    folder_pairs = collections.Counter((a, c) for a, _, c, _ in pairs)
    both = {tuple(sorted(k)) for k in folder_pairs if (k[1], k[0]) in folder_pairs}
    print(f"cross-folder calls: {len(pairs)}  going up: {len(up)}  "
          f"folder pairs calling both ways: {len(both)} of {len({tuple(sorted(k)) for k in folder_pairs})}")
    if "--list" in sys.argv:
        for a, fn, c, callee in sorted(up):
            print(f"  up  {a}/{fn} -> {c}/{callee}")
        for a, c in sorted(both):
            print(f"  both ways  {a} <-> {c}")


if __name__ == "__main__":
    main()
