// The portable bitmap, graymap and pixmap rows of the format load test
// (imaging/formats/loadtest): P1 to P6 made by netpbm at several maxvals and by ImageMagick, and
// damaged and hostile headers and rasters.
#include <cstdint>
#include <string>
#include <vector>

#include "load_rows.h"

namespace {

using namespace load_test;

// P5, P2, P6 and P3 at one maxval, from netpbm, against the peer; tag ends the file names.
#define PNM_ROWS(maxval, tag, oracle)                                                                                  \
    {"p5-" #maxval tag ".pgm", "/usr/bin/pamdepth " #maxval " {DIR}/grey.pgm | /usr/bin/pamtopnm > {OUT}", oracle, 0}, \
        {"p2-" #maxval tag ".pgm", "/usr/bin/pamdepth " #maxval " {DIR}/grey.pgm | /usr/bin/pnmtoplainpnm > {OUT}",    \
         oracle, 0},                                                                                                   \
        {"p6-" #maxval tag ".ppm", "/usr/bin/pamdepth " #maxval " {DIR}/src16.ppm | /usr/bin/pamtopnm > {OUT}",        \
         oracle, 0},                                                                                                   \
    {                                                                                                                  \
        "p3-" #maxval tag ".ppm", "/usr/bin/pamdepth " #maxval " {DIR}/src16.ppm | /usr/bin/pnmtoplainpnm > {OUT}",    \
            oracle, 0                                                                                                  \
    }

// The maxvals cover both raw sample sizes: up to 255 a P5 or P6 sample is one byte, above it two.
// 1, 15 and 1023 also differ from the full range of their sample size, so values must be scaled
// and not just copied. The commands repeat for the second peer, and the tag keeps the file names
// apart: p5-15.pgm and p5-15-netpbm.pgm.
const load_row kRows[] = {
    {"p4.pbm", "/usr/bin/pgmtopbm {DIR}/grey.pgm | /usr/bin/pamtopnm > {OUT}", peer::magick, 0},
    {"p1.pbm", "/usr/bin/pgmtopbm {DIR}/grey.pgm | /usr/bin/pnmtoplainpnm > {OUT}", peer::magick, 0},
    PNM_ROWS(1, "", peer::magick),
    PNM_ROWS(15, "", peer::magick),
    PNM_ROWS(255, "", peer::magick),
    PNM_ROWS(1023, "", peer::magick),
    PNM_ROWS(65535, "", peer::magick),
    // The same against netpbm's pamtopam, which keeps the maxval.
    {"p4-netpbm.pbm", "/usr/bin/pgmtopbm {DIR}/grey.pgm | /usr/bin/pamtopnm > {OUT}", peer::netpbm, 0},
    {"p1-netpbm.pbm", "/usr/bin/pgmtopbm {DIR}/grey.pgm | /usr/bin/pnmtoplainpnm > {OUT}", peer::netpbm, 0},
    PNM_ROWS(1, "-netpbm", peer::netpbm),
    PNM_ROWS(15, "-netpbm", peer::netpbm),
    PNM_ROWS(255, "-netpbm", peer::netpbm),
    PNM_ROWS(1023, "-netpbm", peer::netpbm),
    PNM_ROWS(65535, "-netpbm", peer::netpbm),
    {"magick-netpbm.ppm", "/usr/bin/convert {DIR}/src.ppm PPM:{OUT}", peer::netpbm, 0},
    {"magick.ppm", "/usr/bin/convert {DIR}/src.ppm PPM:{OUT}", peer::magick, 0},
    {"magick-plain.pgm", "/usr/bin/convert {DIR}/grey.pgm -compress none PGM:{OUT}", peer::magick, 0},
    {"magick-plain.pbm", "/usr/bin/convert {DIR}/grey.pgm -monochrome -compress none PBM:{OUT}", peer::magick, 0},
    {"magick16.ppm", "/usr/bin/convert {DIR}/src16.ppm -depth 16 PPM:{OUT}", peer::magick, 0},
};

// Replaces the whole file. The literals arrive as C strings, so the content would stop at a zero
// byte; raster bytes in the rows below therefore start at 1.
bool text(bytes& f, const std::string& s) {
    f.assign(s.begin(), s.end());
    return true;
}

// Rows with a null command build the file from text alone. Of these, -2061 goes with numbers out
// of range (maxval 0, or 70000 against the limit of 65535, a zero width, digits that overflow),
// -2060 with malformed syntax such as a 2 in a bitmap, and -2100 with a file that ends after its
// magic. The huge case has a valid header, but 2000000000 * 2000000000 * 3 = 1.2e19 bytes exceeds
// a signed 64-bit size, and one row of 6e9 bytes already exceeds 32 bits.
const damaged_row kDamaged[] = {
    {"maxval-0.pgm", nullptr, [](bytes& f) { return text(f, "P2\n2 2\n0\n0 0 0 0\n"); }, -2061, 0, "", ""},
    {"maxval-70000.pgm", nullptr, [](bytes& f) { return text(f, "P5\n2 2\n70000\n\1\2\3\4\5\6\7\x08"); }, -2061, 0, "",
     ""},
    {"width-digits-overflow.pgm", nullptr,
     [](bytes& f) { return text(f, "P2\n99999999999999999999999 2\n255\n1 2\n"); }, -2061, 0, "", ""},
    {"sample-digits-overflow.pgm", nullptr,
     [](bytes& f) { return text(f, "P2\n2 1\n255\n1 99999999999999999999999\n"); }, -2061, 0, "", ""},
    {"huge.ppm", nullptr, [](bytes& f) { return text(f, "P6\n2000000000 2000000000\n255\n\1\2\3\4\5\6"); }, -2051, 0,
     "", ""},
    {"zero-width.pbm", nullptr, [](bytes& f) { return text(f, "P4\n0 5\n\1\2\3\4\5"); }, -2061, 0, "", ""},
    {"p1-nothing.pbm", nullptr, [](bytes& f) { return text(f, "P1"); }, -2100, 0, "", ""},
    {"p2-hash-after-digit.pgm", nullptr, [](bytes& f) { return text(f, "P2#c\n2 1\n255\n1 2\n"); }, -2060, 0, "", ""},
    {"p1-bad-digit.pbm", nullptr, [](bytes& f) { return text(f, "P1\n4 1\n0 1 2 0\n"); }, -2060, 0, "", ""},
    {"p6-no-space.ppm", nullptr, [](bytes& f) { return text(f, "P6\n1 1\n255x\1\2\3"); }, -2060, 0, "", ""},
    // Rasters that end early: zero rows and a warning.
    {"p6-cut.ppm", "/usr/bin/pamtopnm {DIR}/src.ppm > {OUT}", keep_part(1, 2), 0, -2650, "", ""},
    {"p3-cut.ppm", "/usr/bin/pnmtoplainpnm {DIR}/src.ppm > {OUT}", keep_part(1, 2), 0, -2650, "", ""},
    {"p5-cut.pgm", "/usr/bin/pamtopnm {DIR}/grey.pgm > {OUT}", keep_part(1, 2), 0, -2650, "", ""},
    {"p2-cut.pgm", "/usr/bin/pnmtoplainpnm {DIR}/grey.pgm > {OUT}", keep_part(1, 2), 0, -2650, "", ""},
    {"p1-cut.pbm", "/usr/bin/pgmtopbm {DIR}/grey.pgm | /usr/bin/pnmtoplainpnm > {OUT}", keep_part(1, 2), 0, -2650, "",
     ""},
    {"p4-cut.pbm", "/usr/bin/pgmtopbm {DIR}/grey.pgm > {OUT}",
     [](bytes& f) {
         // Takes the bytes from the end, so the header stays intact and only the raster is short.
         // The file must be longer than 100 bytes plus its header, or the subtraction would wrap
         // or the header would be cut.
         f.resize(f.size() - 100);
         return true;
     },
     0, -2650, "", ""},
};

// Constructing this object registers both tables under "pnm"; nothing else here refers to them, so
// the file only has to be linked into the test program.
const rows_registration kRegistration{{"pnm", table_rows<kRows>, table_rows<kDamaged>}};

}  // namespace
