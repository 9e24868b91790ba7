// Reading IOCA segments, MO:DCA documents and AFP files: the header read and the read over the one
// parser, the page description, and the decoder dispatch (the CCITT codec straight from the stream,
// JPEG and ABIC data gathered into one block first). An AFP file is MO:DCA with a carriage-control
// byte before every field: its fields are copied without those bytes into memory and read as MO:DCA.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ccitt.h"
#include "io/fltr_scopes.h"
#include "io/format_ids.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "ioca_pvt.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "model/raster_limits.h"
#include "platform/common/byte_order.h"
#include "runtime/comm_manager.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"

namespace {

// A stitched tile grid larger than this a side is refused rather than described.
constexpr int64_t kMaxSide = int64_t{1} << 24;

// IOCA's caller id for the JPEG reader.
constexpr int32_t kJpegCallerIoca = 16;

// Stands in for a missing control block; both fields are zero, so tiles are not stitched unless a
// caller asks for it.
const IocaControlBlock kNoControls = {0, 0};

// Hands back a reference, not a copy, so the result is good only while the caller's block lives; a
// null pointer gives the shared zero block above.
const IocaControlBlock& controls_of(const void* controls) {
    return controls ? *static_cast<const IocaControlBlock*>(controls) : kNoControls;
}

// The stream switched to a block of memory for a while; the stream's settings and position come
// back when the scope ends.
class memory_stream {
public:
    // The members are initialised in the order they are declared, so the position and every saved
    // setting are taken before the body below switches the stream. The block is borrowed, not
    // owned, and must outlive this object.
    memory_stream(IO_context* io, uint8_t* base, int64_t size)
        : io_(io),
          position_(IO_tell(io)),
          handle_(io->handle),
          base_(io->mem_base),
          size_(io->mem_size),
          high_(io->mem_high),
          block_(io->mem_block_size),
          count_only_(io->count_only),
          no_store_(io->no_store) {
        io->count_only = 0;
        io->no_store = 0;
        IO_mem_IO_set(io, base, size, size);
    }
    // The handle and memory fields go back first and the seek comes last, because the saved
    // position belongs to the original stream and would otherwise be applied to the memory block.
    ~memory_stream() {
        io_->handle = handle_;
        io_->mem_base = base_;
        io_->mem_size = size_;
        io_->mem_high = high_;
        io_->mem_block_size = block_;
        io_->count_only = count_only_;
        io_->no_store = no_store_;
        IO_seek(io_, position_, OS_SEEK_BEGIN);
    }
    // A copy would put the settings back a second time, perhaps after the stream had moved on, so
    // copying is ruled out.
    memory_stream(const memory_stream&) = delete;
    memory_stream& operator=(const memory_stream&) = delete;

private:
    IO_context* io_;
    int64_t position_, handle_;
    uint8_t* base_;
    int64_t size_, high_, block_;
    uint32_t count_only_, no_store_;
};

// The fields of an AFP file from the stream's position, each without its carriage-control byte;
// false with the error recorded when the copy cannot be held.
bool afp_fields_copy(IO_context* io, std::vector<uint8_t>& out) {
    const int64_t length = IO_stream_length_get(io);
    const int64_t at = IO_tell(io);
    // The upper limit for the copy is what is left of the stream: length 1000 at position 200
    // gives 800. A negative length means it is not known, and the budget floor serves as the limit
    // instead.
    const int64_t most = length >= 0 ? std::max<int64_t>(length - at, 0) : IO_BUDGET_FLOOR;
    if (IO_alloc_budget_check(most, most, length) != 0) return false;
    try {
        // The reservation is capped at the floor so that a long file does not claim its whole size
        // up front; the vector grows past that as fields really arrive.
        out.reserve(static_cast<size_t>(std::min<int64_t>(most, IO_BUDGET_FLOOR)));
        // Holds the carriage-control byte followed by the introducer, which is why the length is
        // loaded from the second byte on.
        uint8_t intro[ICA_INTRODUCER + 1];
        while (IO_read(io, intro, sizeof intro) == static_cast<int32_t>(sizeof intro)) {
            const uint32_t n = load_be16(intro + 1);
            // The length counts the introducer but not the carriage-control byte, so a smaller
            // value cannot be a field. The copy ends there and the fields gathered so far are
            // kept.
            if (n < ICA_INTRODUCER) break;
            const size_t start = out.size();
            // Checked before the vector grows, so a false length cannot push the copy past the
            // limit: with a limit of 100 and 90 bytes held, a field claiming 20 is left out.
            if (start + n > static_cast<size_t>(most)) break;
            out.insert(out.end(), intro + 1, intro + 1 + ICA_INTRODUCER);
            out.resize(start + n);
            const int32_t want = static_cast<int32_t>(n - ICA_INTRODUCER);
            const int32_t got = want > 0 ? IO_read(io, out.data() + start + ICA_INTRODUCER, want) : 0;
            if (got != want) {
                // A field cut off by the end of the data keeps its introducer and the bytes that
                // did arrive; a negative read result counts as none. Its length still states the
                // full size, so the parser meets it as a short field.
                out.resize(start + ICA_INTRODUCER + static_cast<size_t>(std::max(got, 0)));
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        KR_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, most, 0);
        return false;
    }
    // Going back to the start matters to the caller: the memory scope opened next saves this
    // position and returns to it.
    IO_seek(io, at, OS_SEEK_BEGIN);
    return true;
}

// Runs body with the stream an AFP file's fields as MO:DCA (in memory) when afp is set.
template <class Body>
int32_t as_modca(IO_context* io, bool afp, Body&& body) {
    // Bare IOCA and MO:DCA need no copy, so the body works on the stream itself.
    if (!afp) return body();
    std::vector<uint8_t> fields;
    if (!afp_fields_copy(io, fields)) return KR_error_check();
    // Nothing was copied, so not even one introducer could be read or the first length was
    // impossible; this is a bad file, unlike the failed copy above, which has recorded its own
    // error.
    if (fields.empty()) return KR_FAIL(KR_E_INVALID_FILE_HEADER, 0, 0);
    // Declared after the vector and so destroyed before it: the stream is switched back while the
    // bytes it points at still exist.
    memory_stream memory(io, fields.data(), static_cast<int64_t>(fields.size()));
    return body();
}

// The grey ramp of 1, 4 and 8 bits per element.
void grey_palette(PXDIB* dib, int32_t bits) {
    // Other depths have no ramp, and the DIB is left as it is.
    if (bits != 1 && bits != 4 && bits != 8) return;
    if (!DIB_palette_pointer_get(dib)) DIB_palette_alloc(dib);
    PXRGBQuad* p = DIB_palette_pointer_get(dib);
    if (!p) return;
    const int32_t entries = 1 << bits;
    // The step makes the last entry full white: 1 * 255, 15 * 17 and 255 * 1 all give 255.
    const int32_t step = bits == 1 ? 255 : bits == 4 ? 17 : 1;
    for (int32_t i = 0; i < entries && i < DIB_palette_entries_get(dib); ++i) {
        const auto v = static_cast<uint8_t>(i * step);
        p[i] = PXRGBQuad{v, v, v, 0};
    }
}

// Decides both the layout in IOCA_DIB_info_create and the creation call in IOCA_image_decode. The
// two must agree, so a change to the set belongs here and not at one of the callers.
bool runends_coded(uint8_t compression) { return compression == ICA_MH || compression == ICA_G4; }

// The raster bytes a stream byte may stand for at most: CCITT rows take at least a bit, so a page
// that its data could never fill is refused before it is made (one-dimensional Group 3 rows, which
// take more, through the codec's check).
int64_t raster_per_stream_byte(const PXDIB* dib, uint8_t compression) {
    const int64_t row = std::max<int64_t>(IO_raster_size_get(dib), 1);
    if (compression == ICA_NONE) return 2;
    // Eight bits in a byte, each standing for a whole row at best: a row of 216 bytes allows 1728
    // raster bytes for each stream byte.
    return 8 * row;
}

// Gathers the image data from the Image Data field the parse stopped at through its successors
// (and, in structured fields, their Image Picture Data fields) into one block.
class gatherer {
public:
    // Keeps a reference to the parse result, which must outlive this object. The passes only read
    // it, so each one can start again from the same values.
    gatherer(IO_context* io, const IOCA_INFO& info) : io_(io), info_(info) {}

    // Measures (out null) or reads the data; the total, or -1 when a read fell short.
    int64_t pass(uint8_t* out) {
        // Each pass returns to this position before it ends, so that measuring and reading walk
        // the same bytes and the stream is left where the parse stopped.
        const int64_t start = IO_tell(io_);
        field_ = info_.data_length;
        sf_left_ = info_.field_left;
        int64_t total = 0;
        for (;;) {
            while (field_ > 0) {
                uint8_t chunk[4096];
                const uint32_t take = std::min<uint32_t>(field_, sizeof chunk);
                if (!bytes(out ? out + total : chunk, take)) {
                    IO_seek(io_, start, OS_SEEK_BEGIN);
                    return out ? -1 : total;
                }
                field_ -= take;
                total += take;
            }
            // The next field's header is two code bytes and a two-byte length. It is read through
            // bytes() because it may itself be split between two structured fields. Any other
            // code, or the end of the data, finishes the image normally.
            uint8_t h[4];
            if (!bytes(h, 4) || h[0] != SDF_LONG || h[1] != SDF_IMAGE_DATA) break;
            field_ = load_be16(h + 2);
        }
        IO_seek(io_, start, OS_SEEK_BEGIN);
        return total;
    }

private:
    // Delivers exactly n bytes or fails, and hides the structured fields from pass(). In mode 1 a
    // request may span several fields: with 1 byte left and 4 wanted, it takes 1, reads the next
    // introducer and takes the other 3.
    bool bytes(uint8_t* out, uint32_t n) {
        while (n > 0) {
            uint32_t take = n;
            if (info_.mode == 1) {
                // A loop and not a single test, since an Image Picture Data field may be empty,
                // and then the following introducer has to be read as well.
                while (sf_left_ == 0) {
                    uint8_t intro[ICA_INTRODUCER];
                    if (IO_read(io_, intro, ICA_INTRODUCER) != ICA_INTRODUCER) return false;
                    // Another kind of field ends the image data; to the caller this looks the same
                    // as the end of the stream.
                    if (ica_sf(intro[2], intro[3], intro[4]) != SF_IMAGE_PICTURE_DATA) return false;
                    const uint32_t length = load_be16(intro);
                    if (length < ICA_INTRODUCER) return false;
                    sf_left_ = length - ICA_INTRODUCER;
                }
                take = std::min(take, sf_left_);
            }
            if (IO_read(io_, out, static_cast<int32_t>(take)) != static_cast<int32_t>(take)) return false;
            if (info_.mode == 1) sf_left_ -= take;
            out += take;
            n -= take;
        }
        return true;
    }

    IO_context* io_;
    const IOCA_INFO& info_;
    // Bytes still to come from the current Image Data field.
    uint32_t field_ = 0;
    // Bytes still to come from the current structured field; kept up to date in mode 1 only.
    uint32_t sf_left_ = 0;
};

// JPEG and ABIC data: gathered, then decoded from memory.
int32_t gathered_decode(IO_context* io, KR_memm_tag tag, const IOCA_INFO& info, const PXDIB* dib) {
    IOCA_abic_fn abic = nullptr;
    // The ABIC component is requested before any data is gathered, so a missing one fails without
    // reading or allocating.
    if (info.compression != ICA_JPEG) {
        comm_direct_fn direct = nullptr;
        const int32_t before = KR_err_count_get();
        if (iPX_comm_entry_request(IOCA_ABIC_FUNCTION, &direct) != 0 || !direct) {
            // The component manager's own record of the failed request says less than this one.
            KR_err_records_drop_to(before);
            return KR_FAIL(KR_E_PX_ABIC_EXTENSION_NOT_LOADED, info.compression, 0);
        }
        abic = reinterpret_cast<IOCA_abic_fn>(direct);
    }
    gatherer g(io, info);
    const int64_t total = g.pass(nullptr);
    // Empty image data stops here, so no block of size zero is asked for.
    if (total <= 0) return KR_FAIL(KR_E_CANT_READ_PIXEL_DATA, total, 0);
    // This function owns the block; each return after the allocation has to free it.
    auto* block = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, static_cast<size_t>(total)));
    if (!block) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, total, 0);
    if (g.pass(block) != total) {
        KR_MEMM_FREE(tag, block);
        return KR_FAIL(KR_E_CANT_READ_PIXEL_DATA, total, 0);
    }
    {
        // The inner scope ends the memory stream before the block is freed below; without it the
        // stream would still point at released memory.
        memory_stream memory(io, block, total);
        if (abic) {
            // The budget is checked first, with 1024 raster bytes allowed per gathered byte, and
            // the page is made only if that passes. The decoder runs only when no error has been
            // recorded.
            if (IO_raster_budget_check(dib, total, 1024) == 0 && IO_DIB_create_ex(io, const_cast<PXDIB*>(dib)) == 0 &&
                KR_error_check() == 0) {
                // The page's palette has white at 1, as for the CCITT rows.
                abic(io, info.compression, tag, const_cast<PXDIB*>(dib), total, 0, 0, 1);
            }
        } else {
            // No page is created on this path before the JPEG filter is called. The control block
            // is local and lasts just for the nested call.
            fltr_local_controls jpeg(FMT_JPG);
            jpeg.set("CALLER_ID", kJpegCallerIoca);
            // Asked after the set, so one test covers both making the block and storing the caller
            // id.
            if (jpeg.status() == 0) {
                ORb_fltrm_READ_call_param(FLTRM_KIND_FORMAT, FMT_JPG, io, 1, 1, nullptr, jpeg.get());
            } else if (KR_error_check() == 0) {
                KR_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, 0, 0);
            }
        }
    }
    KR_MEMM_FREE(tag, block);
    // The decoders' own results are not looked at; the recorded error state decides the outcome.
    return KR_error_check();
}

