#!/usr/bin/env python3
"""Writes the seed corpus: small window dumps (XY planes, Z pixmaps of 1 to 32 bits, both byte
orders), XPM files in the C, plain and #define syntaxes, and XBM files of bytes and words, all
made here so that no binary is checked in."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def xwd(fmt, depth, w, h, bpp, bpl, visual, entries, data, order=1, unit=8, bit_order=1,
        masks=(0, 0, 0)):
    fields = [100, 7, fmt, depth, w, h, 0, order, unit, bit_order, 8, bpp, bpl, visual,
              masks[0], masks[1], masks[2], 8, 256, entries, w, h, 0, 0, 0]
    out = struct.pack(">25I", *fields)
    for i in range(entries):
        out += struct.pack(">IHHHBB", i, i * 0x1111, i * 0x2222 & 0xFFFF, 0xFFFF - i * 0x1111, 7, 0)
    return out + data


def rows(bpl, h, seed=1):
    return bytes((seed * 37 + i * 11) & 0xFF for i in range(bpl * h))


def xpm_c(w, h, colors, cpp, extra=""):
    keys = [chr(ord("a") + i % 26) + chr(ord("A") + i // 26) for i in range(colors)]
    keys = [k[:cpp].ljust(cpp, "x") for k in keys]
    lines = ["/* XPM */", "static char *seed[] = {", "/* values */", '"%d %d %d %d%s",' % (w, h, colors, cpp, extra)]
    names = ["red", "Grey50", "#F0A", "#FFFF0000FFFF", "None", "navy", "#123456"]
    for i, k in enumerate(keys):
        value = names[i % len(names)]
        lines.append('"%s c %s",' % (k, value) if i % 3 else '"%s m white c %s s s%d",' % (k, value, i))
    for y in range(h):
        row = "".join(keys[(x + y) % colors] for x in range(w))
        lines.append('"%s"%s' % (row, "," if y + 1 < h else ""))
    lines.append("};")
    return ("\n".join(lines) + "\n").encode()


def seeds():
    yield "xwd_z8", xwd(2, 8, 5, 3, 8, 8, 3, 4, rows(8, 3))
    yield "xwd_z24_msb", xwd(2, 24, 3, 2, 32, 12, 4, 0, rows(12, 2), masks=(0xFF0000, 0xFF00, 0xFF))
    yield "xwd_z24_3bytes", xwd(2, 24, 3, 2, 24, 12, 5, 0, rows(12, 2, 3), masks=(0xFF0000, 0xFF00, 0xFF))
    yield "xwd_z16_lsb", xwd(2, 16, 4, 2, 16, 8, 4, 0, rows(8, 2, 5), order=0, masks=(0xF800, 0x07E0, 0x001F))
    yield "xwd_z4", xwd(2, 4, 7, 2, 4, 4, 3, 16, rows(4, 2, 7))
    yield "xwd_z1", xwd(2, 1, 9, 2, 1, 4, 0, 2, rows(4, 2, 9), bit_order=0)
    yield "xwd_xy_bitmap", xwd(0, 1, 9, 3, 1, 2, 0, 2, rows(2, 3))
    yield "xwd_xy_planes_lsb", xwd(1, 3, 12, 2, 1, 4, 3, 8, rows(4, 2 * 3), order=0, unit=32, bit_order=0)
    yield "xwd_cut", xwd(2, 8, 5, 9, 8, 8, 3, 4, rows(8, 3))
    # Rows of megabytes claimed for thousands of rows, in a few bytes.
    yield "xwd_long_rows", xwd(2, 4, 7, 48130, 8, 0x5D0004, 3, 8, rows(4, 2))
    yield "xpm_c1", xpm_c(6, 4, 5, 1)
    yield "xpm_c2_hotspot", xpm_c(5, 3, 30, 2, " 1 2 XPMEXT")
    yield "xpm_rgb", xpm_c(20, 2, 300, 2)
    yield "xpm_plain", b"! XPM2\n3 2 3 1\na c #FF0000\nb c blue\nc c none\nabc\ncba\n"
    yield "xpm_define", (b"#define x_format 1\n#define x_width 3\n#define x_height 2\n#define x_ncolors 2\n"
                         b"#define x_chars_per_pixel 1\nstatic char *x_colors[] = {\n\" \" , \"#FFFFFFFFFFFF\",\n"
                         b"\".\" , \"#00000000FFFF\"\n} ;\nstatic char *x_pixels[] = {\n\" . \",\n\"..  \"\n} ;\n")
    yield "xpm_comments", (b"/* XPM */\nstatic char *x[] = {\n/* s */ \"3 2 3 2\",\n\"aa m white\",\n"
                           b"\"bb c red\",/* two\nlines */\n\"cc c blue\",\r\n\"aabbcc\",\r\n\"cc/*bb*/\"\n};\n")
    # A first line that is not the C syntax's, then a line of blanks among the "#define" lines.
    yield "xpm_define_blank_line", (b"/* XPM */ char *x[] = {\n/* s */ \nstatic char *x[] = {\n/* s */ \"3 2 3 2\",\n"
                                    b"\"aa m white\",\n\"cc c blue\",\r\nfG\"aabbcc\",\r\n};\n")
    # The plain syntax's colours end before their lines.
    yield "xpm_plain_no_colours", b"! XPM2\n3 2 3 1" + b"\xff" * 22 + b"ba\n"
    yield "xbm_bytes", (b"#define image_width 16\n#define image_height 2\n"
                        b"static char image_bits[] = {\n0x01, 0x00, 0x80, 0xff};\n")
    yield "xbm_words", b"#define w_width 20\n#define w_height 2\nstatic short w_bits[] = {\n 0x0180,0x000f,0xffff,0x0001};\n"
    yield "xbm_crlf", (b"#define Xbitmap_width 9\r\n#define Xbitmap_height 2\r\n"
                       b"static unsigned char Xbitmap_bits[] = {\r\n        0x01, 0xff, 0x80, 0x00};\r\n")


def main():
    os.makedirs(HERE, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
