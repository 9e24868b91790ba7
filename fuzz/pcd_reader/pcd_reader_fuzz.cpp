// The Photo CD reader on outside bytes. The low two bits of the first byte pick the road: 0, the
// rest is a whole pack (detection, page count, header read and load of every page, as the generic
// format target does for two); 1 and 3, the rest is what follows the Base image in a pack made
// here (a grey Base image, both stop offsets at sector 388), so that short inputs reach the
// residual decoding of page 4 (1) or 5 (3): the 4Base table at its start, the 4Base data one
// sector in, the 16Base offsets ten sectors in and its tables twelve; 2, the residual decoder
// alone, many times faster than a page: a table block at the start of the rest, residuals from
// the bytes after it, and the sync search over the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "io/io_context.h"
#include "page_load_check.h"
#include "pcd_pvt.h"
#include "runtime/kr_memm.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

namespace {

constexpr size_t kSector = 2048;
constexpr size_t kResidualsAt = 388 * kSector;

void attach(IO_context_scope& io, const uint8_t* data, size_t size) {
    IO_mem_IO_set(io.get(), const_cast<uint8_t*>(data), static_cast<int64_t>(size), static_cast<int64_t>(size));
}

void pages(const uint8_t* data, size_t size, int32_t first, int32_t last) {
    {
        IO_context_scope io;
        attach(io, data, size);
        uint32_t count = 0;
        fltrm_file_state* state = nullptr;
        ORb_fltrm_PAGECOUNT_call(FLTRM_KIND_FORMAT, FMT_PCD, io.get(), &count, &state);
    }
    KR_error_clear();
    for (int32_t page = first; page <= last; ++page) {
        PXDIB* described = nullptr;
        {
            IO_context_scope io;
            attach(io, data, size);
            int32_t compression = 0;
            ORb_fltrm_HEADERREAD_call(FLTRM_KIND_FORMAT, FMT_PCD, io.get(), &described, &compression, page, nullptr);
        }
        const bool header_ok = KR_error_check() == 0 && described;
        KR_error_clear();
        check_load_matches_header(FMT_PCD, data, size, page, described, header_ok);
    }
}

void decoder_alone(const uint8_t* data, size_t size) {
    IO_context_scope io;
    attach(io, data, size);
    PcdPack pack{};
    pack.length = static_cast<int64_t>(size);
    PcdTable t;
    int64_t after = 0;
    if (PCD_table_read(io.get(), pack, 0, &t, &after) == 0) {
        const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
        {
            PcdBits bits;
            PcdResidualLog log;
            if (bits.open(io.get(), tag, after) == 0) {
                // Every residual a 16Base page could ask of one stream, until the stream ends.
                for (int64_t i = 0; i < 3072 * 2048 && !bits.ended(); ++i) {
                    const int r = PCD_residual(bits, t, log);
                    if (r < -128 || r > 127) std::abort();
                }
            }
            PcdBits sync;
            if (sync.open(io.get(), tag, after) == 0 && PCD_sync_search(sync)) PCD_residual(sync, t, log);
        }
        KR_memm_free_all(tag, __FILE__, __LINE__);
    }
    KR_error_clear();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (iPX_library_startup() != 0) std::abort();
    iPX_fltr_metad_callback_set(nullptr, nullptr, nullptr, item_read);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KR_error_clear();
    if (size < 1) return 0;
    if ((data[0] & 3) == 0) {
        pages(data + 1, size - 1, 1, 5);
        return 0;
    }
    if ((data[0] & 3) == 2) {
        decoder_alone(data + 1, size - 1);
        return 0;
    }
    std::vector<uint8_t> pack(kResidualsAt, 0);
    std::memcpy(pack.data() + 2048, "PCD_IPI", 7);
    // Both stop offsets at sector 388; a grey Base image of neutral chrominance.
    for (int i : {3, 5}) pack[64 + 4 * i] = 388 >> 8, pack[64 + 4 * (i + 1)] = 388 & 0xFF;
    for (size_t k = 0; k < 256; ++k) {
        uint8_t* pair = pack.data() + 0x30000 + k * 2304;
        std::memset(pair, static_cast<int>(k), 1536);
        std::memset(pair + 1536, 156, 384);
        std::memset(pair + 1920, 137, 384);
    }
    pack.insert(pack.end(), data + 1, data + size);
    const int32_t page = data[0] & 2 ? 5 : 4;
    pages(pack.data(), pack.size(), page, page);
    return 0;
}
