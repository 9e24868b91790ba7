// The IBM print-stream rows of the format load test (imaging/formats/loadtest): text pages netpbm
// draws, saved by our IOCA and MO:DCA writers in every coding (ioca_fixture.py) and compared with
// ImageMagick's read of the TIFF they came from, the same document as AFP, and hostile files:
// fields past the end, self-defining fields without end, huge tile grids, zero sizes, compressions
// nobody decodes.
#include <cstdint>
#include <vector>

#include "ioca_bytes_testing.h"
#include "load_rows.h"

namespace {

using namespace load_test;
using ioca_testing::segment;
using ioca_testing::segment_spec;

#define IOCA_FIXTURE(args)                                                                     \
    "/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/formats/ioca/ioca_fixture.py " QVX_BINARY_DIR \
    "/lib/"                                                                                    \
    "libpxcore.so " args

const load_row kRows[] = {
    {"g4.ica", IOCA_FIXTURE("ioca g4 {OUT}"), peer::magick_companion, 0},
    {"g3.ica", IOCA_FIXTURE("ioca g3 {OUT}"), peer::magick_companion, 0},
    {"mmr.ica", IOCA_FIXTURE("ioca mmr {OUT}"), peer::magick_companion, 0},
    {"g4.mod", IOCA_FIXTURE("modca g4 {OUT}"), peer::magick_companion, 0},
    {"g3.mod", IOCA_FIXTURE("modca g3 {OUT}"), peer::magick_companion, 0},
    {"mmr.mod", IOCA_FIXTURE("modca mmr {OUT} width=1728 height=300"), peer::magick_companion, 0},
    {"g4-two-pages.mod", IOCA_FIXTURE("modca g4 {OUT} pages=2"), peer::magick_companion, 0},
    {"g4.afp", IOCA_FIXTURE("modca g4 {OUT} afp"), peer::magick_companion, 0},
};

bool made(bytes& f, const bytes& content) {
    f = content;
    return true;
}

segment_spec with(uint8_t compression, bytes extra = {}) {
    segment_spec s;
    s.compression = compression;
    s.extra = std::move(extra);
    s.data = ioca_testing::white_g4(16);
    return s;
}

// A segment whose every byte after the first is a Begin Image Content without its end.
bytes unended_contents() {
    bytes s = {0x70, 0x00};
    for (int i = 0; i < 200000; ++i) s.insert(s.end(), {0x91, 0x00});
    return s;
}

// A segment of a tile grid of 65535 x 65535 tiles of 65535 x 65535 pixels, its directory naming
// them solid.
bytes huge_grid() {
    segment_spec s = with(
        0x82, {0x9D, 0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0x9E, 0x04, 0x00, 0x00, 0x00, 0x00});
    s.image_data = false;
    return segment(s);
}

// A page of 65535 x 65535 pixels around 20 KB of coded data in the given coding, bytes no encoder
// wrote: where the data could fill the page (two-dimensional rows take a bit), the page is made
// and decoded as far as the data goes; no allocation of the page's size may end the process.
bytes square_page(uint8_t compression) {
    segment_spec s;
    s.width = 65535;
    s.height = 65535;
    s.compression = compression;
    uint32_t x = 12345;
    for (int i = 0; i < 20000; ++i) {
        x = x * 1103515245u + 12345u;
        s.data.push_back(static_cast<uint8_t>(x >> 16));
    }
    return segment(s);
}

// Files another program made of a 400 x 200 page of noise in Group 4 (a segment, a MO:DCA
// document and an AFP stream of two pages each), their Image Size Parameter then set to 65535 x
// 65535: the page is made as run ends and decoded as far as the data goes.
#define IOCA_FAULT(name) \
    "test -f " QVX_TESTDATA_DIR "/faults/" name " || exit 77; cp " QVX_TESTDATA_DIR "/faults/" name " {OUT}"

bool as_made(bytes&) { return true; }

const damaged_row kDamaged[] = {
    {"ioca-ioca-g4-noise-400x200-huge-size.ica", IOCA_FAULT("ioca-ioca-g4-noise-400x200-huge-size.bin"), as_made, 0,
     -2650, "", ""},
    {"ioca-modca-2pages-huge-size.mod", IOCA_FAULT("ioca-modca-2pages-huge-size.bin"), as_made, 0, -2650, "", ""},
    {"ioca-afp-2pages-huge-size.afp", IOCA_FAULT("ioca-afp-2pages-huge-size.bin"), as_made, 0, -2650, "", ""},
    {"square-65535-g4.ica", nullptr, [](bytes& f) { return made(f, square_page(0x82)); }, 0, -2650, "", ""},
    {"square-65535-g4.mod", nullptr, [](bytes& f) { return made(f, ioca_testing::modca({square_page(0x82)})); }, 0,
     -2650, "", ""},
    {"square-65535-g4.afp", nullptr,
     [](bytes& f) { return made(f, ioca_testing::afp(ioca_testing::modca({square_page(0x82)}))); }, 0, -2650, "", ""},
    // One-dimensional rows of 65535 pixels take some 30 bytes each: 20 KB could never fill the page.
    {"square-65535-mh.mod", nullptr, [](bytes& f) { return made(f, ioca_testing::modca({square_page(0x80)})); }, -2051,
     0, "", ""},
    {"square-65535-mr.afp", nullptr,
     [](bytes& f) { return made(f, ioca_testing::afp(ioca_testing::modca({square_page(0x81)}))); }, 0, -2650, "", ""},
    {"square-65535-mmr.ica", nullptr, [](bytes& f) { return made(f, square_page(0x01)); }, -2520, 0, "", ""},
    // A self-defining field longer than the file.
    {"field-past-end.ica", nullptr,
     [](bytes& f) {
         return made(f, segment(with(0x82, {0x9F, 0xF0, 0x01, 0x02})));
     },
     -2061, 0, "", ""},
    // A structured field longer than the file, cutting the segment.
    {"sf-past-end.mod", nullptr,
     [](bytes& f) {
         bytes m = ioca_testing::modca({segment(with(0x82))});
         m.resize(40);
         m[24] = 0x7F;  // the Image Picture Data field claims 32 KiB
         return made(f, m);
     },
     -2061, 0, "", ""},
    {"unended-contents.ica", nullptr, [](bytes& f) { return made(f, unended_contents()); }, -2051, 0, "", ""},
    {"huge-grid.ica", nullptr, [](bytes& f) { return made(f, huge_grid()); }, -2061, 0, "", ""},
    {"tiles-across-0.ica", nullptr,
     [](bytes& f) {
         return made(f, segment(with(0x82, {0x9D, 0x09, 0x00, 0x10, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0x10})));
     },
     -2061, 0, "", ""},
    {"width-0.ica", nullptr,
     [](bytes& f) {
         segment_spec s = with(0x82);
         s.width = 0;
         return made(f, segment(s));
     },
     -2061, 0, "", ""},
    {"height-0.mod", nullptr,
     [](bytes& f) {
         segment_spec s = with(0x82);
         s.height = 0;
         return made(f, ioca_testing::modca({segment(s)}));
     },
     -2061, 0, "", ""},
    {"rl4.ica", nullptr, [](bytes& f) { return made(f, segment(with(0x06))); }, -2510, 0, "", ""},
    {"compression-0b.ica", nullptr, [](bytes& f) { return made(f, segment(with(0x0B))); }, -2510, 0, "", ""},
    {"compression-42.mod", nullptr, [](bytes& f) { return made(f, ioca_testing::modca({segment(with(0x42))})); }, -2510,
     0, "", ""},
    {"abic.ica", nullptr, [](bytes& f) { return made(f, segment(with(0x08))); }, -2484, 0, "", ""},
    {"abic-concatenated.afp", nullptr,
     [](bytes& f) { return made(f, ioca_testing::afp(ioca_testing::modca({segment(with(0x0A))}))); }, -2484, 0, "", ""},
    // A segment that ends before its image data.
    {"no-image-data.ica", nullptr,
     [](bytes& f) {
         segment_spec s = with(0x82);
         s.image_data = false;
         s.end = false;
         return made(f, segment(s));
     },
     -2051, 0, "", ""},
};

#undef IOCA_FIXTURE
#undef IOCA_FAULT

const rows_registration kRegistration{{"ioca", table_rows<kRows>, table_rows<kDamaged>}};

}  // namespace
