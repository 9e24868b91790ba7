// The EPS rows of the format load test (imaging/formats/loadtest): plain EPS from ImageMagick with
// the interchange preview epstool adds (Ghostscript's 72 dpi bitmap, which Ghostscript gives
// again as the peer), DOS EPS with epstool's metafile preview, plain EPS without a preview,
// damaged previews, damaged and hostile DOS EPS headers.
#include <cstdint>
#include <string>
#include <vector>

#include "load_rows.h"
#include "platform/common/byte_order.h"

namespace {

using namespace load_test;

#define PLAIN_EPS "/usr/bin/convert {DIR}/src.ppm -compress none EPS2:{OUT}.plain"
#define EPSI PLAIN_EPS " && epstool -i {OUT}.plain {OUT} >/dev/null"

// Grey previews of 2, 4 and 8 bits a sample, against the picture the generator encoded.
#define EPSI_GREY(depth) \
    "/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/formats/eps/epsi_fixture.py {DIR}/grey.pgm " depth " {OUT}"
#define EPSI_GREY_PEER "/usr/bin/convert {OUT}.expected.pgm -depth 16 PAM:-"

// DOS EPS with epstool's metafile preview (the PostScript drawn by Ghostscript at the given --dpi,
// a window in those pixels), against ImageMagick's play at its own 72 dots an inch of the
// placeable metafile epstool takes out of it: both the bounding box's size, 61 x 45 points.
#define WMF_EPS(dpi)                                            \
    PLAIN_EPS " && /usr/bin/epstool --add-metafile-preview" dpi \
              " {OUT}.plain {OUT} >/dev/null && "               \
              "/usr/bin/epstool --extract-preview {OUT} {OUT}.wmf >/dev/null"
#define WMF_EPS_PEER "/usr/bin/convert +antialias {OUT}.wmf -background white -flatten -depth 8 ppm:-"

const load_row kRows[] = {
    {"epsi-grey-8.eps", EPSI_GREY("8"), peer::command, 0, -1, 0, false, 1, EPSI_GREY_PEER},
    {"epsi-grey-4.eps", EPSI_GREY("4"), peer::command, 0, -1, 0, false, 1, EPSI_GREY_PEER},
    {"epsi-grey-2.eps", EPSI_GREY("2"), peer::command, 0, -1, 0, false, 1, EPSI_GREY_PEER},
    {"epsi-ghostscript.eps", EPSI, peer::command, 0, -1, 0, false, 1,
     "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pbmraw -sOutputFile=- -r72 -g61x45 -f {OUT} | "
     "/usr/bin/convert pbm:- -depth 16 PAM:-"},
    // Each player resamples the bitmap its own way: some edges differ, more where a bitmap drawn
    // at 96 dots an inch is shrunk to the page.
    {"eps-wmf-72.eps", WMF_EPS(""), peer::command, 64, -1, 0, false, 1, WMF_EPS_PEER, nullptr, 0.1},
    {"eps-wmf-96.eps", WMF_EPS(" --dpi 96"), peer::command, 64, -1, 0, false, 1, WMF_EPS_PEER, nullptr, 0.2},
};

// Plain EPS text of a 16 x 8 box with the given preview comments.
bytes plain_eps(const char* preview) {
    const std::string text = std::string("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 16 8\n%%EndComments\n") +
                             preview + "0 0 moveto 16 8 lineto stroke\n%%EOF\n";
    return bytes(text.begin(), text.end());
}

// A DOS EPS file: the binary header, a little PostScript, and `preview` bytes at the TIFF or
// metafile offset.
bytes dos_eps(uint32_t wmf_offset, uint32_t wmf_length, uint32_t tiff_offset, uint32_t tiff_length) {
    bytes f = {0xC5, 0xD0, 0xD3, 0xC6};
    for (uint32_t v : {32u, 16u, wmf_offset, wmf_length, tiff_offset, tiff_length}) append_le32(f, v);
    append_le32(f, 0xFFFF);
    const char ps[] = "%!PS-Adobe-3.0\n";
    f.insert(f.end(), ps, ps + 16);
    f.resize(f.size() + 64, 0);
    return f;
}

const damaged_row kDamaged[] = {
    // Ghostscript renders it; there is no bitmap to read.
    {"eps-plain-no-preview.eps", PLAIN_EPS " && mv {OUT}.plain {OUT}", [](bytes&) { return true; }, -2392, 0, "", ""},
    // Ghostscript's and poppler's EPS writers add no preview either.
    {"eps-ghostscript-no-preview.eps", PLAIN_EPS " && /usr/bin/eps2eps {OUT}.plain {OUT}", [](bytes&) { return true; },
     -2392, 0, "", ""},
    {"eps-poppler-no-preview.eps",
     PLAIN_EPS " && /usr/bin/ps2pdf -dEPSCrop {OUT}.plain {OUT}.pdf && /usr/bin/pdftops -eps {OUT}.pdf {OUT}",
     [](bytes&) { return true; }, -2392, 0, "", ""},
    {"epsi-cut.eps", EPSI,
     [](bytes& f) {
         const std::string text(f.begin(), f.end());
         const size_t at = text.find("%%BeginPreview");
         if (at == std::string::npos) return false;
         f.resize(text.find('\n', text.find('\n', at) + 1) + 1);  // the first row only
         return true;
     },
     0, -2650, "", ""},
    {"epsi-huge.eps", nullptr,
     [](bytes& f) {
         f = plain_eps("%%BeginPreview: 1000000 1000000 8 1\n% 00\n%%EndPreview\n");
         return true;
     },
     -2051, 0, "", ""},
    {"epsi-side-beyond.eps", nullptr,
     [](bytes& f) {
         f = plain_eps("%%BeginPreview: 99999999 8 1 1\n% 00\n%%EndPreview\n");
         return true;
     },
     -3320, 0, "", ""},
    {"epsi-depth-3.eps", nullptr,
     [](bytes& f) {
         f = plain_eps("%%BeginPreview: 16 8 3 1\n% 00\n%%EndPreview\n");
         return true;
     },
     -2061, 0, "", ""},
    {"eps-tiff-past-end.eps", nullptr,
     [](bytes& f) {
         f = dos_eps(0, 0, 48, 0x7FFFFFF0);
         return true;
     },
     -2061, 0, "", ""},
    {"eps-tiff-offset-past-end.eps", nullptr,
     [](bytes& f) {
         f = dos_eps(0, 0, 0xFFFFFF00, 10);
         return true;
     },
     -2061, 0, "", ""},
    {"eps-wmf-past-end.eps", nullptr,
     [](bytes& f) {
         f = dos_eps(0x10000, 64, 0, 0);
         return true;
     },
     -2061, 0, "", ""},
    {"eps-no-preview.eps", nullptr,
     [](bytes& f) {
         f = dos_eps(0, 0, 0, 0);
         return true;
     },
     -2392, 0, "", ""},
};

#undef WMF_EPS
#undef WMF_EPS_PEER
#undef EPSI
#undef EPSI_GREY
#undef EPSI_GREY_PEER
#undef PLAIN_EPS

const rows_registration kRegistration{{"eps", table_rows<kRows>, table_rows<kDamaged>}};

}  // namespace
