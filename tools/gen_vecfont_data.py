#!/usr/bin/env python3
"""Writes the stroke fonts' glyph strings and font tables (src/gd/convert/gd_vecfont_data.cpp) from the
Hershey fonts of Debian's hershey-fonts-data.

Usage: gen_vecfont_data.py [--fonts FOLDER] [OUTPUT]

FOLDER defaults to /usr/share/hershey-fonts; without OUTPUT the file goes to standard output.

Numbering. The glyph table holds every glyph the ten faces use, in ascending order of its
Hershey number, from glyph 1 on (glyph 0 is empty: it draws nothing and does not advance). A
face's table gives, for each character code 32 to 127, the glyph's place in that order; code
127 always gives glyph 0, since the .jhf files put an odd glyph of their own there.

Most faces come from a .jhf file that carries the Hershey numbers. The package's files of the
Roman complex, italic complex and italic triplex faces carry none (every glyph is numbered
12345), so those faces are put together here: their letters from those files, numbered as the
Hershey sets number letters (capitals base + 1 to base + 26, small letters base + 101 to
base + 126), and their other characters from the numbered face that shares them. The italic
triplex face has punctuation and digits of its own: they follow the numbering of the Roman
triplex face, shifted as the script complex face's are from the Roman duplex face's (by 50), and
their shapes come from the italic triplex file.
"""

import argparse
import os
import sys

DEFAULT_FOLDER = "/usr/share/hershey-fonts"
CODES = 96  # character codes 32 to 127
DEL = 127 - 32
GLYPHS = 700


class FontError(Exception):
    pass


def read_jhf(folder, name):
    """[(Hershey number, glyph string)] in the file's order, one entry per character code."""
    path = os.path.join(folder, name)
    try:
        with open(path, encoding="latin-1") as f:
            lines = [l.rstrip("\r\n") for l in f]
    except OSError as e:
        raise FontError(f"cannot read {path}: {e.strerror}")
    glyphs = []
    pending = None
    for number, line in enumerate(lines, 1):
        if pending is None:
            if not line.strip():
                continue
            try:
                glyph = int(line[0:5])
                count = int(line[5:8])
            except ValueError:
                raise FontError(f"{path}:{number}: no glyph number and vertex count")
            pending = [glyph, count, line[8:], number]
        else:
            pending[2] += line  # a long glyph continued on the next line
        if len(pending[2]) >= 2 * pending[1]:
            glyph, count, data, first = pending
            if len(data) != 2 * count:
                raise FontError(f"{path}:{first}: {len(data)} characters for {count} points")
            glyphs.append((glyph, data))
            pending = None
    if pending is not None:
        raise FontError(f"{path}:{pending[3]}: glyph cut short at the end of the file")
    if len(glyphs) != CODES:
        raise FontError(f"{path}: {len(glyphs)} glyphs, not one per character code 32 to 127")
    return glyphs


def is_letter(code):
    c = chr(code + 32)
    return "A" <= c <= "Z" or "a" <= c <= "z"


def letter_number(code, base):
    c = chr(code + 32)
    return base + 1 + ord(c) - ord("A") if c <= "Z" else base + 101 + ord(c) - ord("a")


# The faces in font-number order: (name, numbered .jhf file, or a recipe for a face put together
# from an unnumbered file of letters).
FACES = [
    ("Roman simplex", "rowmans.jhf", None),
    ("Roman duplex", "rowmand.jhf", None),
    ("Roman triplex", "rowmant.jhf", None),
    ("Roman complex", None, {"letters": "timesr.jhf", "base": 2000, "others": "greekc.jhf"}),
    ("Script simplex", "scripts.jhf", None),
    ("Script complex", "scriptc.jhf", None),
    ("Italic triplex", None, {"letters": "timesib.jhf", "base": 3050, "others": "rowmant.jhf",
                              "own": (3199, 3229, 50)}),
    ("Italic complex", None, {"letters": "timesi.jhf", "base": 2050, "others": "scriptc.jhf"}),
    ("Greek simplex", "greeks.jhf", None),
    ("Greek complex", "greekc.jhf", None),
]


