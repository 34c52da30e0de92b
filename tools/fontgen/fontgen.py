#!/usr/bin/env python3
"""Generate the console's compiled-in raster font tables.

Reads PSF (version 1 or 2) console fonts from Debian's console-setup
package, maps their glyphs to the 256 bytes of code page 437 through each
font's Unicode table, fills the few glyphs a face lacks from our own
drawings below, and writes one C++ source file with the glyph rows.

Usage: fontgen.py OUTPUT.cpp [--report]
Run once; the generated file is committed.
"""
import gzip
import struct
import sys

FONT_DIR = "/usr/share/consolefonts/"

# (table name, face name, PSF file, glyph height)
# Later files only fill glyphs the earlier ones lack.
FACES = [
    ("kFont8x8", "8 x 8", ["Uni2-VGA8.psf.gz", "FullGreek-VGA8.psf.gz", "Lat15-VGA8.psf.gz",
                           "FullCyrSlav-VGA8.psf.gz"], 8),
    ("kFont8x14", "8 x 14", ["Uni2-VGA14.psf.gz", "FullGreek-VGA14.psf.gz", "Lat15-VGA14.psf.gz",
                             "FullCyrSlav-VGA14.psf.gz"], 14),
    ("kFont8x16", "8 x 16", ["Uni2-VGA16.psf.gz", "FullGreek-VGA16.psf.gz", "Lat15-VGA16.psf.gz",
                             "Uni1-VGA16.psf.gz"], 16),
]

# Code page 437: byte -> Unicode (the same table as platform/CodePage.cpp).
LOW = [0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
       0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
       0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
       0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC]
HIGH = [0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
        0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
        0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
        0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
        0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
        0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
        0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
        0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
        0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
        0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
        0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
        0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
        0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
        0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
        0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
        0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0]


def cp437(b):
    if b < 32:
        return LOW[b]
    if b == 127:
        return 0x2302
    if b < 128:
        return b
    return HIGH[b - 128]


# Acceptable stand-ins when a face lacks the exact code point.
ALTERNATES = {
    0x00B5: [0x03BC], 0x03B2: [0x00DF], 0x00DF: [0x03B2], 0x2219: [0x00B7, 0x2022],
    0x03A9: [0x2126], 0x25BA: [0x25B6, 0x25B8], 0x25C4: [0x25C0, 0x25C2], 0x00A0: [0x0020], 0x03B5: [0x2208], 0x2208: [0x03B5],
}


def add(umap, u, g, primary):
    """umap[u] = (glyph, primary): a glyph whose first code point is u is that
    character's own drawing; later code points of a glyph are stand-ins."""
    old = umap.get(u)
    if old is None or (primary and not old[1]):
        umap[u] = (g, primary)


def read_psf(path):
    data = gzip.open(path).read()
    if data[:2] == b"\x36\x04":
        mode, charsize = data[2], data[3]
        count = 512 if mode & 1 else 256
        has_table = bool(mode & 2)
        width, height, off = 8, charsize, 4
        glyphs = [data[off + i * charsize: off + (i + 1) * charsize] for i in range(count)]
        pos = off + count * charsize
        umap = {}
        for g in range(count if has_table else 0):
            first = True
            while True:
                (u,) = struct.unpack_from("<H", data, pos)
                pos += 2
                if u == 0xFFFF:
                    break
                if u == 0xFFFE:
                    continue
                add(umap, u, g, first)
                first = False
        return width, height, glyphs, umap
    if data[:4] == b"\x72\xb5\x4a\x86":
        _, hsize, flags, count, gsize, height, width = struct.unpack_from("<7I", data, 4)
        glyphs = [data[hsize + i * gsize: hsize + (i + 1) * gsize] for i in range(count)]
        pos = hsize + count * gsize
        umap = {}
        if flags & 1:
            for g in range(count):
                first = True
                while True:
                    b = data[pos]
                    if b == 0xFF:
                        pos += 1
                        break
                    if b == 0xFE:
                        pos += 1
                        continue
                    # one UTF-8 sequence
                    n = 1 if b < 0x80 else 2 if b < 0xE0 else 3 if b < 0xF0 else 4
                    u = data[pos:pos + n].decode("utf-8")
                    pos += n
                    add(umap, ord(u), g, first)
                    first = False
        return width, height, glyphs, umap
    raise SystemExit("not a PSF font: " + path)


def blank(height):
    return bytes(height)


