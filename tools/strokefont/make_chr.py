#!/usr/bin/env python3
"""Build the stroke fonts of 3D text as stroked-font (.CHR) files.

Reads Debian's Hershey font data (package hershey-fonts-data, one glyph per
printable ASCII character in each .jhf file) and writes one .CHR file per font:

  "PK\\b\\bBGI " + description + 0x1A
  header (at offset 0): uint16 header size (0x80), 4-char font name,
      uint16 data size, uint8 major, uint8 minor version, zero padded
  data (at the header size):
      '+', uint16 character count, uint8 0, uint8 first character,
      uint16 offset of the strokes (from the start of the data),
      uint8 scan flag, int8 origin to capital top, int8 origin to baseline,
      int8 origin to descender, 5 bytes 0,
      uint16 stroke offset per character (from the start of the strokes),
      uint8 width per character, then the strokes.
  A stroke is two bytes, X then Y, each a 7-bit signed value (Y upwards from
  the baseline); bit 7 of both gives the command: 00 end of character,
  10 move to, 11 draw to.

Usage: make_chr.py OUTPUT_DIR
Run once; the generated files are committed (scene3d/fonts/).
"""
import os
import struct
import sys

SRC = "/usr/share/hershey-fonts/"
# (file name, 4-char name, description, Hershey file)
FONTS = [
    ("TRIP.CHR", "TRIP", "Roman", "timesr.jhf"),
    ("TRIB.CHR", "TRIB", "Roman Bold", "timesrb.jhf"),
    ("TRII.CHR", "TRII", "Roman Italic", "timesi.jhf"),
    ("SANS.CHR", "SANS", "Sans-Serif", "futural.jhf"),
    ("SANB.CHR", "SANB", "Sans-Serif Bold", "futuram.jhf"),
    ("LITT.CHR", "LITT", "Small", "rowmans.jhf"),
    ("SCRI.CHR", "SCRI", "Script", "scripts.jhf"),
    ("GOTH.CHR", "GOTH", "Gothic", "gothiceng.jhf"),
]


def read_jhf(path):
    """Glyphs in file order: (left, right, [[(x, y), ...] strokes])."""
    glyphs = []
    with open(path, "rb") as f:
        data = f.read().decode("ascii")
    lines = data.split("\n")
    i = 0
    while i < len(lines):
        line = lines[i].rstrip("\r")
        i += 1
        if not line.strip():
            continue
        count = int(line[5:8])
        body = line[8:]
        while len(body) < 2 * count and i < len(lines):
            body += lines[i].rstrip("\r")
            i += 1
        left = ord(body[0]) - ord("R")
        right = ord(body[1]) - ord("R")
        strokes, cur = [], []
        for k in range(1, count):
            a, b = body[2 * k], body[2 * k + 1]
            if a == " " and b == "R":
                if cur:
                    strokes.append(cur)
                cur = []
            else:
                cur.append((ord(a) - ord("R"), ord(b) - ord("R")))
        if cur:
            strokes.append(cur)
        glyphs.append((left, right, strokes))
    return glyphs


def s7(v):
    if not -64 <= v <= 63:
        raise ValueError("coordinate out of range: %d" % v)
    return v & 0x7F


def build(name4, desc, glyphs):
    # Baseline and capital top from "H" (code 72, glyph 72 - 32).
    hy = [y for s in glyphs[72 - 32][2] for (_, y) in s]
    baseline, top = max(hy), min(hy)
    ally = [y for g in glyphs for s in g[2] for (_, y) in s]
    descender = baseline - max(ally)
    first, count = 32, len(glyphs)
    strokes = bytearray()
    offsets, widths = [], []
    for left, right, ss in glyphs:
        offsets.append(len(strokes))
        widths.append(right - left)
        for s in ss:
            for n, (x, y) in enumerate(s):
                bx, by = s7(x - left), s7(baseline - y)
                strokes += bytes([bx | 0x80, by | (0x80 if n else 0)])
        strokes += b"\0\0"
    prefix = struct.pack("<cHBBHBbbb5x", b"+", count, 0, first, 16 + 3 * count, 1,
                         baseline - top, 0, descender)
    data = prefix + struct.pack("<%dH" % count, *offsets) + bytes(widths) + bytes(strokes)
    header = struct.pack("<H4sHBB", 0x80, name4.encode(), len(data), 1, 0)
    head = b"PK\x08\x08BGI " + ("Stroked font %s from the Hershey font data" % desc).encode() + b"\x1a"
    header = header.ljust(0x80 - len(head), b"\0")
    return head + header + data


def main():
    out = sys.argv[1]
    for fname, name4, desc, src in FONTS:
        glyphs = read_jhf(os.path.join(SRC, src))
        with open(os.path.join(out, fname), "wb") as f:
            f.write(build(name4, desc, glyphs))


if __name__ == "__main__":
    main()
