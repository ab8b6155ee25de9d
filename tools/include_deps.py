#!/usr/bin/env python3
"""Prints, for each library, the libraries its files include: PUBLIC where a header includes
them, PRIVATE where only .cpp files do. The DEPS and PRIVATE_DEPS of each kt_library call are
kept equal to what this prints.

The libraries and their folders are read from the kt_library calls of platform/CMakeLists.txt
and src/CMakeLists.txt (a library may hold several folders, after ALSO); an include of a file
is a use of the library whose folder holds it. Files generated into a build tree count for the
library they are generated for (<build>/gen/<library>/...), and the generated parameter classes
(src/params) are the library kt_params. Usage: tools/include_deps.py [source root [build]]"""

import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*"((?:platform|src)/[^"]+)"', re.M)
CALL = re.compile(r'kt_library\(\s*(\w+)\s+([^)]*)\)', re.S)
SET = re.compile(r'set\(\s*(\w+)\s+(\$\{[^}]+\}[^\s)]*)\s*\)')


def libraries(root):
    """Library name -> its folders, relative to the source root, in the order of the calls."""
    libs = {}
    for top in ("platform", "src"):
        lists = root / top / "CMakeLists.txt"
        text = lists.read_text()
        var = {"CMAKE_CURRENT_SOURCE_DIR": top}
        for m in SET.finditer(text):
            var[m.group(1)] = m.group(2)

        def expand(word):
            for _ in range(4):
                word = re.sub(r"\$\{(\w+)\}", lambda v: var.get(v.group(1), v.group(0)), word)
            return word

        for m in CALL.finditer(text):
            words = m.group(2).split()
            dirs = [expand(words[0])]
            if len(words) > 1 and words[1] == "ALSO":
                for w in words[2:]:
                    if w in ("DEPS", "PRIVATE_DEPS"):
                        break
                    dirs.append(expand(w))
            libs[m.group(1)] = dirs
    libs.setdefault("kt_params", ["src/params"])
    return libs


def owner(path, libs):
    best, depth = None, -1
    for lib, dirs in libs.items():
        for d in dirs:
            if path.startswith(d + "/") and d.count("/") > depth:
                best, depth = lib, d.count("/")
    return best


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    build = Path(sys.argv[2]) if len(sys.argv) > 2 else None
    libs = libraries(root)
    for lib, dirs in libs.items():
        files = [f for d in dirs if (root / d).is_dir() for f in (root / d).iterdir()]
        if build and (build / "gen" / lib).is_dir():
            files += [f for f in (build / "gen" / lib).rglob("*") if f.is_file()]
        public, private = set(), set()
        for f in sorted(files):
            if f.suffix not in (".h", ".cpp", ".inc"):
                continue
            used = {owner(m.group(1), libs) for m in INCLUDE.finditer(f.read_text(errors="replace"))}
            used.discard(lib)
            used.discard(None)
            (private if f.suffix == ".cpp" else public).update(used)
        private -= public
        print(f"{lib:14} DEPS {' '.join(sorted(public)) or '-'}"
              f"  PRIVATE_DEPS {' '.join(sorted(private)) or '-'}")


if __name__ == "__main__":
    main()