// Rows of one bit value for a solid tile.
int32_t solid_decode(IO_context* io, const PXDIB* dib, uint8_t compression) {
    const int64_t width = DIB_width_get(dib), height = DIB_height_get(dib);
    // Rows are padded to whole 32-bit words: a width of 33 gives 64 / 32 * 4 = 8 bytes. The
    // padding bits carry the tile's value too.
    std::vector<uint8_t> row(static_cast<size_t>((width + 31) / 32 * 4), compression == ICA_SOLID_ONES ? 0xFF : 0x00);
    for (int64_t y = 0; y < height; ++y) {
        // The same row is stored for every line, and the first failure ends the loop.
        if (IO_raster_set(io, row.data(), y, static_cast<int64_t>(row.size())) != 0 || KR_error_check()) break;
    }
    return KR_error_check();
}

}  // namespace

// Translates the compression byte of the segment into the number the filter interface reports.
// Uncompressed data and solid tiles have no case of their own and come out as 0, as does an
// unknown identifier.
int32_t IOCA_fltr_compression(uint8_t identifier) {
    switch (identifier) {
        case ICA_MMR: return 15;
        case ICA_RL4: return 7;
        case ICA_ABIC: return 9;
        case ICA_ABIC_CONCATENATED: return 10;
        case ICA_MH: return 3;
        case ICA_MR: return 5;
        case ICA_G4: return 4;
        case ICA_JPEG: return 6;
        default: return 0;
    }
}

