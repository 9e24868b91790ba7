// CLP writing: one device-independent bitmap (clipboard format 8) whose rows the bitmap layer's
// row writers encode.
#include <cstring>
#include <vector>

#include "bmp_pvt.h"
#include "io/fltrm_manager.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"

namespace {

// Writes a clipboard file with a single bitmap entry. The settings come from a copy of the BMP
// filter's current controls, or from the defaults, and serve the conversion before some of them
// are overridden for this format. The directory, the 40-byte info header and the palette are built
// in one byte vector and written ahead of the rows. The data length in the directory is patched
// once the rows are out, so the output must be seekable.
constexpr const char* kOwner = "CLP";
constexpr uint16_t kFileId = 0xC350;
// The 4-byte file head plus one 89-byte entry: the bitmap begins at byte 93.
constexpr uint32_t kDataOffset = 4 + 89;

// A copy of the BMP filter's current controls, deleted with the scope.
struct local_controls {
    void* block = nullptr;
    ~local_controls() { ORb_fltrm_local_ctrl_delete(block); }
};

int32_t CLP_write(IO_context* io, void*, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    fltr_position_guard guard(io);
    const int64_t start = IO_tell(io);
    fltr_tag_scope t;
    local_controls local;
    // Without a BMP filter in the list the defaults serve: its absence is no failure here.
    const int32_t records = KR_err_count_get();
    ORb_fltrm_local_ctrl_create(FLTRM_KIND_FORMAT, FMT_BMP, &local.block);
    KR_err_records_drop_to(records);
    BmpControlBlock c = BMP_control_defaults();
    // From here on only this private copy changes; the BMP filter's own settings stay as they
    // were.
    if (local.block) std::memcpy(&c, local.block, sizeof(c));
    fltr_info_scope converted;
    if (BMP_save_convert_get(io, &converted.info, CLP_write_conversion, &c, compression) != 0 || !converted.info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, 0, 0);
        return KR_error_check();
    }
    const PXDIB* info = converted.info;
    const int64_t bits = DIB_bit_depth_get(info);
    const int64_t w = DIB_width_get(info), h = DIB_height_get(info);
    if (compression == FLTR_COMPRESSION_NONE) {
        // Also discards a code carried over from the BMP controls, such as the one for run lists.
        c.compression = 0;
    } else if (bits == 4 || bits == 8) {
        c.compression = bits == 4 ? 2 : 1;
    } else {
        return KR_FAIL(KR_E_INVALID_COMPRESSION_2080, compression, 0);
    }
    // The clipboard bitmap has a fixed form: a Windows header with a positive height and rows from
    // the bottom up, whatever the BMP controls asked for.
    c.upside_down = 0;
    c.type = BMP_KIND_WINDOWS;
    if (w > INT32_MAX || h > INT32_MAX) return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, w, h);

    IO_metad_item open{kOwner, kOwner, static_cast<int32_t>(FMT_CLP), 1, nullptr, 0, 0, 1};
    IO_metad_item_set(io, &open);
    uint32_t id = kFileId;
    BMP_save_field(io, kOwner, FMT_CLP, "FileId", 1701, 16, &id);
    // The id is offered as a metadata field, but a changed value would make the file
    // unrecognisable to the reader, so it is refused. The group is closed before leaving.
    if (id != kFileId) {
        IO_metad_item close{kOwner, kOwner, static_cast<int32_t>(FMT_CLP), 3, nullptr, 0, 0, 1};
        IO_metad_item_set(io, &close);
        return KR_FAIL(KR_E_INVALID_FILE_HEADER, kFileId, id);
    }
    // The file holds exactly one format: its count is not taken from the application.
    std::vector<uint8_t> head;
    append_le16(head, kFileId);
    append_le16(head, 1);
    append_le16(head, 8);
    append_le32(head, 0);  // the data length, filled in at the end
    append_le32(head, kDataOffset);
    // Pads the entry to its full size: 4 + 2 + 4 + 4 + 79 = 93, which must equal kDataOffset.
    head.resize(head.size() + 79, 0);

    const int64_t entries = bits <= 8 ? DIB_palette_entries_get(info) : 0;
    const PXRGBQuad* palette = DIB_palette_pointer_get(info);
    int32_t xres = 0, yres = 0;
    {
        PXResolution r{};
        DIB_resolution_get(info, &r);
        // The denominators are tested again because the conversion rewrites the fraction, and the
        // divisions below need them nonzero. If any test fails, both resolutions stay 0.
        if (r.unit > 1 && r.x_denominator && r.y_denominator && iPX_util_resolution_units_convert(&r, 2) == 0 &&
            r.x_denominator && r.y_denominator) {
            // Adding half the denominator rounds to nearest: 7559 / 2 gives (7559 + 1) / 2 = 3780.
            // The sum is made in 64 bits so that it cannot overflow.
            xres = static_cast<int32_t>((static_cast<int64_t>(r.x_numerator) + r.x_denominator / 2) / r.x_denominator);
            yres = static_cast<int32_t>((static_cast<int64_t>(r.y_numerator) + r.y_denominator / 2) / r.y_denominator);
        }
    }
    uint32_t f[4] = {static_cast<uint32_t>(xres), static_cast<uint32_t>(yres), 0, 0};
    static const char* const kNames[] = {"XPelsPerMeter", "YPelsPerMeter", "CLRUsed", "CLRImportant"};
    for (int k = 0; k < 4; ++k) BMP_save_field(io, kOwner, FMT_CLP, kNames[k], 106 + k, 32, &f[k]);
    // A colour count that disagrees with the palette written becomes 0: 16 against 256 entries is
    // dropped, 256 stays.
    if (f[2] != 0 && f[2] != static_cast<uint32_t>(entries)) f[2] = 0;
    IO_metad_item close{kOwner, kOwner, static_cast<int32_t>(FMT_CLP), 3, nullptr, 0, 0, 1};
    IO_metad_item_set(io, &close);
    append_le32(head, 40);
    append_le32(head, static_cast<uint32_t>(w));
    append_le32(head, static_cast<uint32_t>(h));
    append_le16(head, 1);
    append_le16(head, static_cast<uint32_t>(bits));
    append_le32(head, c.compression);
    // Plain rows have a size known in advance; for run lengths the field stays 0.
    append_le32(head, c.compression == 0 ? static_cast<uint32_t>(h * BMP_file_row_size(w, bits)) : 0);
    for (uint32_t v : f) append_le32(head, v);
    for (int64_t e = 0; e < entries; ++e) {
        const PXRGBQuad q = palette ? palette[e] : PXRGBQuad{};
        head.insert(head.end(), {q.blue, q.green, q.red, 0});
    }
    // Last stop before output: an error up to here leaves no header bytes in the stream.
    if (KR_error_check()) return KR_error_check();

    {
        IO_byte_order_set(io, IO_BYTE_ORDER_II);
        IOb_scope b(io, t.tag, 1 << 16, IOB_MODE_WRITE);
        if (b.status() != 0) return KR_error_check();
        if (!BMP_put(b.get(), head.data(), static_cast<uint32_t>(head.size()))) {
            return KR_FAIL(KR_E_CANT_WRITE_HEADER, 40, 0);
        }
        BMP_write_rows(io, b.get(), c, info);
        const int64_t expected = IOb_tell64(b.get());
        b.done();
        // The stream must stand where the buffer said it would, otherwise some of the rows were
        // not written.
        if (IO_tell(io) != expected && !KR_error_check()) KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, IO_tell(io), expected);
    }
    // After a failed row write the length field is left at 0 and not patched.
    if (KR_error_check()) return KR_error_check();
    const int64_t end = IO_tell(io);
    // Counts everything behind the directory, that is info header, palette and rows. A file from 0
    // to 1093 has a length of 1000.
    const uint32_t length = static_cast<uint32_t>(end - start - kDataOffset);
    // The length follows the 4-byte head and the 2-byte format number, hence offset 6.
    if (IO_seek(io, start + 6, OS_SEEK_BEGIN) != start + 6 || IO_ii_dword_write(io, &length) != 4) {
        KR_ERR(KR_E_CANT_READ_HEADER, 4, 0);
    }
    IO_seek(io, end, OS_SEEK_BEGIN);
    return KR_error_check();
}

}  // namespace

// Makes the file-local writer reachable for the descriptor. The type is erased, so a caller must
// cast it back to the signature of CLP_write.
BmpGenericFn CLP_write_slot() { return reinterpret_cast<BmpGenericFn>(CLP_write); }
