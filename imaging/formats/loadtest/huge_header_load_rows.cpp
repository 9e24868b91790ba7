// Headers that claim a page of 65535 x 65535 pixels (or the format's largest) around a few bytes
// of data, for the formats whose own rows files have no such row: each load must end with the
// reader's code, before the page is sized from the claim. HugeHeaderRows checks that every
// format that names its size has a row of this kind somewhere.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <pxcore/pxcore.h>

#include "load_rows.h"
#include "platform/common/byte_order.h"

namespace {

using namespace load_test;

bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

// A BITMAPINFOHEADER of the size at 24 bits, uncompressed.
bytes bitmap_info(int32_t width, int32_t height, uint16_t bits = 24) {
    bytes out;
    append_le32(out, 40);
    append_le32(out, static_cast<uint32_t>(width));
    append_le32(out, static_cast<uint32_t>(height));
    append_le16(out, 1);
    append_le16(out, bits);
    for (int i = 0; i < 6; ++i) append_le32(out, 0);
    return out;
}

bytes with_pixels(bytes head) {
    head.resize(head.size() + 64, 0x5A);
    return head;
}

bytes bmp() {
    bytes out = {'B', 'M'};
    append_le32(out, 54 + 64);
    append_le32(out, 0);
    append_le32(out, 54);
    const bytes info = bitmap_info(65535, 65535);
    out.insert(out.end(), info.begin(), info.end());
    return with_pixels(out);
}

// An icon (type 1) or cursor (type 2) directory of one 256 x 256 entry whose bitmap says 65535.
bytes icon(uint16_t type) {
    bytes out;
    append_le16(out, 0);
    append_le16(out, type);
    append_le16(out, 1);
    out.insert(out.end(), {0, 0, 0, 0});
    append_le16(out, 1);
    append_le16(out, 32);
    append_le32(out, 40 + 64);
    append_le32(out, 22);
    const bytes info = bitmap_info(65535, 2 * 65535, 32);
    out.insert(out.end(), info.begin(), info.end());
    return with_pixels(out);
}

// A clipboard file of one CF_DIB entry.
bytes clp() {
    bytes out;
    append_le16(out, 0xC350);
    append_le16(out, 1);
    bytes entry;
    append_le16(entry, 8);
    append_le32(entry, 40 + 64);
    append_le32(entry, 4 + 89);
    entry.resize(89, 0);
    out.insert(out.end(), entry.begin(), entry.end());
    const bytes info = bitmap_info(65535, 65535);
    out.insert(out.end(), info.begin(), info.end());
    return with_pixels(out);
}

// A PCX header of 65535 x 65535 at 8 bits in three planes, a few runs after it.
bytes pcx() {
    bytes out = {0x0A, 5, 1, 8};
    for (uint32_t v : {0u, 0u, 65534u, 65534u, 300u, 300u}) append_le16(out, v);
    out.resize(65, 0);
    out.push_back(3);
    append_le16(out, 65535);
    append_le16(out, 1);
    out.resize(128, 0);
    for (int i = 0; i < 16; ++i) out.insert(out.end(), {0xFF, 0x00});
    return out;
}

// A DCX directory of one page.
bytes dcx() {
    bytes out;
    append_le32(out, 0x3ADE68B1);
    append_le32(out, 12);
    append_le32(out, 0);
    const bytes page = pcx();
    out.insert(out.end(), page.begin(), page.end());
    return out;
}

// A little-endian TIFF of one uncompressed strip; extra entries (sorted after 279) are added.
bytes tiff(uint32_t width, uint32_t height, std::vector<std::vector<uint32_t>> extra = {}) {
    std::vector<std::vector<uint32_t>> entries = {{256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 8},
                                                  {259, 3, 1, 1},     {262, 3, 1, 1},      {273, 4, 1, 0},
                                                  {277, 3, 1, 1},     {278, 4, 1, height}, {279, 4, 1, 64}};
    entries.insert(entries.end(), extra.begin(), extra.end());
    bytes out = {'I', 'I', 42, 0};
    append_le32(out, 8);
    const uint32_t data = 8 + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
    append_le16(out, static_cast<uint32_t>(entries.size()));
    for (auto& e : entries) {
        if (e[0] == 273) e[3] = data;
        append_le16(out, e[0]);
        append_le16(out, e[1]);
        append_le32(out, e[2]);
        if (e[1] == 3) {
            append_le16(out, e[3]);
            append_le16(out, 0);
        } else {
            append_le32(out, e[3]);
        }
    }
    append_le32(out, 0);
    return with_pixels(out);
}

// A TIFF whose EXIF IFD (one exposure time entry) follows the pixels.
bytes exif_tiff() {
    bytes out = tiff(65535, 65535, {{34665, 4, 1, 0}});
    const auto exif_at = static_cast<uint32_t>(out.size());
    // The EXIF pointer is the last entry's value, four bytes before the next-IFD offset.
    const size_t entries = load_le16(out.data() + 8);
    const size_t value_at = 8 + 2 + 12 * (entries - 1) + 8;
    out[value_at] = static_cast<uint8_t>(exif_at);
    out[value_at + 1] = static_cast<uint8_t>(exif_at >> 8);
    append_le16(out, 1);
    append_le16(out, 33434);
    append_le16(out, 5);
    append_le32(out, 1);
    append_le32(out, exif_at + 18);
    append_le32(out, 0);
    append_le32(out, 1);
    append_le32(out, 100);
    return out;
}

// A baseline JPEG whose frame says 65535 x 65535, an EXIF block after its SOI.
bool exif_jpeg(bytes& f) {
    if (f.size() < 4 || !jpeg_sof0_size_set(f, 65535, 65535)) return false;
    bytes app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    app1[3] = static_cast<uint8_t>(app1.size() - 2);
    f.insert(f.begin() + 2, app1.begin(), app1.end());
    return true;
}

// A large-document header (version 2) at the format's largest side, three 8-bit channels, raw.
bytes psb() {
    bytes out = {'8', 'B', 'P', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 3};
    append_be32(out, 300000);
    append_be32(out, 300000);
    out.insert(out.end(), {0, 8, 0, 3});
    append_be32(out, 0);
    append_be32(out, 0);
    out.insert(out.end(), 8, 0);  // layer and mask section: an 8-byte length of 0
    out.insert(out.end(), {0, 0});
    return with_pixels(out);
}

// A Scitex CT header of 65535 lines of 65535 pixels in four separations.
bytes scitex() {
    bytes out(2048, 0);
    std::memcpy(out.data(), "HUGE.sct", 8);
    out[80] = 'C';
    out[81] = 'T';
    out[1024] = 2;
    out[1025] = 4;
    out[1027] = 0x0F;
    std::memcpy(out.data() + 1028, "+.21845000E+03", 14);
    std::memcpy(out.data() + 1042, "+.21845000E+03", 14);
    std::memcpy(out.data() + 1056, "+00000065535", 12);
    std::memcpy(out.data() + 1068, "+00000065535", 12);
    return with_pixels(out);
}

// A wireless bitmap: type 0, its sides as multi-byte integers.
bytes wbmp() { return with_pixels({0x00, 0x00, 0x83, 0xFF, 0x7F, 0x83, 0xFF, 0x7F}); }

// A Nokia sensor dump whose header claims 65535 x 65535 samples in a file of 1 KB.
bytes nokia() {
    bytes out(1024, 0);
    std::memcpy(out.data(), "NOKIARAW", 8);
    bytes fields;
    append_le32(fields, 512);
    append_le32(fields, 0xFFFE0001u);
    append_le16(fields, 65535);
    append_le16(fields, 65535);
    std::copy(fields.begin(), fields.end(), out.begin() + 300);
    return out;
}

// A GIF whose screen and image are 65535 x 65535, a few codes of data.
bytes gif() {
    bytes out = text("GIF89a");
    append_le16(out, 65535);
    append_le16(out, 65535);
    out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x2C});
    for (uint32_t v : {0u, 0u, 65535u, 65535u}) append_le16(out, v);
    out.insert(out.end(), {0x00, 0x02, 0x04, 0x84, 0x8F, 0xA9, 0x0B, 0x00, 0x3B});
    return out;
}