// The caller owns the DIB that comes back and must delete it; null means that an error has been
// recorded.
PXDIB* IOCA_DIB_info_create(const IOCA_INFO& info, bool stitched) {
    int64_t width = info.width, height = info.height;
    if (stitched && info.tiled) {
        // Widened before the multiplication so that large counts cannot wrap in 32 bits and slip
        // under the limit below. Three tiles across of 512 pixels describe a width of 1536.
        width = int64_t{info.tiles_across} * info.tile_width;
        height = int64_t{info.tiles_down} * info.tile_height;
    }
    if (width <= 0 || height <= 0) {
        KR_ERR(KR_E_INVALID_FILE_HEADER, width, height);
        return nullptr;
    }
    if (width > kMaxSide || height > kMaxSide) {
        KR_ERR(KR_E_PARAMETERS_OUT_LIMITS, width, height);
        return nullptr;
    }
    const int32_t layout = runends_coded(info.compression) ? ICA_DIB_RUNENDS : 0;
    PXDIB* dib = nullptr;
    if (DIB_info_create_cnvt_res(&dib, width, height, info.bits, layout, &info.resolution) != 0 || !dib) {
        // A failed call may still have set the pointer, so it is deleted here; the general error
        // is added only when nothing more exact was recorded.
        DIB_info_delete(dib);
        if (!KR_error_check()) KR_ERR(KR_E_CANT_SETUP_DIB_HEADER, width, height);
        return nullptr;
    }
    if ((DIB_colorspace_get(dib) & 0xFF) == 3) grey_palette(dib, info.bits);
    return dib;
}

