// The DNG reader: detection over the first IFD, and the header read, read, tile count and
// thumbnail through the TIFF filter with local control blocks.
#include "dng_read.h"

#include <cstring>

#include "dcraw_dir.h"
#include "dcraw_processing.h"
#include "io/fltr_scopes.h"
#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/px_dib.h"
#include "runtime/kr_err.h"

namespace {

constexpr uint16_t kDNGVersion = 50706, kSubIFDs = 330, kStripOffsets = 273, kTileOffsets = 324;
constexpr int32_t kCallerExifTiff = 74, kCallerTiff = 40;

const DngControlBlock& controls_of(const void* controls) {
    return controls ? *static_cast<const DngControlBlock*>(controls) : DNG_control_defaults();
}

int32_t page_refused() {
    KR_err_record_set(DNG_SOURCE, __LINE__, -2005, 0, 0, 0, "The specified page does not exist in this file");
    return KR_error_check();
}

// A local block of the TIFF filter's controls: the raw sub-IFD or the first IFD, and the settings
// each call asks for; a setting left out keeps the TIFF filter's current one.
class tiff_block {
public:
    tiff_block() : controls_(FMT_TIFF) {}
    void raw_subifd() {
        ORb_fltrm_local_ctrl_set(FLTRM_KIND_FORMAT, FMT_TIFF, "SUBIFD_PATH", reinterpret_cast<uintptr_t>("1"), 256,
                                 controls_.get());
    }
    void first_ifd() {
        ORb_fltrm_local_ctrl_set(FLTRM_KIND_FORMAT, FMT_TIFF, "SUBIFD_PATH", reinterpret_cast<uintptr_t>(""), 256,
                                 controls_.get());
    }
    void set(const char* name, int32_t value) { controls_.set(name, value); }
    void* get() const { return controls_.get(); }
    bool ok() const { return controls_.get() != nullptr; }

private:
    fltr_local_controls controls_;
};

// The first IFD's directory at the stream's start, read in the file's byte order.
struct first_ifd {
    fltr_tag_scope tag;
    uint32_t saved_order = 0;
    IO_context* io;
    std::unique_ptr<dc_dir> dir;

    explicit first_ifd(IO_context* context) : io(context) {
        IO_byte_order_get(io, &saved_order);
        uint8_t head[8] = {};
        if (!dc_seek(io, 0) || IO_read(io, head, 8) != 8) return;
        const bool little = head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0;
        const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42;
        if (!little && !big) return;
        IO_byte_order_set(io, little ? IO_BYTE_ORDER_II : IO_BYTE_ORDER_MM);
        const uint32_t offset = little ? load_le32(head + 4) : load_be32(head + 4);
        if (offset < 8) return;
        dir = std::make_unique<dc_dir>(io, tag.tag, offset, 0);
    }
    ~first_ifd() { IO_byte_order_set(io, saved_order); }
    first_ifd(const first_ifd&) = delete;
    first_ifd& operator=(const first_ifd&) = delete;

    bool has(uint16_t number) const {
        const TIF_ENTRY* e = dir && dir->ok() ? dir->find(number) : nullptr;
        return e && e->count > 0;
    }
};

bool is_dng(IO_context* io) {
    first_ifd ifd(io);
    if (!ifd.dir || !ifd.dir->ok() || !ifd.has(kDNGVersion) || !ifd.has(kSubIFDs)) return false;
    if (!ifd.has(kStripOffsets) && !ifd.has(kTileOffsets)) return false;
    // The first sub-IFD must be a directory that reads.
    const int64_t at = ifd.dir->value(kSubIFDs, 0);
    if (at < 8) return false;
    const dc_dir raw(io, ifd.tag.tag, at, 0);
    return raw.ok();
}

}  // namespace

int32_t DNG_detect(IO_context* io, const uint8_t* bytes, int32_t count) {
    if (!bytes || count < 8) return 0;
    const bool tiff = (bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 42 && bytes[3] == 0) ||
                      (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && bytes[3] == 42);
    if (!tiff) return 0;
    const int64_t at = IO_tell(io);
    const int32_t records = KR_err_count_get();
    const bool answer = is_dng(io);
    IO_seek(io, at, OS_SEEK_BEGIN);
    KR_err_records_drop_to(records);
    return answer ? 1 : 0;
}

int32_t DNG_metadata_pass(IO_context* io, int32_t page, fltrm_file_state* state) {
    tiff_block block;
    if (!block.ok()) return KR_error_check();
    block.first_ifd();
    block.set("CALLER_ID", kCallerExifTiff);
    PXDIB* info = nullptr;
    int32_t compression = 0;
    ORb_fltrm_HEADERREAD_call_param(FLTRM_KIND_FORMAT, FMT_TIFF, io, &info, &compression, page, state, block.get());
    if (info) DIB_info_delete(info);
    return KR_error_check();
}

