// The PNG family's rows of the format load test (imaging/formats/loadtest): files made by netpbm
// and ImageMagick, the shared PngSuite, and damaged files written byte by byte.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "load_rows.h"
#include "platform/common/byte_order.h"

namespace {

using namespace load_test;

const load_row kRows[] = {
    // PNG, made by netpbm and ImageMagick.
    {"grey1.png", "/usr/bin/convert {DIR}/grey.pgm -threshold 50% -depth 1 PNG:{OUT}", peer::pngtopam, 0},
    {"grey2.png", "/usr/bin/convert {DIR}/grey.pgm -depth 2 -define png:bit-depth=2 PNG8:{OUT}", peer::pngtopam, 0},
    // 2-bit grey rows of zeros at Deflate's best ratio: the page's 8-bit samples are four times the
    // rows' bytes.
    {"grey2-zeros.png",
     "/usr/bin/convert -size 4608x4608 xc:black -colorspace Gray -depth 2 -define png:bit-depth=2 "
     "-define png:color-type=0 -define png:compression-level=9 PNG:{OUT}",
     peer::pngtopam, 0},
    {"grey4.png", "/usr/bin/convert {DIR}/grey.pgm -depth 4 -define png:color-type=0 -define png:bit-depth=4 PNG:{OUT}",
     peer::pngtopam, 0},
    {"grey8.png", "/usr/bin/pnmtopng {DIR}/grey.pgm > {OUT}", peer::pngtopam, 0},
    {"grey16.png",
     "/usr/bin/convert {DIR}/src16.ppm -colorspace Gray -define png:color-type=0 "
     "-define png:bit-depth=16 PNG:{OUT}",
     peer::pngtopam, 0},
    {"rgb8.png", "/usr/bin/pnmtopng {DIR}/src.ppm > {OUT}", peer::pngtopam, 0},
    {"rgb16.png", "/usr/bin/convert {DIR}/src16.ppm PNG48:{OUT}", peer::pngtopam, 0},
    {"rgb16i.png", "/usr/bin/pnmtopng -interlace {DIR}/src16.ppm > {OUT}", peer::pngtopam, 0},
    {"rgb8i.png", "/usr/bin/pnmtopng -interlace {DIR}/src.ppm > {OUT}", peer::pngtopam, 0},
    {"palette8.png", "/usr/bin/pnmquant 200 {DIR}/src.ppm | /usr/bin/pnmtopng > {OUT}", peer::pngtopam, 0},
    {"palette4.png", "/usr/bin/pnmquant 16 {DIR}/src.ppm | /usr/bin/pnmtopng > {OUT}", peer::pngtopam, 0},
    {"rgba8.png", "/usr/bin/convert {DIR}/alpha.pam PNG32:{OUT}", peer::pngtopam, 0},
    {"rgba16.png",
     "/usr/bin/convert {DIR}/src16.ppm \\( -size 61x45 gradient:black-white \\) -alpha off "
     "-compose CopyOpacity -composite -depth 16 PNG64:{OUT}",
     peer::pngtopam, 0},
    {"greya8.png", "/usr/bin/convert {DIR}/alpha.pam -colorspace Gray -type GrayscaleAlpha PNG:{OUT}", peer::pngtopam,
     0},
    // A transparent colour (tRNS) in each of the three colour types that carry one; black too.
    {"trns-grey.png", "/usr/bin/pnmtopng -transparent =gray50 {DIR}/keyed.pgm > {OUT}", peer::pngtopam, 0, -1, 0, true},
    {"trns-rgb.png", "/usr/bin/pnmtopng -transparent =rgb:ff/00/00 {DIR}/keyed.ppm > {OUT}", peer::pngtopam, 0, -1, 0,
     true},
    {"trns-black.png", "/usr/bin/pnmtopng -transparent =rgb:00/00/00 {DIR}/keyed.ppm > {OUT}", peer::pngtopam, 0, -1, 0,
     true},
    // 1-, 2- and 4-bit grey: the transparent level is named on the page's 8-bit scale.
    {"trns-grey1.png",
     "/usr/bin/pamdepth 1 {DIR}/keyed.pgm | /usr/bin/pnmtopng -force -transparent =rgb:ff/ff/ff > {OUT}",
     peer::pngtopam, 0, -1, 0, true},
    {"trns-grey2.png",
     "/usr/bin/pamdepth 3 {DIR}/keyed.pgm | /usr/bin/pnmtopng -force -transparent =rgb:ff/ff/ff > {OUT}",
     peer::pngtopam, 0, -1, 0, true},
    {"trns-grey4.png",
     "/usr/bin/pamdepth 15 {DIR}/keyed.pgm | /usr/bin/pnmtopng -force -transparent =rgb:77/77/77 > {OUT}",
     peer::pngtopam, 0, -1, 0, true},
    {"trns-palette.png",
     "/usr/bin/convert {DIR}/keyed.ppm -posterize 3 PPM:- | "
     "/usr/bin/pnmtopng -transparent =rgb:ff/00/00 > {OUT}",
     peer::pngtopam, 0, -1, 0, true},
};

std::vector<load_row> png_load_rows() {
    std::vector<load_row> rows(std::begin(kRows), std::end(kRows));
    static std::vector<std::string> names;  // the rows point into it
    if (names.empty()) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(suite_dir(), ec)) {
            const std::string name = e.path().filename().string();
            // x*: the damaged files, refused (the PNG tests cover them).
            if (e.path().extension() == ".png" && name[0] != 'x') names.push_back("pngsuite/" + name);
        }
        std::sort(names.begin(), names.end());
    }
    // 16-bit transparent colours above 255 cannot be a page's colour: the load says so.
    const auto warning_of = [](const std::string& name) -> int64_t {
        for (const char* keyed16 : {"tbbn2c16", "tbgn2c16", "tbwn0g16"}) {
            if (name.find(keyed16) != std::string::npos) return -4750;
        }
        return 0;
    };
    for (const std::string& name : names)
        rows.push_back({name.c_str(), nullptr, peer::pngtopam, 0, -1, warning_of(name)});
    return rows;
}