// Runs in a fixed order: refuse what cannot be decoded, check the budgets, create the page, set
// its resolution, then decode. The stream must stand where the parse stopped, since the codec
// starts reading at that point.
int32_t IOCA_image_decode(IO_context* io, KR_memm_tag tag, IOCA_INFO* info, const PXDIB* dib) {
    const uint8_t c = info->compression;
    switch (c) {
        case ICA_MMR:
        case ICA_NONE:
        case ICA_MH:
        case ICA_MR:
        case ICA_G4:
        case ICA_SOLID_ONES:
        case ICA_SOLID_ZEROS:
            // The codec's rows are one bit deep.
            if (info->bits != 1) return KR_FAIL(KR_E_IOCA_MO_DCA_COMPRESSION_NOT, c, info->bits);
            break;
        case ICA_ABIC:
        case ICA_ABIC_CONCATENATED:
        case ICA_JPEG: return gathered_decode(io, tag, *info, dib);
        default: return KR_FAIL(KR_E_IOCA_MO_DCA_COMPRESSION_NOT, c, 0);
    }
    const int64_t length = IO_stream_length_get(io);
    if (IO_raster_budget_check(dib, length, raster_per_stream_byte(dib, c)) != 0) return KR_error_check();
    // How many rows are surely one-dimensional: all of them for MH, the first one for MR, whose
    // later rows may refer to the row above, and none for the rest. An MH page of 2200 rows passes
    // 2200.
    const int64_t rows_1d = c == ICA_MH ? DIB_height_get(dib) : c == ICA_MR ? 1 : 0;
    if (CCITT_page_budget_check(dib, rows_1d, length) != 0) return KR_error_check();
    auto* page = const_cast<PXDIB*>(dib);
    const int32_t made = runends_coded(c) ? IO_DIB_create_runends(io, page) : IO_DIB_create_ex(io, page);
    // A recorded error is preferred, but a creation call that failed without recording one still
    // returns its own status, so the failure is not taken for success.
    if (made != 0 || KR_error_check()) return KR_error_check() ? KR_error_check() : made;
    // A zero numerator marks data without a resolution, and the page attribute is then left alone.
    const bool has_resolution = info->resolution.x_numerator != 0;
    if (has_resolution) IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &info->resolution);
    // Solid tiles have no coded rows, so they leave before the work buffer is allocated.
    if (c == ICA_SOLID_ONES || c == ICA_SOLID_ZEROS) return solid_decode(io, dib, c);
    auto* work = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, ICA_WORK_BUFFER));
    if (!work) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, ICA_WORK_BUFFER, 0);
    const auto width = static_cast<uint32_t>(DIB_width_get(dib));
    const auto rows = static_cast<uint32_t>(DIB_height_get(dib));
    const uint32_t code = info->mode == 0 ? CCITT_IOCA : CCITT_IOCA_MODCA;
    // In structured fields the codec needs two counts in one argument: what is left of the
    // structured field in the high 16 bits and of the image data in the low 16. 0x1000 and 0x0200
    // travel as 0x10000200. A bare segment needs only the second.
    const uint32_t framing =
        info->mode == 0 ? info->data_length : (uint32_t{info->field_left} << 16) | info->data_length;
    const int32_t fill = info->fill_order;
    switch (c) {
        case ICA_MMR:
            CCITT_decode_MMR(io, tag, work, ICA_WORK_BUFFER, width, rows, framing, 0, fill, code, 1, 0);
            break;
        case ICA_NONE:
            CCITT_decode_uncompressed(io, tag, work, ICA_WORK_BUFFER, width, rows, framing, 0, fill, code, 0);
            break;
        case ICA_MH:
            CCITT_decode_1D(io, tag, work, ICA_WORK_BUFFER, width, rows, framing, 0, fill, code, 1, 0, 0, 0, 0);
            break;
        case ICA_MR:
            CCITT_decode_2D(io, tag, work, ICA_WORK_BUFFER, width, rows, framing, 0, fill, code, 1, 0, 0);
            break;
        // Only G4 can arrive here: solid tiles, gathered formats and unknown codes have all
        // returned earlier.
        default: CCITT_decode_G4(io, tag, work, ICA_WORK_BUFFER, width, rows, framing, 0, fill, code, 1, 0, 0); break;
    }
    // Uncompressed rows are left out of the short-row warning. There is no return between the
    // allocation and the release below, which keeps the work buffer from leaking.
    if (c != ICA_NONE) CCITT_row_length_warn(CCITT_short_rows_get(), width);
    KR_MEMM_FREE(tag, work);
    return KR_error_check();
}

