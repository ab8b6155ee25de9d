#!/usr/bin/env python3
"""Finds files that compile only because of the precompiled headers.

The Check build forces a list of standard headers (and the test framework) into every file of
code, so a file that uses memcmp without <cstring> still compiles there and breaks
every build without the list. Compiling each file alone without the list costs minutes; this
check reads the files instead, in seconds:

- a name of one of the forced headers (memcmp, std::vector, std::optional...) used in a file
  must be declared by what the file includes: the header itself, a header of the project that
  includes it (followed through the tree), or a system header that pulls it in (asked of the
  compiler once per system header);
- the test framework comes before X11's headers, whose macros ("None", "Bool") break it.

Usage: tools/check_includes.py [folder ...]   (default: every folder of code). Exit status 1 on a finding.
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The names whose header the forced list hides, and that header. Only names that no other
# common header declares as well: a miss here is a missing include, not a matter of taste.
SYMBOLS = {
    "cstring": r"\b(?:std::)?(?:memcmp|memcpy|memmove|memset|memchr|strlen|strcmp|strncmp|"
               r"strchr|strrchr|strstr|strcpy|strncpy|strerror|strtok)\s*\(",
    "cmath": r"\bstd::(?:sqrt|fabs|isnan|isfinite|isinf|pow|floor|ceil|hypot|atan2|exp|log|"
             r"sin|cos|tan|acos|asin|atan|lround|round|nextafter|fmod|cbrt)\s*\(",
    "vector": r"\bstd::vector\b",
    "string": r"\bstd::(?:string|to_string|stoi|stol|stod|getline)\b(?!_view)",
    "string_view": r"\bstd::string_view\b",
    "map": r"\bstd::(?:multi)?map\b",
    "set": r"\bstd::(?:multi)?set\b",
    "unordered_map": r"\bstd::unordered_map\b",
    "optional": r"\bstd::(?:optional|nullopt)\b",
    "memory": r"\bstd::(?:unique_ptr|shared_ptr|make_unique|make_shared|weak_ptr)\b",
    "mutex": r"\bstd::(?:mutex|lock_guard|unique_lock|scoped_lock)\b",
    "thread": r"\bstd::(?:thread|this_thread)\b",
    "functional": r"\bstd::function\b",
    "limits": r"\bstd::numeric_limits\b",
    "chrono": r"\bstd::chrono\b",
    "filesystem": r"\bstd::filesystem\b",
    "fstream": r"\bstd::[io]?fstream\b",
    "sstream": r"\bstd::(?:[io]?stringstream)\b",
    "algorithm": r"\bstd::(?:sort|stable_sort|fill|fill_n|find|find_if|count|count_if|"
                 r"reverse|any_of|all_of|none_of|min_element|max_element|equal|"
                 r"lower_bound|upper_bound|unique|transform|remove_if|clamp|iota)\s*\(",
    "cstdio": r"\b(?:std::)?(?:fopen|fclose|fprintf|snprintf|fread|fwrite|fputs|fgets|"
              r"tmpfile|fflush|fseek|ftell)\s*\(",
    "cstdlib": r"\b(?:std::)?(?:getenv|setenv|unsetenv|strtod|strtol|strtoul|atoi|atof|"
               r"mkstemp|mkdtemp|malloc)\s*\(",
    "cstdint": r"\b(?:std::)?u?int(?:8|16|32|64)_t\b",
}
# Where a name may come from a C header as well.
ALSO = {
    "cstring": {"string.h"},
    "cmath": {"math.h"},
    "cstdio": {"stdio.h"},
    "cstdlib": {"stdlib.h"},
    "cstdint": {"stdint.h", "inttypes.h", "cinttypes"},
}
# A member of the same name (obj.find(), p->fill()) is not the standard function.
SYMBOL_RE = {h: re.compile(r"(?<![.>])" + p) for h, p in SYMBOLS.items()}
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
COMMENT_RE = re.compile(r"//[^\n]*|/\*.*?\*/|\"(?:\\.|[^\"\\\n])*\"", re.S)

_system_closure = {}
_project_closure = {}


def system_closure(header):
    """The standard headers (by bare name) that including <header> declares, asked of the
    compiler; None when the compiler cannot find it (then it is taken to declare everything)."""
    if header in _system_closure:
        return _system_closure[header]
    try:
        out = subprocess.run(
            ["c++", "-std=c++20", "-x", "c++", "-E", "-H", "-o", os.devnull, "-"],
            input=f"#include <{header}>\n", capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        out = None
    if out is None or out.returncode != 0:
        _system_closure[header] = None
        return None
    names = {header}
    for line in out.stderr.splitlines():
        m = re.match(r"^\.+ (\S+)$", line)
        if m:
            path = m.group(1)
            names.add(os.path.basename(path))
            names.add(path.split("/include/")[-1])
    _system_closure[header] = names
    return names


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def includes(path):
    return [(kind == "<", name) for kind, name in INCLUDE_RE.findall(read(path))]


def resolve(name, including):
    for base in (ROOT, os.path.dirname(including)):
        p = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(p):
            return p
    return None


def project_closure(path, seen=None):
    """The system headers a project file includes, itself and through its project headers."""
    if path in _project_closure:
        return _project_closure[path]
    seen = seen if seen is not None else set()
    seen.add(path)
    result = set()
    for system, name in includes(path):
        if system:
            result.add(name)
        else:
            p = resolve(name, path)
            if p and p not in seen:
                result |= project_closure(p, seen)
    _project_closure[path] = result
    return result


def declared(header, system_headers, qualified):
    # std::memcmp needs <cstring>; a plain memcmp is declared by <string.h> as well.
    wanted = {header} | (set() if qualified else ALSO.get(header, set()))
    if system_headers & wanted:
        return True
    for s in system_headers:
        c = system_closure(s)
        if c is None or c & wanted:
            return True
    return False


def check(path):
    findings = []
    text = read(path)
    order = [name for system, name in includes(path) if system]
    gtest = next((i for i, n in enumerate(order) if n.startswith(("gtest/", "gmock/"))), None)
    x11 = next((i for i, n in enumerate(order) if n.startswith("X11/")), None)
    if gtest is not None and x11 is not None and x11 < gtest:
        findings.append("includes X11 before the test framework, whose templates its macros break")
    code = COMMENT_RE.sub("", text)
    headers = project_closure(path)
    for header, regex in SYMBOL_RE.items():
        uses = list(regex.finditer(code))
        if not uses:
            continue
        qualified = [m for m in uses if m.group(0).startswith("std::")]
        if not declared(header, headers, bool(qualified)):
            m = (qualified or uses)[0]
            findings.append(f"uses {m.group(0).strip().rstrip('(').strip()} without <{header}>")
    return findings


def main(argv):
    folders = argv[1:] or ["tests", "bench", "src", "platform", "tools", "examples"]
    bad = 0
    for folder in folders:
        for dirpath, _, files in os.walk(os.path.join(ROOT, folder)):
            for f in sorted(files):
                if not f.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(dirpath, f)
                for finding in check(path):
                    print(f"{os.path.relpath(path, ROOT)}: {finding}")
                    bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
