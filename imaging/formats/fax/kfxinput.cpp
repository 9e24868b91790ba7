// KFX reading: a 128-byte header that locates Group 4 data coded least significant bit first; a
// header's bit-order flag mirrors every aligned group of eight pixels of each row.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "ccitt.h"
#include "fax_pvt.h"
#include "io/io_exchange.h"
#include "model/raster_pack.h"
#include "platform/common/byte_order.h"
#include "runtime/bit_reverse.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"

namespace {

// Parses the header, finds the coded data by its offset and length, and decodes it as Group 4. The
// header call and the read share kfx_parse, while the read also uses the offset, length and
// bit-order flag from the raw bytes. When the flag is set, a mirrored_rows object stands between
// the decoder and the load chain for the length of the decode. The decoder does not know about it:
// it calls the row callback of the context as usual.
constexpr const char* kOwner = "KFX";
constexpr int32_t kHeaderSize = 128;
// Upper limit for the input buffer, whatever data length the header states.
constexpr int32_t kBufferMax = 65534;

struct KfxHeader {
    uint8_t bytes[kHeaderSize];
    uint8_t bit_sex() const { return bytes[18]; }
    uint32_t data_offset() const { return load_le32(bytes + 88); }
    uint32_t data_length() const { return load_le32(bytes + 92); }
};

// A short header ends the parse at once, as there is nothing to describe. Later failures are only
// recorded: the page is still filled, so callers must go by the returned error state and not by
// the page contents.
int32_t kfx_parse(IO_context* io, KR_memm_tag tag, FaxPage* page, void* out) {
    auto* h = static_cast<KfxHeader*>(out);
    FAX_metad_group(io, kOwner, FMT_KFX, 1);
    IO_byte_order_set(io, IO_BYTE_ORDER_II);
    const uint8_t* b = h->bytes;
    const int32_t got = std::max<int32_t>(IO_read(io, h->bytes, kHeaderSize), 0);
    if (got != kHeaderSize) {
        KR_ERR(KR_E_CANT_READ_HEADER, got, 0);
        FAX_metad_group(io, kOwner, FMT_KFX, 3);
        return KR_error_check();
    }
    const uint8_t bits = b[25];
    // Zero bits and more than one bit are told apart only to report different errors. The data
    // length is checked last, so a zero length is reported only for a one-bit page.
    if (bits == 0) {
        KR_ERR(KR_E_TIFF_INVALID_BITS_PER_SAMPLE, 0, 0);
    } else if (bits != 1) {
        KR_ERR(KR_E_CANT_SETUP_DIB_HEADER, bits, 0);
    } else if (h->data_length() == 0) {
        KR_ERR(KR_E_INVALID_FILE_HEADER, 0, 0);
    }
    // The header counts bytes, so 216 gives 1728 pixels. The width is therefore a multiple of 8,
    // which mirrored_rows relies on.
    const uint32_t width = uint32_t{load_le16(b + 12)} * 8;
    page->width = width;
    page->height = load_le16(b + 14);
    page->resolution = PXResolution{load_le16(b + 20), 1, load_le16(b + 22), 1, 2};
    page->compression = FLTR_COMPRESSION_CCITT_G4;
    static const fax_item kItems[] = {
        {"ID", 1901, METAD_UINT32, 1},          {"HdrSize", 1902, METAD_UINT16, 1},
        {"HdrVersion", 1903, METAD_UINT16, 1},  {"ImageID", 1904, METAD_UINT32, 1},
        {"Width", 1905, METAD_UINT16, 1},       {"Length", 1906, METAD_UINT16, 1},
        {"Format", 1907, METAD_UINT16, 1},      {"BitSex", 1908, METAD_UINT8, 0},
        {"Color", 1909, METAD_UINT8, 0},        {"X_Res", 1910, METAD_UINT16, 0},
        {"Y_Res", 1911, METAD_UINT16, 0},       {"Planes", 1912, METAD_UINT8, 1},
        {"BitsPerPixel", 1913, METAD_UINT8, 1}, {"PaperSize", 1914, METAD_UINT16, 0},
        {"DateCrt", 1915, METAD_UINT32, 0},     {"DateMod", 1916, METAD_UINT32, 0},
        {"DateAcc", 1917, METAD_UINT32, 0},     {"IDX_Offset", 1918, METAD_UINT32, 0},
        {"IDX_Len", 1919, METAD_UINT32, 0},     {"Com_Offset", 1920, METAD_UINT32, 0},
        {"Com_Len", 1921, METAD_UINT32, 0},     {"User_Offset", 1922, METAD_UINT32, 0},
        {"User_Len", 1923, METAD_UINT32, 0},    {"Data_Offset", 1924, METAD_UINT32, 0},
        {"Data_Len", 1925, METAD_UINT32, 0},
    };
    // The order must follow kItems entry by entry, since the two are matched by position; the
    // count passed below is 25.
    const uint32_t values[] = {load_le32(b),
                               load_le16(b + 4),
                               load_le16(b + 6),
                               load_le32(b + 8),
                               width,
                               load_le16(b + 14),
                               load_le16(b + 16),
                               b[18],
                               b[19],
                               load_le16(b + 20),
                               load_le16(b + 22),
                               b[24],
                               b[25],
                               load_le16(b + 26),
                               load_le32(b + 48),
                               load_le32(b + 52),
                               load_le32(b + 56),
                               load_le32(b + 64),
                               load_le32(b + 68),
                               load_le32(b + 72),
                               load_le32(b + 76),
                               load_le32(b + 80),
                               load_le32(b + 84),
                               load_le32(b + 88),
                               load_le32(b + 92)};
    // After a failed check no fields are reported, but the group is still closed below.
    if (!KR_error_check()) FAX_report_numbers(io, tag, kOwner, kItems, values, 25);
    FAX_metad_group(io, kOwner, FMT_KFX, 3);
    return KR_error_check();
}

// Rows on their way to the load chain with every aligned group of eight pixels mirrored: the
// chain's row callback is taken over for the decode and given back afterwards.
class mirrored_rows {
public:
    // The old callback and its user pointer are saved in the initialiser list, before the body
    // replaces them. The buffers are also allocated there, so an allocation that throws leaves the
    // context unchanged.
    mirrored_rows(IO_context* io, int64_t width)
        : io_(io),
          cb_(io->raster_set_cb),
          user_(io->raster_set_user),
          width_(width),
          packed_(static_cast<size_t>((width + 7) / 8)),
          runs_(static_cast<size_t>(width + 8)) {
        io->raster_set_cb = deliver;
        io->raster_set_user = this;
    }
    // Gives the chain its own callback back however the decode ended. The context must outlive
    // this object.
    ~mirrored_rows() {
        io_->raster_set_cb = cb_;
        io_->raster_set_user = user_;
    }
    // The context holds the address of this object, and a copy would restore the callback a second
    // time, so copying is ruled out.
    mirrored_rows(const mirrored_rows&) = delete;
    mirrored_rows& operator=(const mirrored_rows&) = delete;

private:
    // Static because the context stores a plain function pointer; the object comes back through
    // the user pointer. The row arrives as run-ends, which cannot be mirrored in place, so it is
    // packed to bits, mirrored byte by byte and turned into run-ends again.
    static int32_t deliver(void* user, const void* row, int64_t index, int64_t) {
        auto* self = static_cast<mirrored_rows*>(user);
        const auto length = static_cast<int64_t>(self->packed_.size());
        runs_to_packed(static_cast<const int64_t*>(row), self->packed_.data(), length);
        // A byte 0xC0, the two leftmost pixels of its group, becomes 0x03, the two rightmost. As
        // the width is a multiple of 8, the last byte has no padding bits that could be swapped
        // into the picture.
        for (uint8_t& byte : self->packed_) byte = kBitReversedBytes[byte];
        // Mirroring can change the number of runs, so the new count is passed on and the incoming
        // one is ignored.
        const int64_t n = packed_to_runs(self->packed_.data(), self->runs_.data(), self->width_);
        // The status of the chain goes back to the decoder unchanged. The run list is reused, so
        // its contents last only until the next row.
        return self->cb_ ? self->cb_(self->user_, self->runs_.data(), index, n) : 0;
    }

