#!/usr/bin/env python3
"""Cognitive-complexity ceiling for our own C++ sources.

Runs clang-tidy's readability-function-cognitive-complexity over every source of src/, server/src,
server/tools and tools/ that the build's compile_commands.json names (and the headers of src/ and
server/ they include), in parallel. A function above the ceiling passes only if the baseline lists it
(file, qualified name, figure) at its figure or higher; a baseline entry that is now at or under the
ceiling, or gone, fails too, so the list only shrinks.

    scripts/check_complexity.py [--build build] [--root .] [--baseline scripts/complexity_baseline.txt]
                                [--write-baseline] [-j N]

Functions are named by file and qualified name, never by line, so moving one inside its file changes
nothing. Overloads of one name share an entry (the highest figure counts).
"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys

CEILING = 25
CHECK = "readability-function-cognitive-complexity"
SOURCE_DIRS = ("src/", "server/src/", "server/tools/", "tools/")
HEADER_DIRS = ("src", "server")
WARNING = re.compile(r"^(?P<file>[^:\n]+):(?P<line>\d+):(?P<col>\d+): warning: "
                     r"(?:function '(?P<name>[^']*)'|(?P<lambda>lambda)) has cognitive complexity of "
                     r"(?P<figure>\d+) \(threshold \d+\) \[" + CHECK + r"\]")
IDENT_TAIL = re.compile(r"((?:[A-Za-z_]\w*\s*(?:<[^<>;{}]*>)?\s*::\s*)*)$")
FUNC_HEAD = re.compile(r"((?:[A-Za-z_~]\w*\s*::\s*)*(?:operator\s*(?:\(\)|[^\s(]+)|~?[A-Za-z_]\w*))\s*\(")


def blank_literals(text):
    """Comments, strings and character literals turned to spaces (newlines kept), so braces balance."""
    out = list(text)
    i, n = 0, len(text)

    def blank(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            blank(i, j)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank(i, j)
            i = j
        elif c == "#" and (i == 0 or text[text.rfind("\n", 0, i) + 1:i].strip() == ""):
            # A preprocessor line (with its continuations) holds no scope.
            j = i
            while True:
                j = text.find("\n", j)
                if j < 0:
                    j = n
                    break
                if text[j - 1] != "\\":
                    break
                j += 1
            blank(i, j)
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            blank(i + 1, j - 1)
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():
                i += 1  # a digit separator
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            blank(i + 1, min(j, n))
            i = j + 1
        else:
            i += 1
    return "".join(out)


class Scopes:
    """The named scopes (namespaces, classes, functions) around each position of one source file."""

    def __init__(self, path):
        with open(path, encoding="latin-1") as f:
            self.raw = f.read()
        self.text = blank_literals(self.raw)
        self.line_starts = [0]
        for m in re.finditer("\n", self.raw):
            self.line_starts.append(m.end())
        # (open, close, kind, name) for every brace pair
        self.pairs = []
        stack = []
        last = 0
        for m in re.finditer(r"[{};]", self.text):
            ch, at = m.group(), m.start()
            if ch == "{":
                kind, name = self._label(self.text[last:at], stack)
                stack.append((at, kind, name))
            elif ch == "}" and stack:
                o, kind, name = stack.pop()
                self.pairs.append((o, at, kind, name))
            last = at + 1

    def _label(self, head, stack):
        head = " ".join(head.split())
        outer = stack[-1][1] if stack else "namespace"
        if re.search(r"\bextern\s*\"\s*\"\s*$", head):
            return "block", ""
        m = re.search(r"\bnamespace\s*([\w:]*)\s*$", head)
        if m:
            return "namespace", m.group(1)
        if re.search(r"\benum\b", head):
            return "block", ""
        m = re.search(r"\b(?:struct|class|union)\s+(?:\[\[[^\]]*\]\]\s*)?(?:alignas\s*\([^)]*\)\s*)?([A-Za-z_]\w*)", head)
        if m and "(" not in head[:m.start()] and "=" not in head[:m.start()]:
            return "class", m.group(1)
        if outer in ("namespace", "class") and "(" in head:
            m = FUNC_HEAD.search(head)
            if m:
                return "function", re.sub(r"\s+", "", m.group(1))
        return "block", ""

    def offset(self, line, col):
        return self.line_starts[line - 1] + col - 1

    def around(self, at):
        return sorted((p for p in self.pairs if p[0] < at < p[1]), key=lambda p: p[0])

    def qualified(self, line, col, name):
        at = self.offset(line, col)
        outer = [p for p in self.around(at) if p[2] in ("namespace", "class") and p[3]]
        prefix = [p[3] for p in outer]
        m = IDENT_TAIL.search(self.text[self.line_starts[line - 1]:at])
        if m and m.group(1):
            spelled = re.sub(r"<[^<>]*>", "", m.group(1))
            prefix += [s for s in re.sub(r"\s+", "", spelled).split("::") if s]
        return "::".join(prefix + [name])

    def lambda_owner(self, line, col):
        at = self.offset(line, col)
        names = []
        for p in self.around(at):
            if p[2] in ("namespace", "class", "function") and p[3]:
                names.append(p[3])
        return "::".join(names + ["(lambda)"])


def find_clang_tidy(given):
    for c in ([given] if given else []) + ["clang-tidy-14", "clang-tidy"]:
        path = shutil.which(c) if c else None
        if path:
            return path
    sys.exit("check_complexity: clang-tidy not found: apt-get install clang-tidy (or pass --clang-tidy)")


def our_sources(root, build):
    db = os.path.join(build, "compile_commands.json")
    if not os.path.exists(db):
        sys.exit(f"check_complexity: {db} is missing: configure the build first")
    with open(db) as f:
        entries = json.load(f)
    files = set()
    for e in entries:
        path = os.path.normpath(os.path.join(e.get("directory", ""), e["file"]))
        rel = os.path.relpath(path, root)
        if rel.startswith(SOURCE_DIRS):
            files.add(path)
    return sorted(files)


def tidy(clang_tidy, build, root, path):
    config = "{CheckOptions: [{key: %s.Threshold, value: %d}]}" % (CHECK, CEILING)
    headers = "^" + re.escape(root) + "/(" + "|".join(HEADER_DIRS) + ")/"
    p = subprocess.run([clang_tidy, "-p", build, "--quiet", "--checks=-*," + CHECK, "--config=" + config,
                        "--header-filter=" + headers, "--system-headers=0", path],
                       capture_output=True, text=True, errors="replace")
    errors = [l for l in (p.stdout + p.stderr).splitlines() if ": error: " in l]
    return path, p.stdout, errors


def measure(root, build, clang_tidy, jobs):
    found = {}  # (file, qualified name) -> figure
    failures = []
    files = our_sources(root, build)
    scopes = {}
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for path, out, errors in pool.map(lambda f: tidy(clang_tidy, build, root, f), files):
            for e in errors:
                failures.append(f"{os.path.relpath(path, root)}: clang-tidy could not read it: {e}")
            for line in out.splitlines():
                m = WARNING.match(line)
                if not m:
                    continue
                file = os.path.normpath(os.path.join(build, m.group("file")))
                if file not in scopes:
                    scopes[file] = Scopes(file)
                ln, col = int(m.group("line")), int(m.group("col"))
                if m.group("lambda"):
                    name = scopes[file].lambda_owner(ln, col)
                else:
                    name = scopes[file].qualified(ln, col, m.group("name").replace(" ", ""))
                key = (os.path.relpath(file, root), name)
                found[key] = max(found.get(key, 0), int(m.group("figure")))
    return found, failures, len(files)


def read_baseline(path):
    allowed = {}
    if not os.path.exists(path):
        return allowed
    with open(path) as f:
        for n, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            if len(parts) != 3 or not parts[2].isdigit():
                sys.exit(f"{path}:{n}: expected 'FILE FUNCTION FIGURE'")
            allowed[(parts[0], parts[1])] = int(parts[2])
    return allowed


def write_baseline(path, found):
    with open(path, "w") as f:
        f.write("# Functions allowed above a cognitive complexity of %d (scripts/check_complexity.py).\n" % CEILING)
        f.write("# This list only shrinks: split a function and remove its line; add none.\n")
        for (file, name), figure in sorted(found.items(), key=lambda kv: (-kv[1], kv[0])):
            f.write(f"{file} {name} {figure}\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--root", default=os.path.dirname(here))
    ap.add_argument("--build", default=None, help="build folder with compile_commands.json (default ROOT/build)")
    ap.add_argument("--baseline", default=None, help="default ROOT/scripts/complexity_baseline.txt")
    ap.add_argument("--clang-tidy", default=None)
    ap.add_argument("--write-baseline", action="store_true", help="write today's list as the baseline")
    ap.add_argument("-j", type=int, default=os.cpu_count() or 2)
    a = ap.parse_args()
    root = os.path.realpath(a.root)
    build = os.path.realpath(a.build or os.path.join(root, "build"))
    baseline = a.baseline or os.path.join(root, "scripts", "complexity_baseline.txt")

    found, failures, nfiles = measure(root, build, find_clang_tidy(a.clang_tidy), max(1, a.j))
    if a.write_baseline:
        write_baseline(baseline, found)
        print(f"check_complexity: wrote {len(found)} entries to {baseline}")
        return 0
    allowed = read_baseline(baseline)
    for key, figure in sorted(found.items()):
        file, name = key
        if key not in allowed:
            failures.append(f"{file}: {name} has a cognitive complexity of {figure}, above {CEILING}: "
                            f"split it (it is not in the baseline)")
        elif figure > allowed[key]:
            failures.append(f"{file}: {name} has a cognitive complexity of {figure}, above its baseline "
                            f"figure {allowed[key]}: split it")
    for key, figure in sorted(allowed.items()):
        if key not in found:
            moved = [k[0] for k in found if k[1] == key[1] and k not in allowed]
            hint = f" (or, if its file moved to {moved[0]}, give it the new path)" if moved else ""
            failures.append(f"{key[0]}: {key[1]} is now at or under {CEILING} (or gone): "
                            f"remove it from the baseline{hint}")
    for key in sorted(k for k in found if k in allowed and found[k] < allowed[k]):
        print(f"check_complexity: {key[0]}: {key[1]} is down to {found[key]} from {allowed[key]}: "
              f"lower its baseline figure")
    for f in failures:
        print("check_complexity: " + f)
    print(f"check_complexity: {nfiles} files, {len(found)} functions above {CEILING} "
          f"({len(allowed)} in the baseline), {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