def drawn(rows, height):
    """Our own drawing: rows of '#' and '.', scaled to the face height."""
    out = []
    for y in range(height):
        r = rows[min(len(rows) - 1, y * len(rows) // height)]
        v = 0
        for x, ch in enumerate(r[:8]):
            if ch == "#":
                v |= 0x80 >> x
        out.append(v)
    return bytes(out)


# Glyphs we draw ourselves when a face lacks them (16-row drawings,
# sampled down for the smaller faces).
def rows(text):
    return text.split()


OWN = {
    0x2302: {16: rows("""........ ........ ........ ...#.... ..#.#... .#...#.. #.....#. #.....#.
                         #.....#. #.....#. #######. ........ ........ ........ ........ ........""")},
    0x20A7: {16: rows("""........ ........ #####... #...#... #...#... #####.#. #....###
                         #.....#. #.....#. #.....#. #......# ........ ........ ........
                         ........ ........"""),
             8: rows("###..... #..#.... #..#.#.. ###.###. #....#.. #....#.# #.....#. ........")},
    0x2310: {16: rows("""........ ........ ........ ........ ........ ........ #######. #.......
                         #....... #....... #....... ........ ........ ........ ........ ........"""),
             8: rows("........ ........ #######. #....... #....... ........ ........ ........")},
    0x221F: {16: rows("""........ ........ ........ ........ ........ ........ #....... #.......
                         #....... #######. ........ ........ ........ ........ ........ ........""")},
    0x221E: {8: rows("........ ........ .##.##.. #..#..#. #..#..#. .##.##.. ........ ........"),
             14: rows("""........ ........ ........ ........ .##.##.. #..#..#. #..#..#.
                         #..#..#. .##.##.. ........ ........ ........ ........ ........""")},
    0x2229: {8: rows("........ ..###... .#...#.. .#...#.. .#...#.. .#...#.. ........ ........"),
             14: rows("""........ ........ ..###... .#...#.. #.....#. #.....#. #.....#.
                         #.....#. #.....#. #.....#. #.....#. ........ ........ ........""")},
    0x2261: {8: rows("........ #######. ........ #######. ........ #######. ........ ........"),
             14: rows("""........ ........ ........ #######. ........ ........ #######.
                         ........ ........ #######. ........ ........ ........ ........""")},
}


# Characters whose glyph in a source face is wrong (the 8-row faces carry box
# pieces or a neighbouring letter under the Unicode entries of some Greek
# letters, the 14-row face a blank pilcrow and a copyright sign for the
# superscript n): our own drawing is used instead.
OVERRIDE = {8: {0x03B1, 0x0393, 0x0398, 0x03A9, 0x2261, 0x00F7, 0x03C0, 0x03A3, 0x03C3, 0x03C4, 0x03A6, 0x03B4,
                0x03C6, 0x03B5}, 14: {0x00B6, 0x207F}}

OWN.update({
    0x03B1: {8: rows("........ ........ .###.##. ##.###.. ##..##.. ##.###.. .###.##. ........")},
    0x0393: {8: rows("####### ##...## ##...... ##...... ##...... ##...... ##...... ........")},
    0x0398: {8: rows("..###... .##.##.. ##...##. #######. ##...##. .##.##.. ..###... ........")},
    0x03A9: {8: rows("..###... .##.##.. ##...##. ##...##. .##.##.. .##.##.. ###.###. ........")},
    0x03C0: {8: rows("........ #######. .##.##.. .##.##.. .##.##.. .##.##.. .##.##.. ........")},
    0x03A3: {8: rows("#######. ##...##. .##..... ..##.... .##..... ##...##. #######. ........")},
    0x03C3: {8: rows("........ ........ .######. ##.##... ##.##... ##.##... .###.... ........")},
    0x03C4: {8: rows("........ .###.##. ##.###.. ...##... ...##... ...##... ...##... ........")},
    0x03A6: {8: rows("######.. ..##.... .####... ##..##.. ##..##.. .####... ..##.... ######..")},
    0x03B4: {8: rows("..###... .##..... ..##.... .#####.. ##..##.. ##..##.. .####... ........")},
    0x03C6: {8: rows("........ ......## .######. ##.##.## ##.##.## .######. ##...... ........")},
    0x03B5: {8: rows("..####.. .##..... ##...... ######.. ##...... .##..... ..####.. ........")},
    0x00F7: {8: rows("..##.... ..##.... ........ ######.. ........ ..##.... ..##.... ........")},
    0x00B6: {14: rows("""........ .####### ####.##. ####.##. ####.##. .###.##. ...#.##.
                         ...#.##. ...#.##. ...#.##. ...#.##. ........ ........ ........""")},
    0x207F: {14: rows("""........ #.##.... ##.##... ##.##... ##.##... ##.##... ........
                         ........ ........ ........ ........ ........ ........ ........""")},
})


def glyph_for(u, height, sources, report):
    if u in OVERRIDE.get(height, ()):
        report.append("U+%04X redrawn" % u)
        return drawn(OWN[u][height], height)
    # First a face's own drawing of the character, then any stand-in.
    for want_primary in (True, False):
        for glyphs, umap in sources:
            for cand in [u] + ALTERNATES.get(u, []):
                hit = umap.get(cand)
                if hit and (hit[1] or not want_primary):
                    return glyphs[hit[0]][:height]
    if u in OWN:
        report.append("U+%04X drawn" % u)
        drawings = OWN[u]
        return drawn(drawings.get(height) or drawings[16], height)
    if u == 0:
        return blank(height)
    report.append("U+%04X MISSING (blank)" % u)
    return blank(height)


def main():
    out_path = sys.argv[1]
    lines = ["// Generated by tools/fontgen/fontgen.py from Debian console-setup fonts;",
             "// see console/fonts/NOTICE for their licence. Do not edit by hand.",
             "#include \"console/RasterFont.h\"",
             "",
             "namespace atov {",
             "namespace fontdata {",
             ""]
    for name, face, fnames, height in FACES:
        sources = []
        for fname in fnames:
            width, h, glyphs, umap = read_psf(FONT_DIR + fname)
            assert width == 8 and h == height, (fname, width, h)
            sources.append((glyphs, umap))
        report = []
        lines.append("// %s: from %s" % (face, ", ".join(fnames)))
        lines.append("extern const unsigned char %s[256 * %d] = {" % (name, height))
        for b in range(256):
            g = glyph_for(cp437(b), height, sources, report)
            lines.append("    " + ", ".join("0x%02X" % v for v in g) + ",  // %d" % b)
        lines.append("};")
        lines.append("")
        if "--report" in sys.argv:
            print(face, report)
    lines += ["} // namespace fontdata", "} // namespace atov", ""]
    with open(out_path, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
