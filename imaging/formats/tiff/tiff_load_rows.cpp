// The TIFF family's rows of the format load test (imaging/formats/loadtest): ImageMagick writes a
// plain file, tiffcp recompresses and relays it out; damaged files are good ones with one field
// patched.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "load_rows.h"

namespace {

using namespace load_test;

// ---- a small patcher of classic TIFF files -----------------------------------------------------------

struct tiff_view {
    bytes& f;
    bool big = f.size() > 1 && f[0] == 'M';
    uint32_t get(size_t at, int n) const {
        uint32_t v = 0;
        for (int k = 0; k < n; ++k) v |= uint32_t{f[at + k]} << (8 * (big ? n - 1 - k : k));
        return v;
    }
    void put(size_t at, int n, uint32_t v) {
        for (int k = 0; k < n; ++k) f[at + k] = static_cast<uint8_t>(v >> (8 * (big ? n - 1 - k : k)));
    }
    // Offset of IFD `index` of the chain, 0 when there is none.
    size_t ifd(int index) const {
        size_t at = f.size() >= 8 ? get(4, 4) : 0;
        for (; index > 0 && at != 0 && at + 2 <= f.size(); --index) at = get(at + 2 + 12 * get(at, 2), 4);
        return at + 2 <= f.size() ? at : 0;
    }
    // Offset of the entry of the tag in IFD `index`, 0 when absent.
    size_t entry(uint16_t tag, int index = 0) const {
        const size_t at = ifd(index);
        for (uint32_t i = 0, n = at ? get(at, 2) : 0; i < n && at + 14 + 12 * i <= f.size(); ++i)
            if (get(at + 2 + 12 * i, 2) == tag) return at + 2 + 12 * i;
        return 0;
    }
    // The entry's first value, in place (SHORT or LONG).
    bool set(uint16_t tag, uint32_t value) {
        const size_t e = entry(tag);
        if (!e) return false;
        if (get(e + 2, 2) == 3) {
            put(e + 8, 2, value);
        } else {
            put(e + 8, 4, value);
        }
        return true;
    }
    bool count(uint16_t tag, uint32_t n) {
        const size_t e = entry(tag);
        if (e) put(e + 4, 4, n);
        return e != 0;
    }
    // The entry becomes a private tag: the field is gone for readers.
    bool hide(uint16_t tag) {
        const size_t e = entry(tag);
        if (e) put(e, 2, 65000);
        return e != 0;
    }
};

// A WhiteIsZero page of 16-bit grey and alpha in one uncompressed strip, written byte by byte in
// either byte order (ORDER "II" or "MM") with ExtraSamples EXTRA (1 associated, 2 unassociated):
// the grey samples' two bytes differ, so a sample taken in the wrong order or inverted with the
// alpha shows.
#define TIF_WHITE_ALPHA16(ORDER, EXTRA, PATH)                                                          \
    "/usr/bin/python3 -c \"import struct,sys\n"                                                        \
    "o,e,out=sys.argv[1],int(sys.argv[2]),sys.argv[3]\nW,H=61,45\nf='>' if o=='MM' else '<'\n"         \
    "px=b''.join(struct.pack(f+'HH',(i*1093+j*2897)%65536,j*65535//(H-1)) for j in range(H) for i in " \
    "range(W))\n"                                                                                      \
    "def s(t,v,n=1,w=0): return struct.pack(f+'HHIHH',t,3,n,v,w)\n"                                    \
    "def l(t,v): return struct.pack(f+'HHII',t,4,1,v)\n"                                               \
    "d=[s(256,W),s(257,H),s(258,16,2,16),s(259,1),s(262,0),l(273,146),s(277,2),s(278,H),"              \
    "l(279,len(px)),s(284,1),s(338,e)]\n"                                                              \
    "open(out,'wb').write((b'MM\\0*' if o=='MM' else b'II*\\0')+struct.pack(f+'IH',8,len(d))+"         \
    "b''.join(d)+struct.pack(f+'I',0)+px)\" " ORDER " " EXTRA " " PATH

// GDAL's reading of a 24-bit grey file, scaled to 16 bits.
#define GDAL_GREY24                                                                               \
    "/usr/bin/gdal_translate -q -of PNM -ot UInt16 -scale 0 16777215 0 65535 {OUT} {OUT}.pgm && " \
    "/usr/bin/cat {OUT}.pgm"

const load_row kRows[] = {
    {"none.tif",
     "/usr/bin/convert {DIR}/src.ppm -compress none TIFF:{DIR}/p.tif && /usr/bin/tiffcp -c none "
     "{DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"packbits.tif", "/usr/bin/convert {DIR}/src.ppm TIFF:{DIR}/p.tif && /usr/bin/tiffcp -c packbits {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"zip.tif", "/usr/bin/convert {DIR}/src.ppm TIFF:{DIR}/p.tif && /usr/bin/tiffcp -c zip -r 7 {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"zip-predictor.tif",
     "/usr/bin/convert {DIR}/src.ppm TIFF:{DIR}/p.tif && /usr/bin/tiffcp -c zip:2 {DIR}/p.tif {OUT}", peer::magick, 0},
    // 2-bit grey rows of zeros at Deflate's best ratio: the page's 8-bit samples are four times
    // the rows' bytes, which a bound over the page's own bytes took for more than the data holds.
    {"zip-2bit-zeros.tif",
     "(printf 'P5 4608 4608 3\\n'; head -c 21233664 /dev/zero) > {DIR}/z.pgm && /usr/bin/pnmtotiff {DIR}/z.pgm > "
     "{DIR}/p.tif && /usr/bin/tiffcp -c zip:p9 -r 4608 {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"zip16-predictor.tif",
     "/usr/bin/convert {DIR}/src16.ppm -depth 16 TIFF:{DIR}/p.tif && "
     "/usr/bin/tiffcp -c zip:2 {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"planar-none.tif",
     "/usr/bin/convert {DIR}/src.ppm TIFF:{DIR}/p.tif && /usr/bin/tiffcp -p separate -r 10 "
     "{DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"planar-zip.tif",
     "/usr/bin/convert {DIR}/src.ppm TIFF:{DIR}/p.tif && /usr/bin/tiffcp -p separate -c zip "
     "-r 16 {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"planar-packbits.tif",
     "/usr/bin/convert {DIR}/src.ppm TIFF:{DIR}/p.tif && /usr/bin/tiffcp -p separate "
     "-c packbits {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"grey8.tif",
     "/usr/bin/convert {DIR}/grey.pgm -compress none TIFF:{DIR}/p.tif && /usr/bin/tiffcp -c zip "
     "{DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"grey16.tif", "/usr/bin/convert {DIR}/src16.ppm -colorspace Gray -depth 16 -compress none TIFF:{OUT}",
     peer::magick, 0},
    {"grey16-mm.tif",
     "/usr/bin/convert {DIR}/src16.ppm -colorspace Gray -depth 16 -endian MSB -compress none "
     "TIFF:{OUT}",
     peer::magick, 0},
    {"grey32.tif", "/usr/bin/convert {DIR}/src16.ppm -colorspace Gray -depth 32 -compress none TIFF:{OUT}",
     peer::magick, 0},
    // Three bytes a sample, in both byte orders as libtiff writes them. GDAL is
    // the oracle: ImageMagick writes these files but reads its own back askew.
    {"grey24.tif", "/usr/bin/convert {DIR}/src16.ppm -colorspace Gray -depth 24 -compress none TIFF:{OUT}",
     peer::command, 0, -1, 0, false, 1, GDAL_GREY24},
    {"grey24-mm.tif",
     "/usr/bin/convert {DIR}/src16.ppm -colorspace Gray -depth 24 -compress none TIFF:{DIR}/p.tif && "
     "/usr/bin/tiffcp -B {DIR}/p.tif {OUT}",
     peer::command, 0, -1, 0, false, 1, GDAL_GREY24},
    {"rgb16-mm.tif",
     "/usr/bin/convert {DIR}/src16.ppm -depth 16 -endian MSB TIFF:{DIR}/p.tif && "
     "/usr/bin/tiffcp -c zip:2 -B {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"bilevel-g3.tif",
     "/usr/bin/convert {DIR}/grey.pgm -threshold 50% -depth 1 TIFF:{DIR}/p.tif && "
     "/usr/bin/tiffcp -c g3 -r 8 {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"bilevel-g3-2d.tif",
     "/usr/bin/convert {DIR}/grey.pgm -threshold 50% -depth 1 TIFF:{DIR}/p.tif && "
     "/usr/bin/tiffcp -c g3:2d:fill {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"bilevel-g4.tif",
     "/usr/bin/convert {DIR}/grey.pgm -threshold 50% -depth 1 TIFF:{DIR}/p.tif && "
     "/usr/bin/tiffcp -c g4 -f lsb2msb {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"bilevel-packbits.tif",
     "/usr/bin/convert {DIR}/grey.pgm -threshold 50% -depth 1 TIFF:{DIR}/p.tif && "
     "/usr/bin/tiffcp -c packbits -r 5 {DIR}/p.tif {OUT}",
     peer::magick, 0},
    // Bit order 2: the control bytes of PackBits are reversed with the data by this writer.
    {"bilevel-packbits-lsb.tif",
     "/usr/bin/convert {DIR}/grey.pgm -threshold 50% -depth 1 TIFF:{DIR}/p.tif && "
     "/usr/bin/tiffcp -c packbits -f lsb2msb {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"grey-packbits-lsb.tif",
     "/usr/bin/convert {DIR}/grey.pgm -compress none TIFF:{DIR}/p.tif && "
     "/usr/bin/tiffcp -c packbits -f lsb2msb {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"min-is-white1.tif", "/usr/bin/pgmtopbm {DIR}/grey.pgm | /usr/bin/pnmtotiff -miniswhite > {OUT}", peer::magick, 0},
    {"min-is-white8-zip.tif",
     "/usr/bin/pnmtotiff -miniswhite {DIR}/grey.pgm > {DIR}/p.tif && "
     "/usr/bin/tiffcp -c zip:2 {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"min-is-white16.tif",
     "/usr/bin/convert {DIR}/src16.ppm -colorspace Gray -depth 16 PGM:{DIR}/g16.pgm && "
     "/usr/bin/pnmtotiff -miniswhite {DIR}/g16.pgm > {OUT}",
     peer::magick, 0},
    {"palette8.tif",
     "/usr/bin/pnmquant 200 {DIR}/src.ppm | /usr/bin/convert - -type Palette TIFF:{DIR}/p.tif && "
     "/usr/bin/tiffcp -c zip {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"palette4.tif",
     "/usr/bin/pnmquant 16 {DIR}/src.ppm | /usr/bin/convert - -type Palette -depth 4 "
     "-compress none TIFF:{OUT}",
     peer::magick, 0},
    {"rgba.tif",
     "/usr/bin/convert {DIR}/alpha.pam -compress none TIFF:{DIR}/p.tif && /usr/bin/tiffcp -c zip "
     "{DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"rgba-planar.tif",
     "/usr/bin/convert {DIR}/alpha.pam -compress none TIFF:{DIR}/p.tif && "
     "/usr/bin/tiffcp -p separate {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"grey2.tif", "/usr/bin/convert {DIR}/grey.pgm -depth 2 -compress none TIFF:{OUT}", peer::magick, 0},
    {"grey4-packbits.tif",
     "/usr/bin/convert {DIR}/grey.pgm -depth 4 -compress none TIFF:{DIR}/p.tif && "
     "/usr/bin/tiffcp -c packbits {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"rgb16-planar-mm.tif",
     "/usr/bin/convert {DIR}/src16.ppm -depth 16 -interlace plane -compress zip "
     "TIFF:{DIR}/p.tif && /usr/bin/tiffcp -B -c zip:2 {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"planar-zip-predictor.tif",
     "/usr/bin/convert {DIR}/src.ppm TIFF:{DIR}/p.tif && /usr/bin/tiffcp -p separate "
     "-c zip:2 {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"greya.tif", "/usr/bin/convert {DIR}/alpha.pam -colorspace Gray -type GrayscaleAlpha -compress none TIFF:{OUT}",
     peer::magick, 0},
    // WhiteIsZero with alpha: the grey samples are inverted, the alpha ones are not, in every
    // layout (ImageMagick leaves 16-bit grey with alpha uninverted, libtiff is the oracle).
    {"min-is-white16-alpha-lzw.tif",
     "/usr/bin/convert {DIR}/src16.ppm -colorspace Gray \\( -size 61x45 gradient:black-white \\) -alpha off "
     "-compose CopyOpacity -composite -depth 16 -compress none TIFF:{DIR}/p.tif && /usr/bin/tiffset -s 262 0 "
     "{DIR}/p.tif && /usr/bin/tiffcp -c lzw {DIR}/p.tif {OUT}",
     peer::tiff2rgba, 1},
    {"min-is-white8-alpha-planar.tif",
     "/usr/bin/convert {DIR}/alpha.pam -colorspace Gray -type GrayscaleAlpha -compress none TIFF:{DIR}/p.tif && "
     "/usr/bin/tiffset -s 262 0 {DIR}/p.tif && /usr/bin/tiffcp -p separate {DIR}/p.tif {OUT}",
     peer::tiff2rgba, 1},
    {"min-is-white8-alpha-planar-zip.tif",
     "/usr/bin/convert {DIR}/alpha.pam -colorspace Gray -type GrayscaleAlpha -compress none TIFF:{DIR}/p.tif && "
     "/usr/bin/tiffset -s 262 0 {DIR}/p.tif && /usr/bin/tiffcp -p separate -c zip {DIR}/p.tif {OUT}",
     peer::tiff2rgba, 1},
    {"min-is-white8-alpha-planar-packbits.tif",
     "/usr/bin/convert {DIR}/alpha.pam -colorspace Gray -type GrayscaleAlpha -compress none TIFF:{DIR}/p.tif && "
     "/usr/bin/tiffset -s 262 0 {DIR}/p.tif && /usr/bin/tiffcp -p separate -c packbits {DIR}/p.tif {OUT}",
     peer::tiff2rgba, 1},
    {"min-is-white8-alpha-planar-lzw.tif",
     "/usr/bin/convert {DIR}/alpha.pam -colorspace Gray -type GrayscaleAlpha -compress none TIFF:{DIR}/p.tif && "
     "/usr/bin/tiffset -s 262 0 {DIR}/p.tif && /usr/bin/tiffcp -p separate -c lzw {DIR}/p.tif {OUT}",
     peer::tiff2rgba, 1},
    // 16-bit WhiteIsZero with alpha in both byte orders, both kinds of alpha, every compression.
    {"min-is-white16-alpha-mm.tif", TIF_WHITE_ALPHA16("MM", "2", "{OUT}"), peer::tiff2rgba, 1},
    {"min-is-white16-assoc-mm.tif", TIF_WHITE_ALPHA16("MM", "1", "{OUT}"), peer::tiff2rgba, 1},
    {"min-is-white16-alpha-ii.tif", TIF_WHITE_ALPHA16("II", "2", "{OUT}"), peer::tiff2rgba, 1},
    {"min-is-white16-assoc-ii.tif", TIF_WHITE_ALPHA16("II", "1", "{OUT}"), peer::tiff2rgba, 1},
    {"min-is-white16-alpha-mm-lzw.tif",
     TIF_WHITE_ALPHA16("MM", "2", "{DIR}/w.tif") " && /usr/bin/tiffcp -B -c lzw {DIR}/w.tif {OUT}", peer::tiff2rgba, 1},
    {"min-is-white16-alpha-mm-zip.tif",
     TIF_WHITE_ALPHA16("MM", "2", "{DIR}/w.tif") " && /usr/bin/tiffcp -B -c zip {DIR}/w.tif {OUT}", peer::tiff2rgba, 1},
    {"min-is-white16-alpha-mm-zip-predictor.tif",
     TIF_WHITE_ALPHA16("MM", "2", "{DIR}/w.tif") " && /usr/bin/tiffcp -B -c zip:2 {DIR}/w.tif {OUT}", peer::tiff2rgba,
     1},
    {"min-is-white16-alpha-mm-packbits.tif",
     TIF_WHITE_ALPHA16("MM", "2", "{DIR}/w.tif") " && /usr/bin/tiffcp -B -c packbits {DIR}/w.tif {OUT}",
     peer::tiff2rgba, 1},
    {"min-is-white16-assoc-ii-lzw.tif",
     TIF_WHITE_ALPHA16("II", "1", "{DIR}/w.tif") " && /usr/bin/tiffcp -L -c lzw:2 {DIR}/w.tif {OUT}", peer::tiff2rgba,
     1},
    // YCbCr with its chroma stretched past the RGB cube: green comes from unclamped red and blue.
    {"ycbcr-saturated.tif",
     "/usr/bin/convert {DIR}/src.ppm -colorspace YCbCr -channel GB -level 25%,75% +channel -compress none "
     "TIFF:{OUT}",
     peer::tiff2rgba, 1},
};

// A field the reader assumes or repairs: the page still loads, with a warning. The peer (libtiff)
// names the same damage.
const char* const kPalette =
    "/usr/bin/pnmquant 200 {DIR}/src.ppm | /usr/bin/convert - -type Palette -compress none TIFF:{OUT}";
const char* const kGrey = "/usr/bin/convert {DIR}/grey.pgm -compress none TIFF:{OUT}";
const char* const kTiffinfo = "/usr/bin/tiffinfo {OUT} 2>&1";

// A one-strip page whose strip starts 600 bytes before the end of the file: the rows there are
// loaded, with the warning that the data ended (after the repaired byte count's).
const char* const kOneStripNone =
    "/usr/bin/convert {DIR}/src.ppm -compress none TIFF:{DIR}/p.tif && /usr/bin/tiffcp -c none -r 45 {DIR}/p.tif {OUT}";
const char* const kOneStripPackBits =
    "/usr/bin/convert {DIR}/src.ppm -compress none TIFF:{DIR}/p.tif && /usr/bin/tiffcp -c packbits -r 45 {DIR}/p.tif "
    "{OUT}";
bool strip_near_end(bytes& f) { return tiff_view{f}.set(273, static_cast<uint32_t>(f.size() - 600)); }

const char* const kTiffinfoD = "/usr/bin/tiffinfo -D {OUT} 2>&1";

// ---- pages near and past what their strips can hold --------------------------------------------------
// Pages above the 16 MiB under which no page is refused for its data, made by ImageMagick and
// tiffcp, one field patched: a size the strips (tiles) could fill is read as far as their data
// goes; one a row or a pixel past what they could ever hold is refused before the page is made.

// The values of an entry (SHORT or LONG).
std::vector<uint32_t> values_of(const tiff_view& t, uint16_t tag) {
    std::vector<uint32_t> out;
    const size_t e = t.entry(tag);
    if (!e) return out;
    const int size = t.get(e + 2, 2) == 3 ? 2 : 4;
    const uint32_t n = t.get(e + 4, 4);
    const size_t at = uint64_t{n} * size <= 4 ? e + 8 : t.get(e + 8, 4);
    for (uint32_t i = 0; i < n && at + (i + 1) * size <= t.f.size(); ++i) out.push_back(t.get(at + i * size, size));
    return out;
}

// The bytes the strips (or tiles) hold, each cut at the end of the file.
int64_t bytes_held(const tiff_view& t, bool tiled) {
    const std::vector<uint32_t> at = values_of(t, tiled ? 324 : 273), count = values_of(t, tiled ? 325 : 279);
    int64_t held = 0;
    for (size_t i = 0; i < at.size() && i < count.size(); ++i)
        held += std::clamp<int64_t>(static_cast<int64_t>(t.f.size()) - at[i], 0, count[i]);
    return held;
}

// The entry of the tag becomes one LONG value.
bool set_long(bytes& f, uint16_t tag, uint32_t value) {
    tiff_view t{f};
    const size_t e = t.entry(tag);
    if (!e) return false;
    t.put(e + 2, 2, 4);
    t.put(e + 4, 4, 1);
    t.put(e + 8, 4, value);
    return true;
}

// The page's height (tiled: the tile's) set to the most rows of `row_bits` stored bits each that
// the strips' bytes could decode into at `per_byte` bytes of rows a stored byte, plus `more`.
std::function<bool(bytes&)> rows_held(bool tiled, int64_t row_bits, int64_t per_byte, int64_t more) {
    return [=](bytes& f) {
        const int64_t held = bytes_held(tiff_view{f}, tiled);
        return held > 0 && set_long(f, tiled ? 323 : 257, static_cast<uint32_t>(held * 8 * per_byte / row_bits + more));
    };
}

// One-dimensional CCITT rows: a row of width pixels takes at least ceil(width * 6 / 1664) bits
// (the white make-up code of 1664 pixels is six bits long).
int64_t ccitt_row_bits(int64_t width) { return (width * 6 + 1663) / 1664; }

std::function<bool(bytes&)> ccitt_rows_held(int64_t width, int64_t more) {
    return [=](bytes& f) {
        const int64_t held = bytes_held(tiff_view{f}, false);
        return held > 0 && set_long(f, 257, static_cast<uint32_t>(held * 8 / ccitt_row_bits(width) + more));
    };
}

// Two-dimensional Group 3 data: the first row of the strip is one-dimensional; the width set to the
// most its bytes could code (plus `more`).
std::function<bool(bytes&)> ccitt_width_held(int64_t more) {
    return [=](bytes& f) {
        const int64_t held = bytes_held(tiff_view{f}, false);
        return held > 0 && set_long(f, 256, static_cast<uint32_t>(held * 8 * 1664 / 6 + more));
    };
}

// Black 8-bit grey pages of 5000 x 3400 pixels (17 MB) in one strip, or strips of 80 rows.
#define TIF_BLACK_GREY(TIFFCP)                                                                                \
    "/usr/bin/convert -size 5000x3400 xc:black -colorspace Gray -depth 8 -compress none TIFF:{DIR}/p.tif && " \
    "/usr/bin/tiffcp " TIFFCP " {DIR}/p.tif {OUT}"
// A black tile of 4112 x 4112 pixels (16.9 MB).
#define TIF_BLACK_TILE(TIFFCP)                                                                                \
    "/usr/bin/convert -size 4112x4112 xc:black -colorspace Gray -depth 8 -compress none TIFF:{DIR}/p.tif && " \
    "/usr/bin/tiffcp -t -w 4112 -l 4112 " TIFFCP " {DIR}/p.tif {OUT}"
// A black bilevel page of 8000 x 8000 pixels in one strip (pnmtotiff's, recompressed): make-up
// codes of some 78 bits a row.
#define TIF_BLACK_G3(TIFFCP)                                                                                   \
    "(printf 'P4 8000 8000\\n'; head -c 8000000 /dev/zero) > {DIR}/b.pbm && /usr/bin/pnmtotiff {DIR}/b.pbm > " \
    "{DIR}/p.tif && /usr/bin/tiffcp " TIFFCP " -r 8000 {DIR}/p.tif {OUT}"
// Alternating pixels, 8000 x 16, in one strip of two-dimensional Group 3 or Group 4 rows.
#define TIF_GREY50_BILEVEL(TIFFCP)                                                               \
    "/usr/bin/convert -size 8000x16 pattern:gray50 -depth 1 -compress none TIFF:{DIR}/p.tif && " \
    "/usr/bin/tiffcp " TIFFCP " -r 16 {DIR}/p.tif {OUT}"

#define TIF_GREY50_BILEVEL_SHORT(TIFFCP)                                                        \
    "/usr/bin/convert -size 8000x2 pattern:gray50 -depth 1 -compress none TIFF:{DIR}/p.tif && " \
    "/usr/bin/tiffcp " TIFFCP " -r 2 {DIR}/p.tif {OUT}"

// The last strip's byte count past the end of the file (the warning -2052): the strips hold what
// they held, the file's end cuts them.
std::function<bool(bytes&)> count_past_end(std::function<bool(bytes&)> first = nullptr) {
    return [first](bytes& f) {
        if (first && !first(f)) return false;
        tiff_view t{f};
        const size_t e = t.entry(279);
        const std::vector<uint32_t> at = values_of(t, 273);
        if (!e || at.empty() || t.get(e + 2, 2) != 4) return false;
        const size_t place = at.size() == 1 ? e + 8 : t.get(e + 8, 4) + (at.size() - 1) * 4;
        t.put(place, 4, static_cast<uint32_t>(f.size() - at.back() + 1));
        return true;
    };
}

// 64 KiB of zeros after the file's end.
std::function<bool(bytes&)> padded(std::function<bool(bytes&)> first) {
    return [first](bytes& f) {
        if (!first(f)) return false;
        f.resize(f.size() + 65536, 0);
        return true;
    };
}

constexpr const char* kPastEnd = "passes the end of the file";

const damaged_row kDamaged[] = {
    // Strips that hold their rows exactly, and a row or a pixel more.
    {"held-none-exact.tif", TIF_BLACK_GREY("-c none -r 80"), count_past_end(), 0, -2052, "", "", kPastEnd},
    // One strip whose count is short of its rows: the rows after it in the file are read, as
    // libtiff reads them.
    {"held-none-one-strip-short-count.tif", TIF_BLACK_GREY("-c none -r 3400"),
     [](bytes& f) { return tiff_view{f}.set(279, 1000); }, 0, -2052, kTiffinfoD, "Bogus \"StripByteCounts\"",
     "short of its rows"},
    {"held-none-row-past.tif", TIF_BLACK_GREY("-c none -r 80"), rows_held(false, 8 * 5000, 1, 1), -2051, 0, "", ""},
    {"held-none-pixel-past.tif", TIF_BLACK_GREY("-c none -r 80"), [](bytes& f) { return set_long(f, 256, 5001); },
     -2051, 0, "", ""},
    // PackBits: 128 bytes in two at most.
    {"held-packbits-near.tif", TIF_BLACK_GREY("-c packbits -r 3400"), rows_held(false, 8 * 5000, 64, 0), 0, -2650, "",
     ""},
    {"held-packbits-past.tif", TIF_BLACK_GREY("-c packbits -r 3400"), rows_held(false, 8 * 5000, 64, 1), -2051, 0, "",
     ""},
    // LZW: 4096 bytes in a 12-bit code at most (the count past the end gives the near row its
    // -2052; the component's -2650 for the strip short of its rows comes beside it).
    {"held-lzw-near.tif", TIF_BLACK_GREY("-c lzw -r 3400"), count_past_end(rows_held(false, 8 * 5000, 2731, 0)), 0,
     -2052, "", "", kPastEnd},
    // Bytes after the strips: the stream's length does not make the strips hold more.
    {"held-lzw-past.tif", TIF_BLACK_GREY("-c lzw -r 3400"), padded(rows_held(false, 8 * 5000, 2731, 1)), -2051, 0, "",
     ""},
    // Deflate: 258 bytes in two bits at most; strips and a tile.
    {"held-zip-near.tif", TIF_BLACK_GREY("-c zip:p9 -r 3400"), rows_held(false, 8 * 5000, 1032, 0), 0, -2650, "", ""},
    {"held-zip-past.tif", TIF_BLACK_GREY("-c zip:p9 -r 3400"), rows_held(false, 8 * 5000, 1032, 1), -2051, 0, "", ""},
    {"held-zip-strips-past.tif", TIF_BLACK_GREY("-c zip:p9 -r 80"), rows_held(false, 8 * 5000, 1032, 1), -2051, 0, "",
     ""},
    {"held-zip-tile-near.tif", TIF_BLACK_TILE("-c zip:p9"), rows_held(true, 8 * 4112, 1032, 0), 0, -2650, "", ""},
    {"held-zip-tile-past.tif", TIF_BLACK_TILE("-c zip:p9"), rows_held(true, 8 * 4112, 1032, 1), -2051, 0, "", ""},
    // One-dimensional Group 3 rows: every row takes its make-up codes.
    {"held-g3-near.tif", TIF_BLACK_G3("-c g3"), ccitt_rows_held(8000, 0), 0, -2650, "", ""},
    {"held-g3-past.tif", TIF_BLACK_G3("-c g3"), ccitt_rows_held(8000, 1), -2051, 0, "", ""},
    // Two-dimensional Group 3 rows: only the strip's first row is bounded by the data; Group 4
    // rows are bounded by memory alone.
    {"held-g3-2d-near.tif", TIF_GREY50_BILEVEL("-c g3:2d"), count_past_end(ccitt_width_held(0)), 0, -2052, "", "",
     kPastEnd},
    {"held-g3-2d-past.tif", TIF_GREY50_BILEVEL("-c g3:2d"), ccitt_width_held(1), -2051, 0, "", ""},
    {"held-g4-wide.tif", TIF_GREY50_BILEVEL_SHORT("-c g4"), count_past_end(ccitt_width_held(1)), 0, -2052, "", "",
     kPastEnd},
    // The fuzzer's Group 3 page 280,831,488 pixels wide from 468 bytes (ImageWidth nine SLONGs):
    // refused for its count, as libtiff refuses it.
    {"tiff-g3-huge-width-fuzz.tif",
     "test -f " QVX_TESTDATA_DIR "/faults/tiff-g3-huge-width-fuzz.tif || exit 77; cp " QVX_TESTDATA_DIR
     "/faults/tiff-g3-huge-width-fuzz.tif {OUT}",
     keep_part(1, 1), -2061, 0, kTiffinfo, "Incorrect count for \"ImageWidth\""},

    {"version41.tif", kGrey, [](bytes& f) { return tiff_view{f}.put(2, 2, 41), true; }, 0, -2052, kTiffinfo,
     "bad version number 41", "version is not 42"},
    {"palette-no-colormap.tif", kPalette, [](bytes& f) { return tiff_view{f}.hide(320); }, 0, -2457, "", ""},
    {"palette-short-colormap.tif", kPalette, [](bytes& f) { return tiff_view{f}.count(320, 48); }, 0, -2457, kTiffinfo,
     "Incorrect count for \"ColorMap\""},
    {"bits-per-sample0.tif", kGrey, [](bytes& f) { return tiff_view{f}.set(258, 0); }, 0, -2456, kTiffinfo,
     "scanline size is zero"},
    {"rows-per-strip0.tif", kGrey, [](bytes& f) { return tiff_view{f}.set(278, 0); }, 0, -2052, kTiffinfo,
     "Bad value 0 for \"RowsPerStrip\"", "RowsPerStrip is 0"},
    {"strip-past-end.tif", kGrey, [](bytes& f) { return tiff_view{f}.set(279, 100000); }, 0, -2052, kTiffinfo,
     "Bogus \"StripByteCounts\"", "passes the end of the file"},
    {"photometric99.tif", kGrey, [](bytes& f) { return tiff_view{f}.set(262, 99); }, 0, -2458, "", ""},
    {"ifd-loop.tif", "/usr/bin/convert {DIR}/grey.pgm {DIR}/src.ppm -compress none TIFF:{OUT}",
     [](bytes& f) {
         tiff_view t{f};
         const size_t second = t.ifd(1);
         if (!second) return false;
         t.put(second + 2 + 12 * t.get(second, 2), 4, static_cast<uint32_t>(t.ifd(0)));
         return true;
     },
     0, -2052, kTiffinfo, "IFD looping", "loops back on itself"},
    {"strip-cut-none.tif", kOneStripNone, strip_near_end, 0, -2650, kTiffinfoD, "Read error on strip"},
    {"strip-cut-packbits.tif", kOneStripPackBits, strip_near_end, 0, -2650, kTiffinfoD, "Read error on strip"},
};

const rows_registration kRegistration{{"tiff", table_rows<kRows>, table_rows<kDamaged>}};

}  // namespace