bool made(bytes& f, bytes content) {
    f = std::move(content);
    return true;
}

const damaged_row kDamaged[] = {
    {"huge-header.bmp", nullptr, [](bytes& f) { return made(f, bmp()); }, -2051, 0, "", ""},
    {"huge-header.ico", nullptr, [](bytes& f) { return made(f, icon(1)); }, -2051, 0, "", ""},
    // Detection takes no cursor of 256-pixel entries, nor a wireless bitmap whose data is not the
    // size its header gives: their readers are asked for by format.
    {"huge-header.cur", nullptr, [](bytes& f) { return made(f, icon(2)); }, -2051, 0, "", "", nullptr, 1, 96},
    {"huge-header.clp", nullptr, [](bytes& f) { return made(f, clp()); }, -2051, 0, "", ""},
    {"huge-header.dcx", nullptr, [](bytes& f) { return made(f, dcx()); }, -2051, 0, "", ""},
    {"huge-header.tif", nullptr, [](bytes& f) { return made(f, tiff(65535, 65535)); }, -2051, 0, "", ""},
    {"huge-header-exif.tif", nullptr, [](bytes& f) { return made(f, exif_tiff()); }, -2051, 0, "", ""},
    {"huge-header-exif.jpg", "/usr/bin/cjpeg -outfile {OUT} {DIR}/small.ppm", exif_jpeg, -2051, 0, "", ""},
    {"huge-header.psb", nullptr, [](bytes& f) { return made(f, psb()); }, -2051, 0, "", ""},
    {"huge-header.sct", nullptr, [](bytes& f) { return made(f, scitex()); }, -2051, 0, "", ""},
    {"huge-header.wbmp", nullptr, [](bytes& f) { return made(f, wbmp()); }, -2051, 0, "", "", nullptr, 1, 66},
    // A row of 65535 pixels could not be in a file this long: the header itself is refused.
    {"huge-header.xpm", nullptr,
     [](bytes& f) {
         return made(f, text("/* XPM */\nstatic char *huge[] = {\n\"65535 65535 2 1\",\n\"a c #000000\",\n\"b c "
                             "#FFFFFF\",\n\"abababab\"\n};\n"));
     },
     -2061, 0, "", ""},
    // Camera data whose size the file could never hold is no camera file, also when the camera
    // reader is asked for by format (which once answered with success and no page).
    {"huge-header-nokia.raw", nullptr, [](bytes& f) { return made(f, nokia()); }, -2394, 0, "", "", nullptr, 1, 104},
    {"huge-header.gif", nullptr,
     [](bytes& f) {
         // The reader is a component's, attached once.
         static const bool attached = PX_comm_comp_attach("LZW") == 0;
         return attached && made(f, gif());
     },
     -2051, 0, "", ""},
};

const rows_registration kRegistration{{"huge-header", nullptr, table_rows<kDamaged>}};

}  // namespace
