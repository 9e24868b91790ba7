// WMF writing: one raster image as a placeable metafile holding nothing but that image: the
// placeable and standard headers, five records setting up the coordinate space, one stretched
// DIB record whose rows the bitmap layer's row writers encode, and the end-of-file record.
#include <cstring>
#include <string>
#include <vector>

#include "io/fltr_scopes.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "platform/common/byte_order.h"
#include "platform/gdi/gdi.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"
#include "wmf_pvt.h"

namespace {

// Builds the headers, set-up records and bitmap header in memory, writes them in one piece,
// streams the rows after them, and then seeks back to fill in the sizes. The layout before the
// rows is fixed up to the colour table, so the patch positions are constants added to the starting
// offset. Editable metadata fields are offered to the application before their bytes are appended,
// while fixed fields are offered only to detect an attempted change. The output must therefore
// allow seeking, and a change to any record ahead of the bitmap means changing these constants
// too.
constexpr int64_t kRecordStart = 88;    // the stretched-bitmap record's head
// The record's head takes 6 bytes and its eleven parameters 22, so the bitmap header starts at 88
// + 28 = 116.
constexpr int64_t kBitmapHeader = 116;  // its bitmap information header

// A save-side field the application may not change: a supplied value is dropped with a warning.
void read_only_field(IO_context* io, const char* name, int32_t tag, int32_t bits, uint32_t value) {
    // The save call may overwrite this copy; a difference afterwards means the application
    // supplied another value. The caller goes on writing its own constant.
    uint32_t offered = value;
    BMP_save_field(io, WMF_OWNER, FMT_WMF, name, tag, bits, &offered);
    if (offered != value) {
        const std::string text = std::string("Metadata: R/O property \"") + name + "\" can't be changed";
        KR_WARN(KR_E_4750, FMT_WMF, tag, text.c_str());
    }
}

}  // namespace

