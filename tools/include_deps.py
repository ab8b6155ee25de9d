#!/usr/bin/env python3
"""Prints, for each library folder, the libraries its files include: PUBLIC where a header
includes them, PRIVATE where only .cpp files do. The DEPS and PRIVATE_DEPS of each kt_library
call are kept equal to what this prints.

A folder platform/X or src/X is the library kt_X; an include of "platform/X/..." or "src/X/..."
is a use of that library. Files generated into a build tree count for the library they are
generated for (<build>/gen/<library>/...). Usage: tools/include_deps.py [source root [build]]"""

import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*"((?:platform|src)/([A-Za-z0-9_]+)/[^"]+)"', re.M)


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    build = Path(sys.argv[2]) if len(sys.argv) > 2 else None
    for top in ("platform", "src"):
        for folder in sorted(p for p in (root / top).iterdir() if p.is_dir()):
            lib = f"kt_{folder.name}"
            files = list(folder.iterdir())
            if build and (build / "gen" / lib).is_dir():
                files += [f for f in (build / "gen" / lib).rglob("*") if f.is_file()]
            public, private = set(), set()
            for f in sorted(files):
                if f.suffix not in (".h", ".cpp", ".inc"):
                    continue
                used = {f"kt_{m.group(2)}" for m in INCLUDE.finditer(f.read_text(errors="replace"))}
                used.discard(lib)
                (private if f.suffix == ".cpp" else public).update(used)
            private -= public
            print(f"{lib:14} DEPS {' '.join(sorted(public)) or '-'}"
                  f"  PRIVATE_DEPS {' '.join(sorted(private)) or '-'}")


if __name__ == "__main__":
    main()
