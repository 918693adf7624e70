#!/usr/bin/env python3
"""Include rules of the source tree: which folder may include which, and who may include the libraries
of the platform's back ends (SDL, cairo, Asio, curl).

    scripts/check_includes.py [--root .] [--baseline scripts/include_baseline.txt] [--write-baseline]

Every #include of src/ and server/ is read (plain text, no build needed). A line that breaks a rule
fails with file:line, the include and the rule. While a tree is being put right, a baseline file can
list known breaches (file and include) that pass for now; an entry that no longer breaks a rule fails
("remove it from the baseline"), so such a list only shrinks. Without the file every breach fails.
"""
import argparse
import fnmatch
import os
import re
import sys

# What the files of a folder may include from src/, besides their own folder, build_config.h and the
# standard library. Folders not named here may include anything of src/.
LAYERS = [
    # (files, may include, why)
    ("src/proto/", {"proto"}, "the wire protocol stands on the standard library alone"),
    ("src/rules/", {"proto", "rules"}, "the shared rules know only the protocol"),
    ("src/platform/", {"platform", "proto", "rules"}, "the platform knows nothing of the game above it"),
    ("src/core/", {"core", "proto", "rules", "platform"}, "the world model calls nothing above itself"),
    ("server/", {"proto", "rules"}, "our server links only the code it shares with the client"),
]
# Folders whose angle includes must be the standard library's.
STANDARD_ONLY = ("src/proto/", "src/rules/")
C_HEADERS = {"assert.h", "float.h", "limits.h", "math.h", "stddef.h", "stdint.h", "stdio.h", "stdlib.h",
             "string.h"}

# The libraries only the back ends include, and the back ends.
BACK_END_LIBRARIES = [
    ("SDL", re.compile(r"^SDL2?/|^SDL[_.]")),
    ("cairo", re.compile(r"^cairo[/.-]")),
    ("Asio", re.compile(r"^asio[/.]")),
    ("curl", re.compile(r"^curl/")),
]
BACK_ENDS = [
    "src/platform/*_sdl.*",        # window, renderer, events, audio device
    "src/platform/*_cairo.*",      # vector drawing and text rasterising
    "src/platform/files.cpp",      # SDL's per-user folder
    "src/platform/services.cpp",   # SDL's clock and clipboard
    "src/platform/host.cpp",       # the desktop stand-ins of the host services, drawn with cairo
    "src/platform/text_fields.cpp",  # the text-field overlay, drawn with cairo
    "src/platform/http_curl.cpp",  # HTTP GET
    "src/platform/net_asio.cpp",   # TCP sockets
    "server/src/server.*",         # our server's sockets
    "server/src/registry.*",       # the registry's HTTP calls on the server's loop
    "server/src/worlds.*",         # the worlds' event loops
    "server/src/main.cpp",
    "server/tools/*",              # the load tool's clients
]
# Where the back-end rule holds: the client and the server themselves, not their tests and benchmarks.
BACK_END_RULE_FILES = ("src/", "server/src/", "server/tools/")

SCANNED = ("src/", "server/")
EXTENSIONS = (".h", ".hpp", ".cpp", ".cc", ".in")
EVERYONE = {"build_config.h"}  # generated from the build settings
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def sources(root):
    for top in SCANNED:
        for dirpath, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for f in sorted(files):
                if f.endswith(EXTENSIONS):
                    yield os.path.relpath(os.path.join(dirpath, f), root)


def target_folder(root, rel, name):
    """The folder of src/ a quoted include lands in ('server' for our server's own files), or None."""
    here = os.path.dirname(rel)
    search = [here, "src"] + (["server/src"] if rel.startswith("server/") else [])
    for base in search:
        path = os.path.normpath(os.path.join(base, name))
        if os.path.exists(os.path.join(root, path)) or os.path.exists(os.path.join(root, path + ".in")):
            if path.startswith("server/"):
                return "server"
            parts = path.split("/")
            return parts[1] if parts[0] == "src" and len(parts) > 2 else path
    # Generated headers: named by the folder they are generated for.
    first = name.split("/")[0]
    return first if "/" in name else None


