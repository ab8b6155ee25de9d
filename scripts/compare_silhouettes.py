#!/usr/bin/env python3
"""Compares the silhouettes of two pictures of one scene (PNG, 8-bit RGB or RGBA).

    compare_silhouettes.py A.png B.png R,G,B LIMIT

A pixel belongs to a silhouette when some channel differs from the background colour R,G,B by
more than 12. Prints the share of B's silhouette pixels where the two silhouettes disagree and
exits with 1 when it is above LIMIT per cent (or the pictures differ in size).
"""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path}: not a PNG file")
    at, idat, width, height, channels = 8, b"", 0, 0, 0
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise SystemExit(f"{path}: only 8-bit RGB or RGBA pictures without interlace")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
    raw, stride = zlib.decompress(idat), width * channels
    rows, prev, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, channels, rows


def silhouette(picture, background):
    width, height, channels, rows = picture
    return [[max(abs(row[x * channels + k] - background[k]) for k in range(3)) > 12
             for x in range(width)] for row in rows]


def main():
    if len(sys.argv) != 5:
        raise SystemExit(__doc__)
    a, b = read_png(sys.argv[1]), read_png(sys.argv[2])
    background = [int(v) for v in sys.argv[3].split(",")]
    limit = float(sys.argv[4])
    if a[:2] != b[:2]:
        print(f"the pictures differ in size: {a[0]} x {a[1]} and {b[0]} x {b[1]}")
        return 1
    sa, sb = silhouette(a, background), silhouette(b, background)
    area = sum(sum(r) for r in sb)
    differ = sum(x != y for ra, rb in zip(sa, sb) for x, y in zip(ra, rb))
    share = 100.0 * differ / max(area, 1)
    verdict = "agree" if share <= limit else "DIFFER"
    print(f"silhouettes {verdict}: {differ} of {area} pixels ({share:.2f} %, limit {limit:g} %)")
    return 0 if share <= limit else 1


if __name__ == "__main__":
    sys.exit(main())
