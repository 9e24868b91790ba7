// The PNG reader of pxcore on outside bytes: detection, the header read, the full read into a
// page sink (with every metadata item touched), and the same bytes as a raw Deflate stream.
// What must hold: a read that succeeds delivers the image its header read described.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

#include "deflate.h"
#include "io/fltrm.h"
#include "io/io_context.h"
#include "io/io_exchange.h"
#include "io/load_callbacks.h"
#include "model/dib_info.h"
#include "model/px_dib_runends.h"
#include "model/raster_pack.h"
#include "png_pvt.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

namespace {

// Images larger than this are described but not decoded: the fuzzer's memory is limited.
constexpr uint64_t kMaxPixels = uint64_t{1} << 22;

std::set<void*> g_live;

int32_t sink_create(PXDIB* info, int32_t how, void** image) {
    PXDIB* dib = nullptr;
    if (DIB_info_copy(info, &dib) != 0 || !dib) return KR_error_check();
    if (how == IO_PAGE_RASTER || how == IO_PAGE_RUNENDS) dib->RasterAlloc();
    g_live.insert(dib);
    *image = dib;
    return 0;
}
int32_t sink_valid(void* image) { return g_live.count(image) ? 1 : 0; }
PXDIB* sink_dib(void* image) { return static_cast<PXDIB*>(image); }
int32_t sink_run_row_set(void* image, int64_t row, const int64_t* runs) {
    static_cast<PXDIBRunEnds*>(image)->RowSet(row, runs_row_duplicate(runs));
    return 0;
}
int32_t sink_attribute_set(void*, int32_t, int64_t) { return 0; }
const IO_page_hooks kSink = {sink_create, sink_valid, sink_dib, sink_run_row_set, sink_attribute_set, nullptr};

volatile uint32_t g_sum;

int32_t touch_item(void*, IO_metad_item* it) {
    if (it->name) g_sum = g_sum + static_cast<uint32_t>(std::strlen(it->name));
    if (it->value && it->count > 0) {
        const size_t size = it->type == 24 ? 2 : (it->type == 25 || it->type == 26 || it->type == 27) ? 4 : 1;
        const auto* p = static_cast<const uint8_t*>(it->value);
        for (size_t i = 0; i < size * static_cast<size_t>(it->count); ++i) g_sum = g_sum + p[i];
    }
    return 0;
}

struct raw_input {
    const uint8_t* p;
    size_t left;
};
uint32_t raw_feed(DeflateStream* s, uint8_t* buffer, uint32_t capacity) {
    auto* in = static_cast<raw_input*>(s->input_user);
    const size_t n = in->left < capacity ? in->left : capacity;
    if (n) std::memcpy(buffer, in->p, n);
    in->p += n;
    in->left -= n;
    return static_cast<uint32_t>(n);
}

// The same bytes as a raw Deflate stream, through the callback in pieces and read in place in
// memory straight into a caller's buffer: both must give the same bytes and the same outcome.
void inflate_raw(const uint8_t* data, size_t size) {
    constexpr uint64_t kCap = uint64_t{1} << 22;
    raw_input in{data, size};
    DeflateStream ds{};
    ds.input_size = 4096;
    ds.input_cb = raw_feed;
    ds.input_user = &in;
    if (DEFLATE_stream_open(&ds, nullptr, DEFLATE_MODE_DECODER, 0, 15, 16384, 0) != 0) std::abort();
    static uint8_t pieces[kCap];
    uint64_t total = 0;
    int64_t pieces_status = 0;
    while (ds.mode == DEFLATE_MODE_DECODER && total + 1000 <= kCap) {
        uint32_t available = 0;
        pieces_status = DEFLATE_inflate_blocks(&ds, 1000, &available);
        if (pieces_status != 0) break;
        const uint32_t n = available < 1000 ? available : 1000;
        if (DEFLATE_read(&ds, pieces + total, n) != 0) std::abort();  // never more than is waiting
        if (n == 0) break;
        total += n;
    }
    const bool pieces_ended = ds.mode == DEFLATE_MODE_CLOSED;
    DEFLATE_stream_close(&ds);
    KR_error_clear();

    // In memory, in two calls: the first of a size the input picks (decoded straight into it).
    DeflateStream dm{};
    dm.input_memory = data;
    dm.input_memory_size = size;
    dm.input_memory_piece = size > 0 ? 1 + data[0] % 64 * 97 : 0;
    if (DEFLATE_stream_open(&dm, nullptr, DEFLATE_MODE_DECODER, 0, 15, 16384, 0) != 0) std::abort();
    static uint8_t whole[kCap];
    const uint32_t first = size > 1 ? (data[1] * 613u) % 200000u : 0;
    uint32_t got = 0, more = 0;
    int64_t memory_status = DEFLATE_inflate_into(&dm, whole, first, &got);
    if (got > first) std::abort();
    if (memory_status == 0 && got == first) {
        memory_status = DEFLATE_inflate_into(&dm, whole + got, static_cast<uint32_t>(kCap - got), &more);
        if (more > kCap - got) std::abort();
        got += more;
    }
    const bool memory_ended = dm.mode == DEFLATE_MODE_CLOSED;
    DEFLATE_stream_close(&dm);
    KR_error_clear();

    // The pieces stop short of the cap, and may leave out the last bytes before a cut: what they
    // gave is where the memory road has it. Unless the memory road filled its buffer first, both
    // end the same way.
    if (total > got || std::memcmp(pieces, whole, total) != 0) std::abort();
    if (got == kCap) return;
    if (pieces_status != 0 && memory_status != pieces_status) std::abort();
    if (pieces_ended && (memory_status != 0 || !memory_ended || got != total)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (iPX_library_startup() != 0) std::abort();
    IO_page_hooks_set(&kSink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KR_error_clear();
    inflate_raw(data, size);
    if (!PNG_detect(nullptr, data, static_cast<int32_t>(size))) return 0;

    PXDIB* described = nullptr;
    {
        IO_context_scope io;
        IO_mem_IO_set(io.get(), const_cast<uint8_t*>(data), static_cast<int64_t>(size), static_cast<int64_t>(size));
        io->metad_item_get_cb = touch_item;
        int32_t compression = 0;
        PNG_fltr_header_read(io.get(), &described, &compression, nullptr, 1, nullptr);
    }
    const bool header_ok = KR_error_check() == 0 && described;
    KR_error_clear();
    if (!header_ok ||
        static_cast<uint64_t>(DIB_width_get(described)) * static_cast<uint64_t>(DIB_height_get(described)) >
            kMaxPixels) {
        DIB_info_delete(described);
        return 0;
    }
    // Once with the alpha channel kept, once composited over the background.
    for (int32_t keep_alpha : {1, 0}) {
        PngControlBlock controls = PNG_control_defaults();
        controls.keep_alpha = keep_alpha;
        void* image = nullptr;
        {
            IO_context_scope io;
            IO_mem_IO_set(io.get(), const_cast<uint8_t*>(data), static_cast<int64_t>(size), static_cast<int64_t>(size));
            io->metad_item_get_cb = touch_item;
            load_CB_data cb;
            ORr_load_CB_data_init(&cb, &image);
            IO_load_CB_data_attach(io.get(), &cb);
            const int32_t status = PNG_fltr_read(io.get(), &controls, 1, 1, nullptr);
            ORr_load_CB_data_done(&cb);
            if (status == 0 && image) {
                const PXDIB* dib = static_cast<PXDIB*>(image);
                if (dib->WidthGet() != DIB_width_get(described) || dib->HeightGet() != DIB_height_get(described)) {
                    std::abort();
                }
            }
        }
        if (image) {
            g_live.erase(image);
            DIB_info_delete(static_cast<PXDIB*>(image));
        }
        KR_error_clear();
    }
    DIB_info_delete(described);
    return 0;
}
