// The IFF rows of the format load test (imaging/formats/loadtest): ILBM files made by netpbm's
// ppmtoilbm (1 to 8 planes, deep, hold-and-modify, raw and ByteRun1, with a mask plane) read as
// ilbmtoppm reads them, and damaged and hostile groups.
#include <cstdint>
#include <vector>

#include "load_rows.h"
#include "platform/common/byte_order.h"

namespace {

using namespace load_test;

#define QUANT(n) "/usr/bin/pnmquant " #n " {DIR}/src.ppm 2>/dev/null | "

const load_row kRows[] = {
    {"ilbm1.iff", "/usr/bin/pgmtopbm {DIR}/grey.pgm | /usr/bin/ppmtoilbm > {OUT}", peer::netpbm, 0},
    {"ilbm1-raw.iff", "/usr/bin/pgmtopbm {DIR}/grey.pgm | /usr/bin/ppmtoilbm -nocompress > {OUT}", peer::netpbm, 0},
    {"ilbm2.iff", QUANT(4) "/usr/bin/ppmtoilbm > {OUT}", peer::netpbm, 0},
    {"ilbm3.iff", QUANT(8) "/usr/bin/ppmtoilbm > {OUT}", peer::netpbm, 0},
    {"ilbm4.iff", QUANT(16) "/usr/bin/ppmtoilbm > {OUT}", peer::netpbm, 0},
    {"ilbm4-raw.iff", QUANT(16) "/usr/bin/ppmtoilbm -nocompress > {OUT}", peer::netpbm, 0},
    {"ilbm5.iff", QUANT(32) "/usr/bin/ppmtoilbm > {OUT}", peer::netpbm, 0},
    {"ilbm6.iff", QUANT(64) "/usr/bin/ppmtoilbm -maxplanes 8 > {OUT}", peer::netpbm, 0},
    {"ilbm8.iff", QUANT(200) "/usr/bin/ppmtoilbm -maxplanes 8 > {OUT}", peer::netpbm, 0},
    {"ilbm8-raw.iff", QUANT(200) "/usr/bin/ppmtoilbm -maxplanes 8 -nocompress > {OUT}", peer::netpbm, 0},
    {"ilbm24.iff", "/usr/bin/ppmtoilbm {DIR}/src.ppm > {OUT}", peer::netpbm, 0},
    {"ilbm24-force.iff", "/usr/bin/ppmtoilbm -24force {DIR}/small.ppm > {OUT}", peer::netpbm, 0},
    {"ilbm24-raw.iff", "/usr/bin/ppmtoilbm -24force -nocompress {DIR}/small.ppm > {OUT}", peer::netpbm, 0},
    // A 6-plane modification sets a 4-bit channel, v x 17; ilbmtoppm keeps the low four bits of
    // the colour to the left instead, so the two differ by less than 16.
    {"ilbm-ham6.iff", "/usr/bin/ppmtoilbm -ham6 {DIR}/src.ppm > {OUT}", peer::netpbm, 15},
    {"ilbm-ham8.iff", "/usr/bin/ppmtoilbm -ham8 {DIR}/src.ppm > {OUT}", peer::netpbm, 0},
    {"ilbm-ham8-raw.iff", "/usr/bin/ppmtoilbm -ham8 -nocompress {DIR}/small.ppm > {OUT}", peer::netpbm, 0},
    // A mask plane after the bit planes of every row: read and dropped, the rows stay in step.
    {"ilbm-mask.iff",
     "/usr/bin/pgmtopbm -threshold {DIR}/grey.pgm > {OUT}.pbm && " QUANT(
         16) "/usr/bin/ppmtoilbm -maskfile {OUT}.pbm > {OUT}",
     peer::netpbm, 0},
};

// A group of the given chunks: "FORM", its size (0: the chunks' length), "ILBM", the chunks.
bytes group(const std::vector<bytes>& chunks, uint32_t size = 0) {
    bytes body;
    for (const bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    bytes f;
    append_be32(f, 0x464F524D);
    append_be32(f, size ? size : static_cast<uint32_t>(body.size() + 4));
    append_be32(f, 0x494C424D);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// A chunk: id, the size field (data's length unless given), the data.
bytes chunk(const char* id, const bytes& data, int64_t size = -1) {
    bytes c(id, id + 4);
    append_be32(c, static_cast<uint32_t>(size < 0 ? static_cast<int64_t>(data.size()) : size));
    c.insert(c.end(), data.begin(), data.end());
    if (data.size() & 1) c.push_back(0);
    return c;
}

bytes bmhd(uint16_t w, uint16_t h, uint8_t planes, uint8_t compression, uint8_t masking = 0) {
    bytes d;
    append_be16(d, w);
    append_be16(d, h);
    append_be32(d, 0);
    d.insert(d.end(), {planes, masking, compression, 0});
    append_be16(d, 0);
    d.insert(d.end(), {1, 1});
    append_be16(d, w);
    append_be16(d, h);
    return d;
}

const damaged_row kDamaged[] = {
    // Bodies cut short: the rows they do not reach come as zeros with a warning.
    {"ilbm24-cut.iff", "/usr/bin/ppmtoilbm {DIR}/src.ppm > {OUT}",
     [](bytes& f) {
         f.resize(f.size() * 2 / 3);
         return true;
     },
     0, -2650, "", ""},
    {"ilbm8-raw-cut.iff", QUANT(200) "/usr/bin/ppmtoilbm -maxplanes 8 -nocompress > {OUT}",
     [](bytes& f) {
         f.resize(f.size() / 2);
         return true;
     },
     0, -2650, "", ""},
    // A colour map whose size runs past the end of the file (and of its group, which claims as much).
    {"ilbm-cmap-past-end.iff", nullptr,
     [](bytes& f) {
         f = group({chunk("BMHD", bmhd(8, 8, 1, 0)), chunk("CMAP", bytes(6, 0x40), 0x7FFFFFF0)}, 0xFFFFFFF0);
         return true;
     },
     -2060, 0, "", ""},
    // A body larger than its group.
    {"ilbm-body-past-group.iff", nullptr,
     [](bytes& f) {
         f = group({chunk("BMHD", bmhd(8, 8, 1, 0)), chunk("BODY", bytes(16, 0x55), 4000)});
         f.resize(f.size() + 4000, 0x55);
         return true;
     },
     -2060, 0, "", ""},
    {"ilbm-200-planes.iff", nullptr,
     [](bytes& f) {
         f = group({chunk("BMHD", bmhd(8, 8, 200, 0)), chunk("BODY", bytes(400, 0))});
         return true;
     },
     -2060, 0, "", ""},
    {"ilbm-no-planes.iff", nullptr,
     [](bytes& f) {
         f = group({chunk("BMHD", bmhd(8, 8, 0, 0)), chunk("BODY", bytes(16, 0))});
         return true;
     },
     -2061, 0, "", ""},
    {"ilbm-zero-width.iff", nullptr,
     [](bytes& f) {
         f = group({chunk("BMHD", bmhd(0, 8, 1, 0)), chunk("BODY", bytes(16, 0))});
         return true;
     },
     -2061, 0, "", ""},
    // 65535 x 65535 x 24 planes from a few runs: refused before the raster is allocated.
    {"ilbm-huge.iff", nullptr,
     [](bytes& f) {
         bytes runs;
         for (int i = 0; i < 200; ++i) runs.insert(runs.end(), {0x81, 0x00});
         f = group({chunk("BMHD", bmhd(65535, 65535, 24, 1)), chunk("BODY", runs)});
         return true;
     },
     -2051, 0, "", ""},
    {"ilbm-short-bmhd.iff", nullptr,
     [](bytes& f) {
         bytes short_header = bmhd(8, 8, 1, 0);
         short_header.resize(12);
         f = group({chunk("BMHD", short_header), chunk("BODY", bytes(16, 0))});
         return true;
     },
     -2060, 0, "", ""},
    // No body: the page does not exist.
    {"ilbm-no-body.iff", nullptr,
     [](bytes& f) {
         f = group({chunk("BMHD", bmhd(8, 8, 1, 0)), chunk("CMAP", bytes(6, 0x40))});
         return true;
     },
     -2060, 0, "", ""},
};

#undef QUANT

const rows_registration kRegistration{{"iff", table_rows<kRows>, table_rows<kDamaged>}};

}  // namespace