// PNG files written byte by byte, for damage the peer tools cannot be asked to make.
uint32_t crc32(const uint8_t* p, size_t n, uint32_t crc = 0xFFFFFFFFu) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc;
}

void png_chunk(bytes& out, const char* type, const bytes& data) {
    append_be32(out, static_cast<uint32_t>(data.size()));
    bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    append_be32(out, crc32(typed.data(), typed.size()) ^ 0xFFFFFFFFu);
}

// A zlib stream of one stored block (the data as it stands).
bytes zlib_stored(const bytes& data) {
    bytes z = {0x78, 0x01, 0x01};
    append_le16(z, static_cast<uint32_t>(data.size()));
    append_le16(z, static_cast<uint32_t>(~data.size()) & 0xFFFF);
    z.insert(z.end(), data.begin(), data.end());
    uint32_t a = 1, b = 0;
    for (uint8_t c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    append_be32(z, b << 16 | a);
    return z;
}

// An 8-bit 4 x 4 PNG of colour type 0 or 3 with the given filtered rows (filter byte first) and,
// for type 3, a palette of the given size; idat replaces the image data when not empty.
bytes png_file(uint8_t colour_type, const bytes& rows, int palette_entries = 0, const bytes& idat = {}) {
    bytes out = {137, 80, 78, 71, 13, 10, 26, 10};
    bytes ihdr;
    append_be32(ihdr, 4);
    append_be32(ihdr, 4);
    ihdr.insert(ihdr.end(), {8, colour_type, 0, 0, 0});
    png_chunk(out, "IHDR", ihdr);
    if (palette_entries > 0) {
        bytes plte;
        for (int i = 0; i < palette_entries; ++i) plte.insert(plte.end(), {uint8_t(40 * i), 0, uint8_t(255 - 40 * i)});
        png_chunk(out, "PLTE", plte);
    }
    png_chunk(out, "IDAT", idat.empty() ? zlib_stored(rows) : idat);
    png_chunk(out, "IEND", {});
    return out;
}

bytes png_rows(uint8_t row1_filter, uint8_t top_index) {
    bytes rows;
    for (uint8_t y = 0; y < 4; ++y) {
        rows.push_back(y == 1 ? row1_filter : 0);
        for (uint8_t x = 0; x < 4; ++x) rows.push_back(static_cast<uint8_t>(std::min<int>((x + y) % 3, top_index)));
    }
    rows[1] = top_index;
    return rows;
}

// The files of the shared faults folder (the row is skipped where it is absent).
#define PNG_FAULT(name) \
    "test -f " QVX_TESTDATA_DIR "/faults/" name " || exit 77; cp " QVX_TESTDATA_DIR "/faults/" name " {OUT}"

bool as_made(bytes&) { return true; }

const damaged_row kDamaged[] = {
    // PNG: unknown filter types and indices past the palette still load, with a warning.
    {"filter5.png", nullptr,
     [](bytes& f) {
         f = png_file(0, png_rows(5, 2));
         return true;
     },
     0, -2051, "/usr/bin/pngcheck -v {OUT} 2>&1", "invalid row-filter type"},
    {"index-past-plte.png", nullptr,
     [](bytes& f) {
         f = png_file(3, png_rows(0, 5), 3);
         return true;
     },
     0, -2051, "", ""},
    // A header that asks for more rows than the file's data could fill is refused before the page
    // is made (19 x 788529161 from 60 bytes would be 15 GB).
    {"huge-height.png", nullptr,
     [](bytes& f) {
         f = png_file(0, png_rows(0, 2));
         store_be32(&f[20], 0x2F000009);
         const uint32_t crc = crc32(&f[12], 17) ^ 0xFFFFFFFFu;
         store_be32(&f[29], crc);
         return true;
     },
     -2051, 0, "", ""},
    // Checksums that do not match: the picture loads, and the load says the file is damaged.
    {"png-idat-byte-changed.png", PNG_FAULT("png-idat-byte-changed.png"), as_made, 0, -2051,
     "/usr/bin/pngcheck {OUT} 2>&1", "inflate error", "PNG chunk IDAT: CRC does not match"},
    {"png-ihdr-crc-wrong.png", PNG_FAULT("png-ihdr-crc-wrong.png"), as_made, 0, -2051, "/usr/bin/pngcheck {OUT} 2>&1",
     "CRC error in chunk IHDR", "PNG chunk IHDR: CRC does not match"},
    // Damaged Deflate data is a compression error, not an internal one.
    {"reserved-block.png", nullptr,
     [](bytes& f) {
         f = png_file(0, {}, 0, {0x78, 0x01, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00});
         return true;
     },
     -400, 0, "/usr/bin/pngcheck {OUT} 2>&1", "ERROR"},
};

const rows_registration kRegistration{{"png", png_load_rows, table_rows<kDamaged>}};

}  // namespace