int32_t DNG_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state) {
    if (info) *info = nullptr;
    if (page > 1) return page_refused();
    const DngControlBlock& c = controls_of(controls);
    tiff_block block;
    if (!block.ok()) return KR_error_check();
    block.raw_subifd();
    block.set("STITCH_TILES", c.stitch_tiles);
    const int64_t start = IO_tell(io);
    PXDIB* raw = nullptr;
    int32_t raw_compression = 0;
    ORb_fltrm_HEADERREAD_call_param(FLTRM_KIND_FORMAT, FMT_TIFF, io, &raw, &raw_compression, page, state, block.get());
    if (compression) *compression = raw_compression;
    if (!raw || KR_error_check() != 0) {
        if (raw) DIB_info_delete(raw);
        return KR_error_check();
    }
    const bool rgb24 = raw->ColorSpaceGet().id() == PX_CS_RGB && raw->BitsPerPixelGetSum() == 24;
    PXDIB* announced = raw;
    IO_seek(io, start, OS_SEEK_BEGIN);
    // The load processes pages of more than 8 bits per pixel only: others are described as stored.
    if (c.reconstruct_colors && !rgb24 && raw->BitsPerPixelGetSum() > 8) {
        // What the camera RAW colour processing delivers: RGB of three 16-bit channels, of the
        // size its crop, line doubling and scale make (read from the tags the metadata pass
        // reports, which the caller's callbacks receive as well).
        int64_t width = raw->WidthGet(), height = raw->HeightGet();
        // A second sample a pixel is dropped before the mosaic steps: such a raster is a mosaic too.
        if (raw->ChannelCount() == 1 || raw->ChannelCount() == 2) {
            DCRaw_processing* record = DCRaw_processing_create(FMT_DNG);
            DCRaw_metad_callback_install(io, record);
            DNG_metadata_pass(io, page, state);
            DCRaw_metad_callback_restore(io, record);
            DCRaw_processing_output_size(record, &width, &height);
            DCRaw_processing_delete(record);
        } else {
            DNG_metadata_pass(io, page, state);
        }
        PXResolution resolution{};
        DIB_resolution_get(raw, &resolution);
        announced = nullptr;
        if (KR_error_check() == 0 && DIB_info_create_equal_channels(&announced, width, height, PX_CS_RGB, 3, 16) == 0 &&
            announced)
            DIB_resolution_set(announced, &resolution);
        DIB_info_delete(raw);
    } else if (KR_error_check() == 0) {
        DNG_metadata_pass(io, page, state);
    }
    IO_seek(io, start, OS_SEEK_BEGIN);
    if (KR_error_check() != 0) {
        if (announced) DIB_info_delete(announced);
        return KR_error_check();
    }
    if (info)
        *info = announced;
    else if (announced)
        DIB_info_delete(announced);
    return 0;
}

int32_t DNG_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state) {
    if (page > 1) return page_refused();
    tiff_block block;
    if (!block.ok()) return KR_error_check();
    block.raw_subifd();
    // The read assembles what the header read described: the whole raw image with STITCH_TILES
    // on, one tile with it off.
    block.set("STITCH_TILES", controls_of(controls).stitch_tiles);
    const int64_t start = IO_tell(io);
    {
        // The raw read reports no metadata; the caller's callbacks come back whatever happens.
        const fltr_metad_callbacks_scope callbacks(io);
        callbacks.install(callbacks.user(), nullptr, nullptr, nullptr);
        ORb_fltrm_READ_call_param(FLTRM_KIND_FORMAT, FMT_TIFF, io, page, tile, state, block.get());
    }
    if (tile == 1 && KR_error_check() == 0) {
        IO_seek(io, start, OS_SEEK_BEGIN);
        DNG_metadata_pass(io, page, state);
    }
    return KR_error_check();
}

int32_t DNG_tile_count(IO_context* io, void* controls, int32_t page, uint32_t* across, uint32_t* down,
                       fltrm_file_state* state) {
    tiff_block block;
    if (!block.ok()) return KR_error_check();
    block.raw_subifd();
    // Stitched, the raw image is one tile; its directory is read all the same, so that the count
    // refuses what the header read and the load refuse.
    block.set("STITCH_TILES", controls_of(controls).stitch_tiles == 1 ? 1 : 0);
    return ORb_fltrm_TILECOUNT_call_param(FLTRM_KIND_FORMAT, FMT_TIFF, io, page, across, down, state, block.get());
}

int32_t DNG_tile_geometry_get(IO_context* io, void* /*controls*/, int32_t page, int64_t geometry[6],
                              fltrm_file_state* state) {
    tiff_block block;
    if (!block.ok()) return KR_error_check();
    block.raw_subifd();
    block.set("STITCH_TILES", 0);
    return ORb_fltrm_TILEGEOMETRY_call_param(FLTRM_KIND_FORMAT, FMT_TIFF, io, page, geometry, state, block.get());
}

int32_t DNG_thumbnail_read(IO_context* io, void* /*controls*/, int32_t /*flag*/, int64_t /*value*/) {
    tiff_block block;
    if (!block.ok()) return KR_error_check();
    block.first_ifd();
    block.set("CALLER_ID", kCallerTiff);
    return ORb_fltrm_READ_call_param(FLTRM_KIND_FORMAT, FMT_TIFF, io, 1, 1, nullptr, block.get());
}
