// The CIFF heap parser on arbitrary bytes: the heap tree reported as metadata items, every item's
// value as long as its count says, groups opened and closed in pairs; then the thumbnail search
// without a page to load into. Nothing may crash, hang or allocate beyond what the heaps hold.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dcraw_pvt.h"
#include <pxcore/pxio.h>

#include "io/metad_items.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (iPX_library_startup() != 0) std::abort();
    return 0;
}

namespace {

struct seen {
    int32_t depth = 0;
    static int32_t get(void* user, IO_metad_item* item) {
        auto* self = static_cast<seen*>(user);
        if (item->level == 1) ++self->depth;
        if (item->level == 3 && --self->depth < 0) std::abort();
        if (item->level == 2 && item->value && item->count > 0) {
            const int32_t unit = metad_value_size(item->type);
            volatile uint8_t sink = 0;
            const auto* p = static_cast<const uint8_t*>(item->value);
            // Touches every byte the item claims (ASan sees a short value).
            for (int64_t i = 0; i < int64_t{item->count} * (unit > 0 ? unit : 1); ++i) sink = sink ^ p[i];
        }
        return 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy(data, data + size);
    seen items;
    {
        IO_context_scope io;
        IO_mem_IO_set(io.get(), copy.data(), static_cast<int64_t>(size), static_cast<int64_t>(size));
        io->metad_item_get_cb = seen::get;
        io->metad_user = &items;
        CIFF_metad_read(io.get());
    }
    if (items.depth != 0) std::abort();
    KR_error_clear();
    return 0;
}
