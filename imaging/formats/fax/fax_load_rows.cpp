// The fax family's rows of the format load test (imaging/formats/loadtest): a real 1728 x 2200
// text page coded by libtiff's tiffcp (Group 4, Group 3 with and without fill bits, Group 3 2-D)
// and netpbm's pbmtog3, wrapped into each header format by fax_fixture.py and compared with
// ImageMagick's read of the TIFF the data came from; CALS files ImageMagick writes; and hostile
// headers, cut data and unknown codes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "load_rows.h"
#include "platform/common/byte_order.h"

namespace {

using namespace load_test;

#define FAX_FIXTURE(args) "/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/formats/fax/fax_fixture.py " args

const load_row kRows[] = {
    {"cal-g4.cal", FAX_FIXTURE("cals g4 {OUT}"), peer::magick_companion, 0},
    {"cal-magick.cal", FAX_FIXTURE("cals g4 {OUT}.src") " && /usr/bin/convert {OUT}.src.tif CALS:{OUT}", peer::magick,
     0},
    {"btr-g3.btr", FAX_FIXTURE("btr g3 {OUT}"), peer::magick_companion, 0},
    {"btr-g32d.btr", FAX_FIXTURE("btr g32d {OUT}"), peer::magick_companion, 0},
    {"btr-pbmtog3.btr", FAX_FIXTURE("btr pbmtog3 {OUT}"), peer::magick_companion, 0},
    {"ncr-g4.ncr", FAX_FIXTURE("ncr g4 {OUT}"), peer::magick_companion, 0},
    {"ncr-g4-lsb.ncr", FAX_FIXTURE("ncr g4 {OUT} lsb=1"), peer::magick_companion, 0},
    {"ncr-g4-pmi0.ncr", FAX_FIXTURE("ncr g4 {OUT} pmi=0"), peer::magick_companion, 0},
    {"ncr-raw.ncr", FAX_FIXTURE("ncr raw {OUT} pmi=0"), peer::magick_companion, 0},
    {"imt-g4.imt", FAX_FIXTURE("imt g4 {OUT}"), peer::magick_companion, 0},
    {"imt-g4-lsb.imt", FAX_FIXTURE("imt g4 {OUT} lsb=1"), peer::magick_companion, 0},
    {"imt-g4-invert0.imt", FAX_FIXTURE("imt g4 {OUT} invert=0"), peer::magick_companion, 0},
    {"imt-g3fill.imt", FAX_FIXTURE("imt g3fill {OUT}"), peer::magick_companion, 0},
    {"imt-pbmtog3.imt", FAX_FIXTURE("imt pbmtog3 {OUT}"), peer::magick_companion, 0},
    // The magic an earlier writer of ours put (1B 2B 1F 00): still read, with a warning.
    {"imt-old-magic.imt", FAX_FIXTURE("imt g4 {OUT} magic=old"), peer::magick_companion, 0, -1, -2061},
    {"imt-g3-old-magic.imt", FAX_FIXTURE("imt g3fill {OUT} magic=old"), peer::magick_companion, 0, -1, -2061},
    {"imr-g4.ima", FAX_FIXTURE("imr g4 {OUT} offset=1024"), peer::magick_companion, 0},
    {"kfx-g4.kfx", FAX_FIXTURE("kfx g4 {OUT}"), peer::magick_companion, 0},
    {"kfx-g4-offset.kfx", FAX_FIXTURE("kfx g4 {OUT} offset=512"), peer::magick_companion, 0},
    {"lv-g4.lv", FAX_FIXTURE("lv g4 {OUT} lsb=1"), peer::magick_companion, 0},
    {"lv-g4-msb.lv", FAX_FIXTURE("lv g4 {OUT}"), peer::magick_companion, 0},
    {"lv-g3fill.lv", FAX_FIXTURE("lv g3fill {OUT} lsb=1"), peer::magick_companion, 0},
    {"lv-pbmtog3.lv", FAX_FIXTURE("lv pbmtog3 {OUT}"), peer::magick_companion, 0},
};

// ---- headers built byte by byte -------------------------------------------------------------------

bytes cals(const char* pelcnt, int64_t records = 11) {
    const char* keys[] = {"srcdocid: NONE", "dstdocid: NONE", "txtfilid: NONE", "figid: NONE",
                          "srcgph: NONE",   "doccls: NONE",   "rtype: 1",       "rorient: 000,270",
                          pelcnt,           "rdensty: 0200",  "notes: NONE"};
    bytes out;
    for (int64_t i = 0; i < records; ++i) {
        std::string r = keys[i];
        r.resize(128, ' ');
        out.insert(out.end(), r.begin(), r.end());
    }
    if (records == 11) out.resize(out.size() + 640, ' ');
    return out;
}

bytes btr(uint32_t width, uint32_t height, uint8_t storage) {
    bytes out = {0xBB, 0x01, 0x00, 0x01, 200, 0, 200, 0, 1};
    append_le16(out, width);
    out.push_back(storage);
    out.resize(45, 0);
    append_le16(out, height);
    out.resize(128, 0);
    return out;
}

bytes ncr(uint16_t format, uint16_t depth, uint16_t width, uint16_t height) {
    bytes out;
    for (uint32_t v : {0x000A6E6Eu, 94u, 6702u, 0x00010001u, 74u}) append_le32(out, v);
    append_le16(out, format);
    out.resize(60, 0);
    for (uint32_t v : {uint32_t{depth}, uint32_t{depth}, uint32_t{width}, uint32_t{width}, uint32_t{height},
                       uint32_t{height}, 1u, 1u, 0u, 1u, 1u, 0u, 1u, 200u, 200u, 2u, 0u})
        append_le16(out, v);
    return out;
}

bytes imt(uint16_t type, uint8_t format, uint32_t width_bytes, uint32_t height) {
    bytes out = {0x27, 0x43, 0x31, 0x00};
    append_le16(out, type);
    out.push_back(format);
    out.push_back(0);
    append_le32(out, height);
    append_le32(out, width_bytes);
    for (uint8_t b : {200, 0, 0, 0, 1, 0}) out.push_back(b);
    return out;
}

bytes imr(const char* compression, uint32_t width, uint32_t height) {
    bytes out(44, 0);
    std::memcpy(out.data(), "IRCIMAGE", 8);
    std::memcpy(out.data() + 28, compression, 8);
    for (uint32_t v : {width, height, 0u, 0x6E69u, 200u, 200u, 0u, 76u}) append_le32(out, v);
    return out;
}

bytes kfx(uint16_t width_bytes, uint16_t height, uint8_t bits, uint32_t data_length) {
    bytes out = {'.', 'K', 'F', 'X', 128, 0, 1, 0, 7, 0, 0, 0};
    append_le16(out, width_bytes);
    append_le16(out, height);
    for (uint8_t b : {1, 0, 0, 0, 0xC2, 0x1E, 0xC2, 0x1E, 1}) out.push_back(b);
    out.push_back(bits);
    out.resize(92, 0);
    append_le32(out, data_length);
    out.resize(128, 0);
    return out;
}

bytes lv(uint16_t width, uint16_t height, uint8_t compression) {
    bytes out = {0xDC, 0xDC, 0, 0, 0, 0};
    append_le16(out, height);
    append_le16(out, width);
    for (uint8_t b : {uint8_t{1}, uint8_t{0}, compression, uint8_t{1}}) out.push_back(b);
    out.resize(512, ' ');
    return out;
}

// Some coded-looking bytes after a header.
bool with_tail(bytes& f, const bytes& head, size_t tail = 64) {
    f = head;
    f.resize(f.size() + tail, 0x26);
    return true;
}

bool cut_to_third(bytes& f) {
    f.resize(f.size() / 3);
    return true;
}

// Inside a row: the two-dimensional decoder takes data that ends just where a row's tag bit is
// due for an error of its own (-2051).
bool cut_inside_a_row(bytes& f) {
    f.resize(f.size() / 2 + 1);
    return true;
}

// Cut just after an EOL that ends on a byte boundary in the second half of the coded data (11 zero
// bits, then the 1 as the byte's last bit): the data ends where the next row's tag bit is due.
bool cut_at_a_tag_bit(bytes& f) {
    for (size_t i = 128 + (f.size() - 128) / 2; i < f.size(); ++i) {
        if (f[i] == 0x01 && (f[i - 1] & 0x0F) == 0) {
            f.resize(i + 1);
            return true;
        }
    }
    return false;
}

constexpr const char* kEnd = "Unexpected end of data";
constexpr const char* kShortRows = "shorter than the width";

const damaged_row kDamaged[] = {
    // Coded data cut short: the page keeps its size, the rows missing are white, one warning.
    {"cal-cut.cal", FAX_FIXTURE("cals g4 {OUT}"), cut_to_third, 0, -2650, "", "", kEnd},
    {"btr-cut.btr", FAX_FIXTURE("btr g3 {OUT}"), cut_to_third, 0, -2650, "", "", kEnd},
    {"btr-2d-cut.btr", FAX_FIXTURE("btr g32d {OUT}"), cut_inside_a_row, 0, -2650, "", "", kEnd},
    {"ncr-cut.ncr", FAX_FIXTURE("ncr g4 {OUT}"), cut_to_third, 0, -2650, "", "", kEnd},
    {"ncr-raw-cut.ncr", FAX_FIXTURE("ncr raw {OUT} pmi=0"), cut_to_third, 0, -2650, "", "", kEnd},
    {"imt-cut.imt", FAX_FIXTURE("imt g3fill {OUT}"), cut_to_third, 0, -2650, "", "", kEnd},
    {"imr-cut.ima", FAX_FIXTURE("imr g4 {OUT}"), cut_to_third, 0, -2650, "", "", kEnd},
    {"kfx-cut.kfx", FAX_FIXTURE("kfx g4 {OUT}"), cut_to_third, 0, -2650, "", "", kEnd},
    {"lv-cut.lv", FAX_FIXTURE("lv g3fill {OUT} lsb=1"), cut_to_third, 0, -2650, "", "", kEnd},
    {"btr-2d-cut-at-tag.btr", FAX_FIXTURE("btr g32d {OUT}"), cut_at_a_tag_bit, 0, -2650, "", "", kEnd},
    // Rows that end (at their EOL) before the width the header names: white to the width, one
    // warning for the page.
    {"btr-short-rows.btr", FAX_FIXTURE("btr g3 {OUT} width=37 height=40 hwidth=1000"), keep_part(1, 1), 0, -2650, "",
     "", kShortRows},
    {"btr-pbmtog3-short-rows.btr", FAX_FIXTURE("btr pbmtog3 {OUT} width=37 height=40 hwidth=1000"), keep_part(1, 1), 0,
     -2650, "", "", kShortRows},
    {"btr-2d-short-rows.btr", FAX_FIXTURE("btr g32d {OUT} width=37 height=40 hwidth=1000"), keep_part(1, 1), 0, -2650,
     "", "", kShortRows},
    {"imt-short-rows.imt", FAX_FIXTURE("imt g3fill {OUT} width=40 height=40 hwidth=1000"), keep_part(1, 1), 0, -2650,
     "", "", kShortRows},
    {"lv-short-rows.lv", FAX_FIXTURE("lv g3fill {OUT} width=37 height=40 hwidth=1000 lsb=1"), keep_part(1, 1), 0, -2650,
     "", "", kShortRows},
    // Headers naming huge pages in a few bytes: refused before anything is sized from them.
    {"cal-huge.cal", nullptr, [](bytes& f) { return with_tail(f, cals("rpelcnt: 999999,999999")); }, -2051, 0, "", ""},
    {"cal-wide.cal", nullptr, [](bytes& f) { return with_tail(f, cals("rpelcnt: 20000000,000010")); }, -3320, 0, "",
     ""},
    {"btr-huge.btr", nullptr, [](bytes& f) { return with_tail(f, btr(65535, 65535, 1)); }, -2051, 0, "", ""},
    {"ncr-huge.ncr", nullptr, [](bytes& f) { return with_tail(f, ncr(4, 1, 65535, 65535)); }, -2051, 0, "", ""},
    {"ncr-raw-huge.ncr", nullptr, [](bytes& f) { return with_tail(f, ncr(1, 24, 65535, 65535)); }, -2051, 0, "", ""},
    {"imt-huge.imt", nullptr, [](bytes& f) { return with_tail(f, imt(1, 3, 125000, 1000000)); }, -2051, 0, "", ""},
    {"imt-wide.imt", nullptr, [](bytes& f) { return with_tail(f, imt(1, 3, 0x10000000, 2)); }, -3320, 0, "", ""},
    {"imr-huge.ima", nullptr, [](bytes& f) { return with_tail(f, imr("CCITT-G4", 1000000, 1000000)); }, -2051, 0, "",
     ""},
    {"imr-tall.ima", nullptr, [](bytes& f) { return with_tail(f, imr("CCITT-G4", 16, 0xFFFFFFFF)); }, -3320, 0, "", ""},
    {"kfx-huge.kfx", nullptr, [](bytes& f) { return with_tail(f, kfx(65535, 65535, 1, 64)); }, -2051, 0, "", ""},
    {"lv-huge.lv", nullptr, [](bytes& f) { return with_tail(f, lv(65535, 65535, 4)); }, -2051, 0, "", ""},
    // One-dimensional rows of 65535 pixels take 237 bits at least (the white make-up code of 1664
    // pixels is six bits long): 64 KiB of data hold 2216 of them, never 65535, though it holds a
    // byte for every eight rows; two-dimensional rows after the first are bounded by memory only.
    {"btr-1d-rows-near-data.btr", nullptr, [](bytes& f) { return with_tail(f, btr(65535, 2216, 1), 65536); }, 0,
     kAnyWarning, "", ""},
    {"btr-1d-rows-past-data.btr", nullptr, [](bytes& f) { return with_tail(f, btr(65535, 2217, 1), 65536); }, -2051, 0,
     "", ""},
    {"btr-1d-huge-over-64k.btr", nullptr, [](bytes& f) { return with_tail(f, btr(65535, 65535, 1), 65536); }, -2051, 0,
     "", ""},
    // Records without their values, short headers, zero sizes.
    {"cal-no-pelcnt.cal", nullptr, [](bytes& f) { return with_tail(f, cals("rpelcnt:")); }, -2061, 0, "", ""},
    {"cal-zero-lines.cal", nullptr, [](bytes& f) { return with_tail(f, cals("rpelcnt: 001728,000000")); }, -2061, 0, "",
     ""},
    {"cal-short.cal", nullptr, [](bytes& f) { return with_tail(f, cals("rpelcnt: 000016,000016", 7), 0); }, -2061, 0,
     "", ""},
    {"btr-short.btr", nullptr,
     [](bytes& f) {
         f = btr(16, 16, 1);
         f.resize(60);
         return true;
     },
     -2052, 0, "", ""},
    {"btr-zero.btr", nullptr, [](bytes& f) { return with_tail(f, btr(0, 16, 1)); }, -2061, 0, "", ""},
    {"ncr-zero-width.ncr", nullptr, [](bytes& f) { return with_tail(f, ncr(4, 1, 0, 16)); }, -2061, 0, "", ""},
    {"ncr-depth-5.ncr", nullptr, [](bytes& f) { return with_tail(f, ncr(1, 5, 16, 16)); }, -2061, 0, "", ""},
    {"ncr-depth-16.ncr", nullptr, [](bytes& f) { return with_tail(f, ncr(1, 16, 16, 16)); }, -2061, 0, "", ""},
    {"ncr-g4-depth-8.ncr", nullptr, [](bytes& f) { return with_tail(f, ncr(4, 8, 16, 16)); }, -2061, 0, "", ""},
    {"imr-short.ima", nullptr,
     [](bytes& f) {
         f = imr("CCITT-G4", 16, 16);
         f.resize(40);
         return true;
     },
     -2052, 0, "", ""},
    {"imr-zero.ima", nullptr, [](bytes& f) { return with_tail(f, imr("CCITT-G4", 0, 16)); }, -2061, 0, "", ""},
    {"kfx-no-data.kfx", nullptr, [](bytes& f) { return with_tail(f, kfx(2, 16, 1, 0)); }, -2061, 0, "", ""},
    {"kfx-bits-0.kfx", nullptr, [](bytes& f) { return with_tail(f, kfx(2, 16, 0, 64)); }, -2456, 0, "", ""},
    {"kfx-bits-2.kfx", nullptr, [](bytes& f) { return with_tail(f, kfx(2, 16, 2, 64)); }, -2095, 0, "", ""},
    {"lv-zero.lv", nullptr, [](bytes& f) { return with_tail(f, lv(16, 0, 4)); }, -2061, 0, "", ""},
    // Unknown codes.
    {"imt-type-2.imt", nullptr, [](bytes& f) { return with_tail(f, imt(2, 3, 2, 16)); }, -2060, 0, "", ""},
    {"imt-format-2.imt", nullptr, [](bytes& f) { return with_tail(f, imt(1, 2, 2, 16)); }, -2080, 0, "", ""},
    {"ncr-lzw.ncr", nullptr, [](bytes& f) { return with_tail(f, ncr(5, 1, 16, 16)); }, -2460, 0, "", ""},
    {"ncr-format-9.ncr", nullptr, [](bytes& f) { return with_tail(f, ncr(9, 1, 16, 16)); }, -2080, 0, "", ""},
    {"imr-g3.ima", nullptr, [](bytes& f) { return with_tail(f, imr("CCITT-G3", 16, 16)); }, -2443, 0, "", ""},
};

#undef FAX_FIXTURE

const rows_registration kRegistration{{"fax", table_rows<kRows>, table_rows<kDamaged>}};

}  // namespace