// ---- filter entries -----------------------------------------------------------------------------------

namespace {

// A TIFF file wrapped in a D3EE92 field of an AFP document, handed to the TIFF filter with a local
// block of its controls; the wrapped file's own metadata is not the document's.
template <class Call>
int32_t AFP_tiff_call(IO_context* io, int64_t position, Call&& call) {
    // The position is an offset into the copied fields, not into the AFP file, so this has to run
    // while the memory stream of as_modca is still in place.
    IO_seek(io, position, OS_SEEK_BEGIN);
    fltr_local_controls tiff(FMT_TIFF);
    if (tiff.status() != 0) return KR_error_check() ? KR_error_check() : KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, 0, 0);
    const IO_metad_item_fn set = io->metad_item_set_cb, add = io->metad_item_add_cb, get = io->metad_item_get_cb;
    // With the callbacks cleared, the TIFF filter has nowhere to report its metadata. All three
    // must be put back after the call, or the rest of the document's metadata would be lost as
    // well.
    io->metad_item_set_cb = io->metad_item_add_cb = io->metad_item_get_cb = nullptr;
    call(tiff.get());
    io->metad_item_set_cb = set;
    io->metad_item_add_cb = add;
    io->metad_item_get_cb = get;
    return KR_error_check();
}

int32_t AFP_tiff_read(IO_context* io, int64_t position) {
    return AFP_tiff_call(io, position, [io](void* block) {
        ORb_fltrm_READ_call_param(FLTRM_KIND_FORMAT, FMT_TIFF, io, 1, 1, nullptr, block);
    });
}

