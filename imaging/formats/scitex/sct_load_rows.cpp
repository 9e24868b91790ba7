// The Scitex CT rows of the format load test (imaging/formats/loadtest): CMYK files of the family's
// generator (make_sct.py; ImageMagick reads the format but does not write it) compared with
// ImageMagick's CMYK samples, and damaged and hostile headers. Files of fewer separations are
// checked in the family's own tests: ImageMagick does not take the separation mask into account.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "load_rows.h"

namespace {

using namespace load_test;

#define MAKE_SCT "/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/formats/scitex/make_sct.py "
#define MAGICK_CMYK "/usr/bin/convert SCT:{OUT} -depth 16 PAM:-"

const load_row kRows[] = {
    {"gen-cmyk.sct", MAKE_SCT "{DIR}/src.ppm {OUT}", peer::command, 0, -1, 0, false, 1, MAGICK_CMYK},
    {"gen-cmyk-small.sct", MAKE_SCT "{DIR}/small.ppm {OUT}", peer::command, 0, -1, 0, false, 1, MAGICK_CMYK},
    {"gen-cmyk-grey.sct", MAKE_SCT "{DIR}/grey.pgm {OUT}", peer::command, 0, -1, 0, false, 1, MAGICK_CMYK},
};

// A header of the counts given (text), four separations, and the bytes after it.
bytes sct(int64_t lines, int64_t pixels, uint8_t separations, size_t data) {
    bytes f(2048 + data, 0);
    std::memcpy(f.data(), "hostile.sct", 11);
    f[80] = 'C';
    f[81] = 'T';
    f[1025] = separations;
    f[1027] = 0x0F;
    std::snprintf(reinterpret_cast<char*>(f.data()) + 1056, 13, "%+012lld", static_cast<long long>(lines));
    std::snprintf(reinterpret_cast<char*>(f.data()) + 1068, 13, "%+012lld", static_cast<long long>(pixels));
    return f;
}

std::function<bool(bytes&)> made(bytes file) {
    return [file](bytes& f) {
        f = file;
        return true;
    };
}

const damaged_row kDamaged[] = {
    {"sct-cut.sct", MAKE_SCT "{DIR}/src.ppm {OUT}", keep_part(1, 2), 0, -2650, "", ""},
    {"sct-billion-lines.sct", nullptr, made(sct(1000000000, 1000000000, 4, 64)), -2051, 0, "", ""},
    {"sct-billion-pixels.sct", nullptr, made(sct(2, 1000000000, 4, 64)), -2051, 0, "", ""},
    {"sct-zero-lines.sct", nullptr, made(sct(0, 10, 4, 64)), -2061, 0, "", ""},
    {"sct-negative-pixels.sct", nullptr, made(sct(4, -10, 4, 64)), -2061, 0, "", ""},
    {"sct-five-separations.sct", nullptr, made(sct(2, 2, 5, 64)), -2112, 0, "", ""},
};

const rows_registration kRegistration{{"scitex", table_rows<kRows>, table_rows<kDamaged>}};

}  // namespace
