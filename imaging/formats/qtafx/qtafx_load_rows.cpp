// The QuickTime and AFX rows of the format load test (imaging/formats/loadtest): damaged and
// hostile files around cjpeg output (atoms of size 1 to 7, a frame the JFIF filter refuses, an AFX
// header cut short). Good files are compared with ffmpeg and djpeg in qtafx_sotest.cpp, since the
// peers read the JPEG data, not the wrapper.
#include <cstdint>
#include <cstring>
#include <vector>

#include "load_rows.h"
#include "platform/common/byte_order.h"

namespace {

using namespace load_test;

constexpr const char* kJpeg = "/usr/bin/cjpeg -outfile {OUT} {DIR}/small.ppm";

bytes atom(const char* type, const bytes& data, int64_t size = -1) {
    bytes out;
    append_be32(out, static_cast<uint32_t>(size < 0 ? static_cast<int64_t>(data.size()) + 8 : size));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

bytes joined(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An AFX header (zero fields, stored XOR 0x01) of n bytes ahead of data.
bytes afx(const bytes& data, size_t n = 1024) {
    bytes out(n, 0x01);
    std::memcpy(out.data() + 1, "AFX", 3);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

const damaged_row kDamaged[] = {
    // Sizes 1 to 7 do not move the walk on: it ends there, and no frame is found.
    {"qt-atom-size-1.mov", kJpeg,
     [](bytes& f) {
         f = joined({atom("moov", bytes(8, 0)), atom("mdat", f, 1)});
         return true;
     },
     -2010, 0, "", ""},
    {"qt-atom-size-7.mov", kJpeg,
     [](bytes& f) {
         f = joined({atom("moov", {}, 7), atom("mdat", f)});
         return true;
     },
     -2010, 0, "", ""},
    // The frame starts, then its data is not JPEG.
    {"qt-broken-frame.mov", nullptr,
     [](bytes& f) {
         f = joined({atom("moov", bytes(8, 0)), atom("mdat", {0xFF, 0xD8, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00})});
         return true;
     },
     -2052, 0, "", ""},
    // A frame of 65535 x 65535 in a movie of a few hundred bytes.
    {"qt-huge-frame.mov", kJpeg,
     [](bytes& f) {
         if (!jpeg_sof0_size_set(f, 65535, 65535)) return false;
         f = joined({atom("moov", bytes(8, 0)), atom("mdat", f)});
         return true;
     },
     -2051, 0, "", ""},
    {"afx-short-header.afx", kJpeg,
     [](bytes& f) {
         f = afx({}, 600);
         return true;
     },
     -2052, 0, "", ""},
    {"afx-huge-frame.afx", kJpeg,
     [](bytes& f) {
         if (!jpeg_sof0_size_set(f, 65535, 65535)) return false;
         f = afx(f);
         return true;
     },
     -2051, 0, "", ""},
    {"afx-cut.afx", kJpeg,
     [](bytes& f) {
         f.resize(f.size() / 2);
         f = afx(f);
         return true;
     },
     -2052, 0, "", ""},
};

const rows_registration kRegistration{{"qtafx", nullptr, table_rows<kDamaged>}};

}  // namespace
