// The Photo CD rows of the format load test (imaging/formats/loadtest): packs written by
// ImageMagick, their three stored resolutions compared with the family generator's conversion of
// the same rows (ImageMagick's own reading leaves luminance unscaled); packs with 4Base and 16Base
// residuals coded by the generator (make_pcd.py), compared with the pixels it computed; damaged
// and hostile packs.
#include <cstdint>
#include <vector>

#include "load_rows.h"

namespace {

using namespace load_test;

#define MAKE_PCD "/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/formats/pcd/make_pcd.py "
#define MAGICK_PCD "/usr/bin/convert {DIR}/src.ppm -resize 768x512! PCD:{OUT}"
#define DECODE(page) MAKE_PCD "--decode " #page " {OUT}"
#define RESIDUALS(options) "mkdir -p {OUT}.d && " MAKE_PCD options " --expect {OUT}.d {DIR}/src.ppm {OUT}"
#define EXPECTED(page) "cat {OUT}.d/page" #page ".ppm"

const load_row kRows[] = {
    {"magick-base.pcd", MAGICK_PCD, peer::command, 0, -1, 0, false, 1, DECODE(1)},
    {"magick-base4.pcd", MAGICK_PCD, peer::command, 0, -1, 0, false, 2, DECODE(2)},
    {"magick-base16.pcd", MAGICK_PCD, peer::command, 0, -1, 0, false, 3, DECODE(3)},
    {"gen-4base.pcd", RESIDUALS(""), peer::command, 0, -1, 0, false, 4, EXPECTED(4)},
    {"gen-16base.pcd", RESIDUALS("--16base"), peer::command, 0, -1, 0, false, 5, EXPECTED(5)},
    {"gen-16base-page1.pcd", RESIDUALS("--16base"), peer::command, 0, -1, 0, false, 1, EXPECTED(1)},
};

constexpr size_t kSector = 2048;

// Sets the 16-bit attribute at bytes b[i], b[i + 1] (every fourth byte from 64).
void attribute16(bytes& f, int i, uint16_t v) {
    f[64 + 4 * i] = static_cast<uint8_t>(v >> 8);
    f[64 + 4 * (i + 1)] = static_cast<uint8_t>(v);
}

uint16_t attribute16(const bytes& f, int i) { return static_cast<uint16_t>(f[64 + 4 * i] << 8 | f[64 + 4 * (i + 1)]); }

damaged_row on_page(damaged_row row, int32_t page) {
    row.page = page;
    return row;
}

std::vector<damaged_row> damaged() {
    return {
        // The Base image cut in half: the rows before the cut are delivered, the page fails.
        {"pcd-base-cut.pcd", MAGICK_PCD, keep_part(1, 2), -2051, 0, "", ""},
        // 4Base residuals cut short: the page with a warning.
        on_page({"pcd-residuals-cut.pcd", RESIDUALS(""),
                 [](bytes& f) {
                     f.resize(389 * kSector + 5000);
                     return true;
                 },
                 0, -2650, "", ""},
                4),
        // A residual stream of codes no table has: the page, degraded, with warnings.
        on_page({"pcd-residuals-garbage.pcd", RESIDUALS(""),
                 [](bytes& f) {
                     for (size_t i = 389 * kSector + 3000; i < f.size(); ++i) f[i] = 0xE7;
                     return true;
                 },
                 0, -1000, "", "", "Global memory"},
                4),
        // The 4Base table sector past the end of the file.
        on_page({"pcd-table-outside.pcd", RESIDUALS(""),
                 [](bytes& f) {
                     f.resize(388 * kSector);
                     return true;
                 },
                 -2061, 0, "", ""},
                4),
        // 16Base data sectors (u, v) past the end; then the stop offset itself.
        on_page({"pcd-16base-outside.pcd", RESIDUALS("--16base"),
                 [](bytes& f) {
                     const size_t at = (attribute16(f, 3) + 10) * kSector;
                     f[at] = f[at + 2] = 0x7F;
                     return true;
                 },
                 -2061, 0, "", ""},
                5),
        on_page({"pcd-stop-outside.pcd", RESIDUALS("--16base"),
                 [](bytes& f) {
                     attribute16(f, 3, 0xFFF0);
                     return true;
                 },
                 -2061, 0, "", ""},
                5),
        // A page the pack does not have.
        on_page({"pcd-no-page4.pcd", MAGICK_PCD, [](bytes&) { return true; }, -2005, 0, "", ""}, 4),
        on_page({"pcd-page6.pcd", RESIDUALS("--16base"), [](bytes&) { return true; }, -2005, 0, "", ""}, 6),
    };
}

const rows_registration kRegistration{{"pcd", table_rows<kRows>, damaged}};

}  // namespace
