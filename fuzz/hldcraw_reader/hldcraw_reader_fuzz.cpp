// The headerless filter HLDCRAW on arbitrary sensor data: the first byte picks a length of its size
// table (so a camera of each layout), the rest of the bytes are the start of a dump of that length
// (zeros after them); the header read and the memory load of the page with "RECONSTRUCT_COLORS"
// off must agree on the page's size. The bytes as they are, of no listed length, go to the engine,
// which this program does not carry: that read must fail cleanly.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

#include "page_load_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (iPX_library_startup() != 0) std::abort();
    ORb_fltrm_ctrl_set(FLTRM_KIND_FORMAT, FMT_HLDCRAW, "RECONSTRUCT_COLORS", 0, 4);
    iPX_fltr_metad_callback_set(nullptr, nullptr, nullptr, item_read);
    return 0;
}

namespace {

constexpr int64_t kLengths[] = {6553440, 6573120, 9219600, 10383120, 12945240, 7710960,
                                7530816, 4948608, 7542528, 7753344,  7426656,  10979200};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static std::vector<uint8_t> dump;
    static size_t written = 0;
    const auto length = static_cast<size_t>(kLengths[data[0] % (sizeof kLengths / sizeof kLengths[0])]);
    if (dump.size() < length) dump.resize(length);
    std::memset(dump.data(), 0, written);  // only what the previous input wrote
    written = std::min(size - 1, length);
    std::memcpy(dump.data(), data + 1, written);
    header_read_then_load(FMT_HLDCRAW, dump.data(), length, 1);
    header_read_then_load(FMT_HLDCRAW, data, size, 1);
    return 0;
}