def build(folder):
    """(glyph strings by Hershey number, [(face name, [Hershey number or 0 per code])])."""
    files = {}

    def jhf(name):
        if name not in files:
            files[name] = read_jhf(folder, name)
        return files[name]

    shapes = {}

    def add(number, data, where):
        if number == 12345:
            raise FontError(f"{where}: a glyph without its Hershey number")
        if shapes.setdefault(number, data) != data:
            raise FontError(f"{where}: Hershey glyph {number} differs from the same glyph elsewhere")

    faces = []
    for name, numbered, recipe in FACES:
        table = []
        for code in range(CODES):
            if code == DEL:
                table.append(0)
                continue
            if numbered:
                number, data = jhf(numbered)[code]
                add(number, data, numbered)
            elif is_letter(code):
                number = letter_number(code, recipe["base"])
                add(number, jhf(recipe["letters"])[code][1], recipe["letters"])
            else:
                number, data = jhf(recipe["others"])[code]
                own = recipe.get("own")
                if own and own[0] <= number < own[1]:
                    number += own[2]
                    data = jhf(recipe["letters"])[code][1]
                    add(number, data, recipe["letters"])
                else:
                    add(number, data, recipe["others"])
            table.append(number)
        faces.append((name, table))
    if len(shapes) != GLYPHS:
        raise FontError(f"the faces use {len(shapes)} glyphs, the table holds {GLYPHS}")
    return shapes, faces


def escaped(ch):
    return "\\" + ch if ch in "\\\"?" else ch


def c_strings(text, indent, width):
    """The string as adjacent literals, each on a line of at most width characters."""
    room = width - indent - 3  # the quotes and a comma
    pieces = [""]
    for ch in text:
        e = escaped(ch)
        if len(pieces[-1]) + len(e) > room:
            pieces.append("")
        pieces[-1] += e
    return ['"' + p + '"' for p in pieces]


def render(shapes, faces):
    order = sorted(shapes)
    place = {number: i + 1 for i, number in enumerate(order)}
    out = []
    w = out.append
    w("// Written by tools/gen_vecfont_data.py from the Hershey fonts of hershey-fonts-data;")
    w("// change the generator, not this file.")
    w("//")
    w("// A glyph string: two characters for the left and right bounds (code - 'R'), then one")
    w("// pair per point, x = code - 'R' and y = 'R' - code; \" R\" lifts the pen.")
    w('#include "src/gd/convert/gd_text.h"')
    w("")
    w("// clang-format off")
    w("// Glyph n with its Hershey number; glyph 0 draws nothing and does not advance.")
    w("const char* const GDvec_glyphs[GD_VEC_GLYPHS] = {")
    w('    "",')
    for number in order:
        pieces = c_strings(shapes[number], 4, 100)
        w(f"    // {place[number]}: Hershey {number}")
        for i, piece in enumerate(pieces):
            w("    " + piece + ("," if i == len(pieces) - 1 else ""))
    w("};")
    w("")
    w("// Per font, the glyph of each character code from 32 to 127.")
    w("const int32_t GDvec_fonts[GD_VEC_FONTS][GD_VEC_CODES] = {")
    for font, (name, table) in enumerate(faces):
        w(f"    // {font}: {name}")
        w("    {")
        glyphs = [place[n] if n else 0 for n in table]
        for row in range(0, CODES, 12):
            w("        " + " ".join(f"{g}," for g in glyphs[row:row + 12]))
        w("    },")
    w("};")
    w("// clang-format on")
    return "\n".join(out) + "\n"


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fonts", default=DEFAULT_FOLDER, help="folder of the .jhf files")
    parser.add_argument("output", nargs="?", help="the file to write (standard output if none)")
    args = parser.parse_args(argv)
    try:
        text = render(*build(args.fonts))
    except FontError as e:
        sys.stderr.write(f"gen_vecfont_data.py: {e}\n")
        return 1
    if args.output:
        with open(args.output, "w", encoding="ascii", newline="\n") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
