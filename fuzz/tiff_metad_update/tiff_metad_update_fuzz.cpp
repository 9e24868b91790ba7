// The TIFF filter's metadata update of page 1 and the EXIF-TIFF filter's update on outside bytes,
// with an Artist item given. What must hold: the result agrees with the error stack; a successful
// update is a classic TIFF (a byte-order mark, 42) no larger than the source and the new entries
// allow, whatever sizes the source claims (a strip count or byte count read from the file must
// never decide how much is written); nothing crashes, over-reads or hangs.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

#include <pxcore/pxcore.h>

#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "io/io_context.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

namespace {

struct given_item {
    const char* owner;
    const char* name;
    int32_t id, kind;
    const char* text;
};

// An Artist entry in the first directory, as an application hands it over.
const given_item kItems[] = {
    {"EXIF", "IFD", 0, 1, nullptr},
    {"EXIF", "Artist", 315, 2, "fuzzed"},
    {"EXIF", "IFD", 0, 3, nullptr},
};
size_t next_item = 0;

int32_t item_add(void*, IO_metad_item* out) {
    if (next_item >= std::size(kItems)) return 0;
    const given_item& g = kItems[next_item++];
    out->owner = g.owner;
    out->name = g.name;
    out->id = g.id;
    out->level = g.kind;
    out->value = g.text;
    out->type = g.text ? PX_METAD_ASCII : 0;
    out->count = g.text ? static_cast<int32_t>(std::strlen(g.text)) : 0;
    out->flag = 1;
    return 1;
}

[[noreturn]] void fail(int line) {
    const std::string m = "tiff_metad_update: check at line " + std::to_string(line) + " failed\n";
    (void)!::write(2, m.data(), m.size());
    std::abort();
}

void update_check(uint32_t format, int32_t argument, const std::vector<uint8_t>& source) {
    KR_error_clear();
    next_item = 0;
    // Room far beyond any sound output: an output that reached the end was not bounded by the
    // source.
    const size_t room = 2 * source.size() + 65536;
    std::vector<uint8_t> out(room);
    int64_t length = 0;
    int32_t status = 0;
    {
        IO_context_scope from, to;
        IO_mem_IO_set(from.get(), const_cast<uint8_t*>(source.data()), static_cast<int64_t>(source.size()),
                      static_cast<int64_t>(source.size()));
        IO_mem_IO_set(to.get(), out.data(), static_cast<int64_t>(out.size()), 0);
        status = ORb_fltrm_METADUPDATE_call(FLTRM_KIND_FORMAT, format, from.get(), to.get(), argument);
        length = IO_mem_file_size_get(to.get());
    }
    const bool failed = KR_error_check() != 0;
    if ((status != 0) != failed) fail(__LINE__);
    KR_error_clear();
    if (failed) return;
    if (length < 8 || length >= static_cast<int64_t>(room)) fail(__LINE__);
    const bool ii = out[0] == 'I' && out[1] == 'I' && out[2] == 42 && out[3] == 0;
    const bool mm = out[0] == 'M' && out[1] == 'M' && out[2] == 0 && out[3] == 42;
    if (!ii && !mm) fail(__LINE__);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (iPX_library_startup() != 0) std::abort();
    if (PX_fltr_metad_callback_set(nullptr, nullptr, item_add, nullptr) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> source(data, data + size);
    update_check(FMT_TIFF, 1, source);
    update_check(FMT_EXIF_TIFF, 0, source);
    KR_error_clear();
    return 0;
}