int32_t WMF_write(IO_context* io, void* controls, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    fltr_position_guard guard(io);
    // Patches are placed relative to this offset, so the metafile may start part of the way into a
    // stream.
    const int64_t start = IO_tell(io);
    fltr_tag_scope t;
    WmfControlBlock local = controls ? *static_cast<WmfControlBlock*>(controls) : WMF_control_defaults();
    // With a caller's block, c refers to it directly, so the compression chosen below is visible
    // to the caller; without one the changes stay local.
    WmfControlBlock& c = controls ? *static_cast<WmfControlBlock*>(controls) : local;
    fltr_info_scope converted;
    if (BMP_save_convert_get(io, &converted.info, CLP_write_conversion, &c, compression) != 0 || !converted.info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, 0, 0);
        return KR_error_check();
    }
    const PXDIB* info = converted.info;
    const int64_t bits = DIB_bit_depth_get(info);
    const int64_t w = DIB_width_get(info), h = DIB_height_get(info);
    if (compression == FLTR_COMPRESSION_NONE) {
        c.compression = 0;
    } else if (compression == FLTR_COMPRESSION_RLE && (bits == 4 || bits == 8)) {
        // The bitmap header's code depends on the depth: 2 for 4-bit run lengths, 1 for 8-bit. Run
        // lengths at other depths are refused.
        c.compression = bits == 4 ? 2 : 1;
    } else {
        return KR_FAIL(KR_E_INVALID_COMPRESSION_2080, compression, 0);
    }
    // The box, the extents and the bitmap record's parameters are 16-bit.
    // The box's right and bottom edges lie outside the picture, as readers take them.
    const int64_t right = w * (c.resolution_x ? c.resolution_x : 1);
    const int64_t bottom = h * (c.resolution_y ? c.resolution_y : 1);
    // Both the pixel size and the scaled box are tested before anything is written, because each
    // is later narrowed to 16 bits.
    if (w > WMF_SIDE_MAX || h > WMF_SIDE_MAX || right > WMF_SIDE_MAX || bottom > WMF_SIDE_MAX) {
        return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, w, h);
    }
    win::HDC screen = win::CreateCompatibleDC(nullptr);
    // The placeable header has room for one units-per-inch value, so the screen's two resolutions
    // are averaged.
    const int inch = (win::GetDeviceCaps(screen, win::LOGPIXELSX) + win::GetDeviceCaps(screen, win::LOGPIXELSY)) / 2;
    win::DeleteDC(screen);

    IO_metad_item open{WMF_OWNER, WMF_OWNER, static_cast<int32_t>(FMT_WMF), 1, nullptr, 0, 0, 1};
    IO_metad_item_set(io, &open);
    const uint32_t place[8] = {
        WMF_PLACEABLE_KEY,           0, 0, 0, static_cast<uint32_t>(right), static_cast<uint32_t>(bottom),
        static_cast<uint32_t>(inch), 0};
    static const char* const kPlaceNames[8] = {"fhKey",   "fhHandle", "fhLeft", "fhTop",
                                               "fhRight", "fhBottom", "fhInch", "rhReserved"};
    // The array is in field order, so the index also gives the tag. The loop stops before the
    // reserved field, which the application may set.
    for (int i = 0; i < 7; ++i) read_only_field(io, kPlaceNames[i], 1601 + i, i == 0 ? 32 : 16, place[i]);
    uint32_t reserved = 0;
    BMP_save_field(io, WMF_OWNER, FMT_WMF, "rhReserved", 1608, 32, &reserved);
    std::vector<uint8_t> head;
    append_le32(head, WMF_PLACEABLE_KEY);
    for (int i = 1; i < 7; ++i) append_le16(head, static_cast<uint16_t>(place[i]));
    append_le32(head, reserved);
    uint16_t sum = 0;
    // The checksum is the exclusive or of the ten 16-bit words before it, so the reserved value
    // has to be in place first.
    for (size_t i = 0; i < 20; i += 2) sum ^= load_le16(head.data() + i);
    append_le16(head, sum);

    // The standard header: sizes are patched at the end.
    const uint16_t standard[3] = {1, 9, 0x0300};
    static const char* const kStdNames[3] = {"mhFileType", "mhHeaderSize", "mhVersion"};
    for (int i = 0; i < 3; ++i) read_only_field(io, kStdNames[i], 1620 + i, 16, standard[i]);
    read_only_field(io, "mhFileSize", 1623, 32, 0);
    uint32_t objects = 1, parameters = 0;
    BMP_save_field(io, WMF_OWNER, FMT_WMF, "mhNumObjects", 1624, 16, &objects);
    read_only_field(io, "mhMaxRecordSize", 1625, 32, 0);
    BMP_save_field(io, WMF_OWNER, FMT_WMF, "mhNoParameters", 1626, 16, &parameters);
    for (uint16_t v : standard) append_le16(head, v);
    // A placeholder for the file size at offset 22 + 6 = 28; the one for the largest record
    // follows at 34.
    append_le32(head, 0);
    append_le16(head, static_cast<uint16_t>(objects));
    append_le32(head, 0);
    append_le16(head, static_cast<uint16_t>(parameters));
    // Set-up records: window origin (twice), window and viewport extents, MM_TEXT.
    const uint16_t setup[5][4] = {{5, 0x020B, 0, 0},
                                  {5, 0x020B, 0, 0},
                                  {5, 0x020C, static_cast<uint16_t>(h), static_cast<uint16_t>(w)},
                                  {5, 0x020E, static_cast<uint16_t>(h), static_cast<uint16_t>(w)},
                                  {4, 0x0103, 1, 0}};
    // The first value is the record's size in words: five-word records carry two parameters, y
    // before x, and the four-word one carries a single parameter.
    for (const auto& r : setup) {
        append_le32(head, r[0]);
        append_le16(head, r[1]);
        append_le16(head, r[2]);
        if (r[0] == 5) append_le16(head, r[3]);
    }
    // The placeable header takes 22 bytes, the standard one 18 and the set-up records 4 * 10 + 8 =
    // 48, which puts this record at 88.
    append_le32(head, 0);  // the record's size, patched at the end
    append_le16(head, WMF_STRETCHDIB);
    // The first two words are the source-copy raster operation 0x00CC0020, low half first. Then
    // come the colour usage, the source height, width and origin, and the same for the
    // destination.
    for (uint16_t v : {0x0020, 0x00CC, 0, static_cast<int>(h), static_cast<int>(w), 0, 0, static_cast<int>(h),
                       static_cast<int>(w), 0, 0})
        append_le16(head, static_cast<uint16_t>(v));

    // The bitmap header: the resolution as the BMP writer takes it, then the application's say.
    int32_t xres = 0, yres = 0;
    BMP_resolution_per_metre(info, &xres, &yres);
    uint32_t f[4] = {static_cast<uint32_t>(xres), static_cast<uint32_t>(yres), 0, 0};
    static const char* const kNames[] = {"XPelsPerMeter", "YPelsPerMeter", "CLRUsed", "CLRImportant"};
    for (int k = 0; k < 4; ++k) BMP_save_field(io, WMF_OWNER, FMT_WMF, kNames[k], 106 + k, 32, &f[k]);
    IO_metad_item close{WMF_OWNER, WMF_OWNER, static_cast<int32_t>(FMT_WMF), 3, nullptr, 0, 0, 1};
    IO_metad_item_set(io, &close);
    // The table is written at full length for the depth, 256 entries or 1024 bytes at 8 bits,
    // whatever the palette holds.
    const int64_t table = bits <= 8 ? int64_t{1} << bits : 0;
    append_le32(head, 40);
    append_le32(head, static_cast<uint32_t>(w));
    // A negative height tells readers that the rows are stored top first.
    append_le32(head, static_cast<uint32_t>(c.upside_down ? -h : h));
    append_le16(head, 1);
    append_le16(head, static_cast<uint16_t>(bits));
    append_le32(head, c.compression);
    // The size of run-length data is not known yet, so zero is written and replaced after the
    // rows.
    append_le32(head, c.compression == 0 ? static_cast<uint32_t>(h * BMP_file_row_size(w, bits)) : 0);
    for (uint32_t v : f) append_le32(head, v);
    const PXRGBQuad* palette = DIB_palette_pointer_get(info);
    const int64_t entries = palette ? DIB_palette_entries_get(info) : 0;
    for (int64_t e = 0; e < table; ++e) {
        // Entries beyond the palette become black, which keeps the table at the length the image
        // size below is computed from.
        const PXRGBQuad q = e < entries ? palette[e] : PXRGBQuad{};
        head.insert(head.end(), {q.blue, q.green, q.red, 0});
    }
    // Errors from the metadata calls stop the save here, before the first byte goes out.
    if (KR_error_check()) return KR_error_check();

    BmpControlBlock bc = BMP_control_defaults();
    bc.upside_down = c.upside_down;
    bc.type = c.type;
    bc.compression = c.compression;
    {
        IO_byte_order_set(io, IO_BYTE_ORDER_II);
        IOb_scope b(io, t.tag, 1 << 16, IOB_MODE_WRITE);
        if (b.status() != 0) return KR_error_check();
        if (!BMP_put(b.get(), head.data(), static_cast<uint32_t>(head.size()))) {
            return KR_FAIL(KR_E_CANT_WRITE_HEADER, static_cast<int64_t>(head.size()), 0);
        }
        BMP_write_rows(io, b.get(), bc, info);
        if (KR_error_check()) return KR_error_check();
        const int64_t data_end = IOb_tell64(b.get());
        // The stretched record's length in bytes, from its head to the last row byte.
        const int64_t length = data_end - start - kRecordStart;
        // The first byte is padding and the other six are the end-of-file record, three words with
        // function 0. Record sizes count words, so a length of 1001 takes the padding byte and is
        // stored as 501.
        uint8_t tail[7] = {0, 3, 0, 0, 0, 0, 0};
        const bool pad = length % 2 != 0;
        if (!BMP_put(b.get(), pad ? tail : tail + 1, pad ? 7 : 6)) return KR_FAIL(KR_E_CANT_WRITE_FILE, 6, 0);
        // The buffer is finished before the position is taken and the patches are made, since
        // those go straight to io.
        b.done();
        const int64_t end = IO_tell(io);
        const uint32_t words = static_cast<uint32_t>((length + (pad ? 1 : 0)) / 2);
        // The 36 extra words are the 9 of the standard header, 24 of set-up records and 3 of the
        // end-of-file record. The placeable header is not counted.
        const uint32_t file_words = words + 36;
        // Covers the row data alone: the 40-byte header, the colour table and the padding byte are
        // left out.
        const uint32_t image_size = static_cast<uint32_t>(data_end - start - kBitmapHeader - 40 - table * 4);
        bool ok = IO_seek(io, start + 28, OS_SEEK_BEGIN) == start + 28 && IO_ii_dword_write(io, &file_words) == 4;
        // The stretched record is also the largest, at no less than 34 words against 5 for the
        // set-up records, so its size serves for both fields.
        ok = ok && IO_seek(io, start + 34, OS_SEEK_BEGIN) == start + 34 && IO_ii_dword_write(io, &words) == 4;
        ok = ok && IO_seek(io, start + kRecordStart, OS_SEEK_BEGIN) == start + kRecordStart &&
             IO_ii_dword_write(io, &words) == 4;
        if (c.compression != 0)
            ok = ok && IO_seek(io, start + kBitmapHeader + 20, OS_SEEK_BEGIN) == start + kBitmapHeader + 20 &&
                 IO_ii_dword_write(io, &image_size) == 4;
        if (!ok) KR_ERR(KR_E_CANT_WRITE_FILE, 4, 0);
        // The position returns to the end of the metafile even when a patch failed.
        IO_seek(io, end, OS_SEEK_BEGIN);
    }
    return KR_error_check();
}