int32_t header_read(IO_context* io, PXDIB** out, int32_t* compression, void* controls, int32_t page, bool afp) {
    // Cleared first, so the caller finds null on the failing paths here and not a stale pointer.
    if (out) *out = nullptr;
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    return as_modca(io, afp, [&] {
        IOCA_INFO info;
        const int32_t before = KR_err_count_get();
        // The status is deliberately not used: a size that was read is enough, and one that is
        // still zero is refused when the DIB is made. The afp flag is passed on although the
        // carriage-control bytes are already gone from the stream.
        IOCA_segment_parse(io, t.tag, &info, page, 1, afp, false);
        // What was read describes the page even when the data ends early.
        KR_err_records_drop_to(before);
        // The wrapped TIFF is used only when the page has no IOCA image data of its own.
        if (afp && info.tiff_position != 0 && !info.data_found) {
            return AFP_tiff_call(io, info.tiff_position, [&](void* block) {
                ORb_fltrm_HEADERREAD_call_param(FLTRM_KIND_FORMAT, FMT_TIFF, io, out, compression, 1, nullptr, block);
            });
        }
        // Only the header can describe the whole stitched grid; read() below works on one tile and
        // passes false.
        PXDIB* dib = IOCA_DIB_info_create(info, controls_of(controls).stitch_tiles != 0);
        if (!dib) return KR_error_check();
        if (compression) *compression = IOCA_fltr_compression(info.compression);
        if (out) {
            *out = dib;
        } else {
            // A caller may want only the compression, and then the DIB has no owner and is deleted
            // here.
            DIB_info_delete(dib);
        }
        return KR_error_check();
    });
}