def check_file(root, rel):
    problems = []
    layer = next(((p, allowed, why) for p, allowed, why in LAYERS if rel.startswith(p)), None)
    back_end = any(fnmatch.fnmatch(rel, pat) for pat in BACK_ENDS)
    with open(os.path.join(root, rel), encoding="latin-1") as f:
        lines = f.read().split("\n")
    for n, line in enumerate(lines, 1):
        m = INCLUDE.match(line)
        if not m:
            continue
        quote, name = m.group(1), m.group(2).strip()
        spelled = f"#include {quote}{name}{'>' if quote == '<' else quote}"
        library = next((lib for lib, pat in BACK_END_LIBRARIES if pat.search(name)), None)
        if library:
            if rel.startswith(BACK_END_RULE_FILES) and not back_end:
                problems.append((n, name, spelled, f"only the platform's back ends include {library} "
                                 f"(back ends: the BACK_ENDS table of scripts/check_includes.py)"))
            continue
        if quote == "<":
            if rel.startswith(STANDARD_ONLY) and ("/" in name or ("." in name and name not in C_HEADERS)):
                problems.append((n, name, spelled, f"{layer[0]} includes only the standard library "
                                 f"from outside src/ ({layer[2]})"))
            continue
        if name in EVERYONE or layer is None:
            continue
        folder = target_folder(root, rel, name)
        own = "server" if rel.startswith("server/") else rel.split("/")[1]
        if folder is None:
            problems.append((n, name, spelled, "cannot find what it names"))
        elif folder != own and folder not in layer[1]:
            allowed = ", ".join(["its own files"] + [f"src/{f}/" for f in sorted(layer[1] - {own})])
            problems.append((n, name, spelled, f"{layer[0]} may include only {allowed} and the standard "
                             f"library ({layer[2]})"))
    return problems


def read_baseline(path):
    allowed = set()
    if os.path.exists(path):
        with open(path) as f:
            for n, line in enumerate(f, 1):
                line = line.split("#", 1)[0].strip()
                if not line:
                    continue
                parts = line.split()
                if len(parts) != 2:
                    sys.exit(f"{path}:{n}: expected 'FILE INCLUDED-NAME'")
                allowed.add((parts[0], parts[1]))
    return allowed


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--root", default=os.path.dirname(here))
    ap.add_argument("--baseline", default=None, help="default ROOT/scripts/include_baseline.txt")
    ap.add_argument("--write-baseline", action="store_true", help="write today's breaches as the baseline")
    a = ap.parse_args()
    root = os.path.realpath(a.root)
    baseline = a.baseline or os.path.join(root, "scripts", "include_baseline.txt")

    found = []
    nfiles = 0
    for rel in sources(root):
        nfiles += 1
        found += [(rel,) + p for p in check_file(root, rel)]
    if a.write_baseline:
        with open(baseline, "w") as f:
            f.write("# Includes that break a rule of scripts/check_includes.py today. This list only shrinks.\n")
            for key in sorted({(r, name) for r, _, name, _, _ in found}):
                f.write(f"{key[0]} {key[1]}\n")
        print(f"check_includes: wrote {baseline}")
        return 0
    allowed = read_baseline(baseline)
    failures = []
    seen = set()
    for rel, n, name, spelled, rule in found:
        seen.add((rel, name))
        if (rel, name) not in allowed:
            failures.append(f"{rel}:{n}: {spelled}: {rule}")
    for key in sorted(allowed - seen):
        failures.append(f"{key[0]}: {key[1]} no longer breaks a rule: remove it from the baseline")
    for f in failures:
        print("check_includes: " + f)
    print(f"check_includes: {nfiles} files, {len(found)} includes break a rule ({len(allowed)} in the "
          f"baseline), {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
