#!/usr/bin/env python3
"""The gates themselves: on a tiny tree with a function of complexity 30 and includes that break the
rules, each script fails with the right message, and passes once its baseline lists exactly those."""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "..", "..", "scripts")

# Cognitive complexity 30 by clang-tidy 14's count (the comments give each increment).
TANGLE = """\
#include "render/draw.h"

namespace game {
struct Board {
  int tangle(int a, int b) {
    int s = 0;
    for (int i = 0; i < a; ++i) {    // +1
      for (int j = 0; j < b; ++j) {  // +2
        if (i == j) {                // +3
          if (a > b) s += 1;         // +4
          else s -= 1;               // +1
        } else if (i < j) {          // +1
          while (s > 100) s /= 2;    // +4
        }
      }
    }
    if (a && b && s) s = 0;          // +1 +1
    if (a || b) s = 1;               // +1 +1
    if (a > 3) { if (b > 3) { if (s > 3) { if (s > 4) s = 5; } } }  // +1 +2 +3 +4
    return s;
  }
};
int calm(int a) { return a > 0 ? a : -a; }
}  // namespace game
"""
FILES = {
    "src/core/world.cpp": TANGLE,
    "src/render/draw.h": "#pragma once\n",
    "src/render/paint.cpp": '#include "render/draw.h"\n#include <cairo.h>\n',
    "src/proto/wire.h": '#pragma once\n#include <cstdint>\n#include "proto/bytes.h"\n#include "core/world.h"\n',
    "src/proto/bytes.h": "#pragma once\n",
    "src/core/world.h": '#pragma once\n#include "platform/net.h"\n',
    "src/platform/net.h": "#pragma once\n",
    "src/platform/net_asio.cpp": '#include "platform/net.h"\n#include <asio.hpp>\n',
    "server/src/world.cpp": '#include "proto/wire.h"\n#include "render/draw.h"\n',
}

COMPLEXITY_CASES = [
    # (baseline lines, passes, words the output must hold)
    ([], False, ["src/core/world.cpp: game::Board::tangle has a cognitive complexity of 30, above 25",
                 "not in the baseline"]),
    (["src/core/world.cpp game::Board::tangle 30"], True, ["1 functions above 25 (1 in the baseline), 0 failures"]),
    (["src/core/world.cpp game::Board::tangle 28"], False, ["above its baseline figure 28"]),
    (["src/core/world.cpp game::Board::tangle 30", "src/core/world.cpp game::calm 26"], False,
     ["game::calm is now at or under 25 (or gone): remove it from the baseline"]),
]
INCLUDE_BREACHES = [
    ('src/core/world.cpp:1: #include "render/draw.h": src/core/ may include only its own files', "render/draw.h"),
    ("src/render/paint.cpp:2: #include <cairo.h>: only the platform's back ends include cairo", "cairo.h"),
    ('src/proto/wire.h:4: #include "core/world.h": src/proto/ may include only its own files', "core/world.h"),
    ('server/src/world.cpp:2: #include "render/draw.h": server/ may include only its own files, src/proto/, '
     "src/rules/", "render/draw.h"),
]
INCLUDE_BASELINE = ["src/core/world.cpp render/draw.h", "src/render/paint.cpp cairo.h",
                    "src/proto/wire.h core/world.h", "server/src/world.cpp render/draw.h"]
INCLUDE_CASES = [
    ([], False, [b for b, _ in INCLUDE_BREACHES] + ["4 includes break a rule (0 in the baseline), 4 failures"]),
    (INCLUDE_BASELINE, True, ["0 failures"]),
    (INCLUDE_BASELINE + ["src/core/world.h render/draw.h"], False,
     ["src/core/world.h: render/draw.h no longer breaks a rule: remove it from the baseline"]),
]


def make_tree(root):
    for rel, text in FILES.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
    build = os.path.join(root, "build")
    os.makedirs(build)
    with open(os.path.join(build, "compile_commands.json"), "w") as f:
        json.dump([{"directory": build, "file": os.path.join(root, "src/core/world.cpp"),
                    "command": f"c++ -std=c++20 -I{root}/src -c {root}/src/core/world.cpp"}], f)
    return build


def run_case(cmd, root, baseline, passes, words):
    path = os.path.join(root, "baseline.txt")
    with open(path, "w") as f:
        f.write("".join(l + "\n" for l in baseline))
    p = subprocess.run(cmd + ["--root", root, "--baseline", path], capture_output=True, text=True)
    out = p.stdout + p.stderr
    bad = []
    if (p.returncode == 0) != passes:
        bad.append(f"expected it to {'pass' if passes else 'fail'}, exit code {p.returncode}")
    bad += [f"missing: {w}" for w in words if w not in out]
    if bad:
        print(f"FAIL {os.path.basename(cmd[1])} with baseline {baseline}:\n  " + "\n  ".join(bad) + "\n" + out)
    return not bad


def main():
    tidy = sys.argv[sys.argv.index("--clang-tidy") + 1] if "--clang-tidy" in sys.argv else None
    ok = True
    with tempfile.TemporaryDirectory() as root:
        root = os.path.realpath(root)
        build = make_tree(root)
        complexity = [sys.executable, os.path.join(SCRIPTS, "check_complexity.py"), "--build", build, "-j", "2"]
        if tidy:
            complexity += ["--clang-tidy", tidy]
        includes = [sys.executable, os.path.join(SCRIPTS, "check_includes.py")]
        for baseline, passes, words in COMPLEXITY_CASES:
            ok &= run_case(complexity, root, baseline, passes, words)
        for baseline, passes, words in INCLUDE_CASES:
            ok &= run_case(includes, root, baseline, passes, words)
    print("gates self-test: " + ("ok" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