int32_t read(IO_context* io, void*, int32_t page, int32_t tile, bool afp) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    return as_modca(io, afp, [&] {
        IOCA_INFO info;
        const int32_t before = KR_err_count_get();
        const int32_t parsed = IOCA_segment_parse(io, t.tag, &info, page, tile, afp, true);
        // Tested before the parse status, because a page that holds just a wrapped TIFF can fail
        // as IOCA. The errors of that attempt are dropped, so they do not spoil the result of the
        // TIFF read.
        if (afp && info.tiff_position != 0 && !info.data_found) {
            KR_err_records_drop_to(before);
            return AFP_tiff_read(io, info.tiff_position);
        }
        // Stricter than header_read: a parse that failed ends the read, since the decoder relies
        // on the position and counts the parse leaves behind.
        if (parsed != 0) return KR_error_check();
        fltr_info_scope dib;
        // The scope holds the DIB for the length of the decode and covers the early return as
        // well.
        dib.info = IOCA_DIB_info_create(info, false);
        if (!dib.info) return KR_error_check();
        return IOCA_image_decode(io, t.tag, &info, dib.info);
    });
}

int32_t tile_count(IO_context* io, void* controls, int32_t page, uint32_t* across, uint32_t* down, bool afp) {
    // Both counts start at zero, so after a failed parse they do not look like a usable grid.
    if (across) *across = 0;
    if (down) *down = 0;
    const int64_t at = IO_tell(io);
    fltr_tag_scope t;
    const int32_t status = as_modca(io, afp, [&] {
        IOCA_INFO info;
        if (IOCA_segment_parse(io, t.tag, &info, page, 1, afp, false) != 0) return KR_error_check();
        // A stitched image is presented as one tile, and so is one without tiles. The grid is
        // reported otherwise, with at least 1 each way even if the data gives zero.
        const bool whole = controls_of(controls).stitch_tiles != 0 || !info.tiled;
        if (across) *across = whole ? 1 : std::max<uint32_t>(info.tiles_across, 1);
        if (down) *down = whole ? 1 : std::max<uint32_t>(info.tiles_down, 1);
        return 0;
    });
    // Reached whether or not the count succeeded, and after as_modca has given the original stream
    // back.
    IO_seek(io, at, OS_SEEK_BEGIN);
    return status;
}

}  // namespace

int32_t IOCA_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                         fltrm_file_state*) {
    return header_read(io, info, compression, controls, page, false);
}

int32_t AFP_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state*) {
    return header_read(io, info, compression, controls, page, true);
}

int32_t IOCA_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state*) {
    return read(io, controls, page, tile, false);
}

int32_t AFP_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state*) {
    return read(io, controls, page, tile, true);
}

int32_t IOCA_tile_count(IO_context* io, void* controls, int32_t page, uint32_t* across, uint32_t* down,
                        fltrm_file_state*) {
    return tile_count(io, controls, page, across, down, false);
}

int32_t AFP_tile_count(IO_context* io, void* controls, int32_t page, uint32_t* across, uint32_t* down,
                       fltrm_file_state*) {
    return tile_count(io, controls, page, across, down, true);
}

int32_t MODCA_page_count(IO_context* io, void*, uint32_t* pages, fltrm_file_state**) {
    // With a null pointer the pages are not counted at all, and only the error state is returned.
    if (pages) *pages = MODCA_fields_page_count(io, false);
    return KR_error_check();
}

int32_t AFP_page_count(IO_context* io, void*, uint32_t* pages, fltrm_file_state**) {
    // Unlike the other AFP entries this one makes no copy in memory: the fields are walked in the
    // file itself, and the flag tells the walk about the carriage-control bytes.
    if (pages) *pages = MODCA_fields_page_count(io, true);
    return KR_error_check();
}