    IO_context* io_;
    IO_raster_set_fn cb_;
    void* user_;
    int64_t width_;
    std::vector<uint8_t> packed_;
    std::vector<int64_t> runs_;
};

}  // namespace

int32_t KFX_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    return bytes && count >= 3 && std::memcmp(bytes, ".KF", 3) == 0;
}

int32_t KFX_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t, fltrm_file_state*) {
    return FAX_header_read<KfxHeader>(io, info, compression, kfx_parse);
}

int32_t KFX_read(IO_context* io, void*, int32_t, int32_t, fltrm_file_state*) {
    return FAX_read<KfxHeader>(io, kfx_parse, [](const FaxRead& r, const KfxHeader& h) {
        // A zero offset means no seek, and the data is taken from where the stream stands. Other
        // offsets count from the start of the image.
        if (h.data_offset() != 0) IO_seek(r.io, r.start + int64_t{h.data_offset()}, OS_SEEK_BEGIN);
        // The smaller of data length and limit: 1000 bytes of data give a buffer of 1000, 200000
        // give 65534. It is never zero for a parsed header, because kfx_parse refuses a zero
        // length.
        const auto capacity = static_cast<int32_t>(std::min<uint32_t>(h.data_length(), kBufferMax));
        uint8_t* buffer = FAX_buffer(r, capacity);
        if (!buffer) return;
        const auto width = static_cast<uint32_t>(r.page.width), rows = static_cast<uint32_t>(r.page.height);
        // Declared outside the condition so that it lives through the decode; it is destroyed, and
        // the callback restored, when the lambda ends.
        std::optional<mirrored_rows> mirror;
        if (h.bit_sex() == 1) mirror.emplace(r.io, r.page.width);
        // The fill order concerns the code bits in the stream and is the same for all pages here.
        // The mirror acts on decoded pixels, so one cannot replace the other.
        CCITT_decode_G4(r.io, r.tag, buffer, capacity, width, rows, 0, 0, CCITT_FILL_LSB, CCITT_G4, 1, 0, 0);
        FAX_short_rows_warn(width);
    });
}
