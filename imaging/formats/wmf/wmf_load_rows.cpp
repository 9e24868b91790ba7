// The WMF family's rows of the format load test (imaging/formats/loadtest): metafiles of filled
// shapes and bitmaps from make_wmf.py and the preview epstool puts into an EPS, played by
// ImageMagick (libwmf) at the screen's 96 dots an inch; hostile metafiles built byte by byte, each
// failing with its code in well under a second.
#include <cstdint>
#include <vector>

#include "load_rows.h"
#include "platform/common/byte_order.h"

namespace {

using namespace load_test;

#define MAKE_WMF "/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/formats/wmf/make_wmf.py "

// ImageMagick plays a metafile through libwmf (here without antialiasing), which places edges up to
// a pixel from where ours fall and resamples a bitmap it draws at its size: the pixels along edges
// differ (some 6 per cent of these small pictures; a missing shape or hole is twice that), a
// resampled bitmap's by up to a quarter of the range in places.
constexpr const char* kPlayed =
    "/usr/bin/convert -density 96 +antialias {OUT} -background white -flatten -depth 8 ppm:-";

const load_row kRows[] = {
    {"wmf-rects.wmf", MAKE_WMF "rects {OUT}", peer::command, 0, -1, 0, false, 1, kPlayed, nullptr, 0.08},
    {"wmf-polygons.wmf", MAKE_WMF "polygons {OUT}", peer::command, 0, -1, 0, false, 1, kPlayed, nullptr, 0.08},
    {"wmf-dib24.wmf", MAKE_WMF "dib {OUT} --image {DIR}/src.ppm", peer::command, 64, -1, 0, false, 1, kPlayed, nullptr,
     0.1},
    {"wmf-dib8.wmf",
     "/usr/bin/pnmquant 200 {DIR}/src.ppm > {OUT}.ppm && " MAKE_WMF "dib {OUT} --bits 8 --image {OUT}.ppm",
     peer::command, 64, -1, 0, false, 1, kPlayed, nullptr, 0.1},
    // The bitmap as cjpeg's JPEG stream and ImageMagick's PNG one, drawn through the library's own
    // readers: the pictures djpeg and ImageMagick decode.
    {"wmf-dib-jpeg.wmf",
     "/usr/bin/cjpeg -quality 95 -outfile {OUT}.jpg {DIR}/src.ppm && " MAKE_WMF
     "dib {OUT} --image {DIR}/src.ppm --stream {OUT}.jpg",
     peer::command, 1, -1, 0, false, 1, "/usr/bin/djpeg -pnm {OUT}.jpg"},
    {"wmf-dib-png.wmf",
     "/usr/bin/convert {DIR}/src.ppm -colors 64 png8:{OUT}.png && " MAKE_WMF
     "dib {OUT} --image {DIR}/src.ppm --stream {OUT}.png",
     peer::command, 0, -1, 0, false, 1, "/usr/bin/convert {OUT}.png -depth 8 ppm:-"},
    // The preview epstool renders (through Ghostscript) and puts into the EPS, taken out as a
    // placeable metafile.
    {"wmf-epstool.wmf",
     "/usr/bin/convert {DIR}/src.ppm eps2:{OUT}.eps && /usr/bin/epstool --add-metafile-preview --dpi 96 {OUT}.eps "
     "{OUT}.with.eps >/dev/null && /usr/bin/epstool --extract-preview {OUT}.with.eps {OUT} >/dev/null",
     peer::command, 64, -1, 0, false, 1, kPlayed, nullptr, 0.1},
};

// A standard metafile (no placeable header) of the given records, with its end record.
bytes standard(const std::vector<bytes>& records, bool end = true) {
    bytes out;
    append_le16(out, 1);
    append_le16(out, 9);
    append_le16(out, 0x0300);
    append_le32(out, 0);
    append_le16(out, 4);
    append_le32(out, 0);
    append_le16(out, 0);
    for (const bytes& r : records) out.insert(out.end(), r.begin(), r.end());
    if (end) out.insert(out.end(), {3, 0, 0, 0, 0, 0});
    return out;
}

bytes record(uint32_t words, uint16_t function, const std::vector<uint16_t>& params) {
    bytes r;
    append_le32(r, words);
    append_le16(r, function);
    for (uint16_t p : params) append_le16(r, p);
    return r;
}

// A 22-byte placeable header with the given box.
bytes placeable(int16_t l, int16_t t, int16_t r, int16_t b, uint16_t inch, const bytes& rest) {
    bytes out;
    append_le32(out, 0x9AC6CDD7);
    append_le16(out, 0);
    for (int16_t v : {l, t, r, b}) append_le16(out, static_cast<uint16_t>(v));
    append_le16(out, inch);
    append_le32(out, 0);
    append_le16(out, 0);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// An enhanced metafile of a 1-inch frame with the given records after its header.
bytes enhanced(const std::vector<bytes>& records) {
    bytes out;
    for (uint32_t v : {1u, 88u, 0u, 0u, 96u, 96u, 0u, 0u, 2540u, 2540u, 0x464D4520u, 0x10000u, 0u, 0u})
        append_le32(out, v);
    append_le16(out, 8);
    append_le16(out, 0);
    for (uint32_t v : {0u, 0u, 0u, 960u, 960u, 254u, 254u}) append_le32(out, v);
    for (const bytes& r : records) out.insert(out.end(), r.begin(), r.end());
    return out;
}

bytes emr(uint32_t type, uint32_t size, const std::vector<uint32_t>& fields) {
    bytes r;
    append_le32(r, type);
    append_le32(r, size);
    for (uint32_t f : fields) append_le32(r, f);
    return r;
}

auto made(bytes b) {
    return [b](bytes& f) {
        f = b;
        return true;
    };
}

const damaged_row kDamaged[] = {
    // A PNG stream of 16 bits a sample is not drawn (its rows are wider than the bitmap's): the
    // play goes on and says so.
    {"wmf-dib-png48.wmf",
     "/usr/bin/convert {DIR}/src.ppm -depth 16 png48:{OUT}.png && " MAKE_WMF
     "dib {OUT} --image {DIR}/src.ppm --stream {OUT}.png",
     [](bytes&) { return true; }, 0, kAnyWarning, "", ""},
    {"wmf-truncated.wmf", nullptr, made(standard({record(7, 0x041B, {10, 10, 0})}, false)), -2061, 0, "", ""},
    {"wmf-zero-size.wmf", nullptr, made(standard({record(0, 0x041B, {10, 10, 0, 0})})), -2061, 0, "", ""},
    {"wmf-huge-count.wmf", nullptr, made(standard({record(8, 0x0324, {32000, 0, 0, 5, 5})})), -2061, 0, "", ""},
    // An escape is skipped by its size: one that claims more than the file holds ends the play.
    {"wmf-escape.wmf", nullptr, made(standard({record(0x7FFF, 0x0626, {0x000F, 4, 0x4141, 0x4141})})), -2061, 0, "",
     ""},
    {"wmf-enormous-box.wmf", nullptr, made(placeable(-32768, -32768, 32767, 32767, 1, standard({}))), -3400, 0, "", ""},
    {"emf-loop.emf", nullptr, made(enhanced({emr(43, 0, {})})), -2061, 0, "", ""},
    {"emf-past-end.emf", nullptr, made(enhanced({emr(43, 0xFFFF0, {0, 0, 10, 10})})), -2061, 0, "", ""},
    {"emf-huge-count.emf", nullptr,
     made(enhanced({emr(86, 32, {0, 0, 0, 0, 0x7FFFFFFF, 0}), emr(14, 20, {0, 16, 20})})), -2061, 0, "", ""},
};

#undef MAKE_WMF

const rows_registration kRegistration{{"wmf", table_rows<kRows>, table_rows<kDamaged>}};

}  // namespace
