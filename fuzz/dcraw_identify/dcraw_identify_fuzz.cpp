// Camera RAW identification on arbitrary bytes, as the filter list runs it on every file: from the
// stream alone and with the caller's first bytes. What must hold: the answer is 0 or 1, both roads
// agree, a file taken has a camera code and a size, the stream position is left where it was, and
// nothing crashes, hangs or allocates in proportion to what the file claims.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dcraw_pvt.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (iPX_library_startup() != 0) std::abort();
    return 0;
}

namespace {

int32_t identify(std::vector<uint8_t>& copy, bool with_bytes, DCRaw_state* out) {
    IO_context_scope io;
    IO_mem_IO_set(io.get(), copy.data(), static_cast<int64_t>(copy.size()), static_cast<int64_t>(copy.size()));
    IO_seek(io.get(), static_cast<int64_t>(copy.size() / 2), 0);
    const int64_t before = IO_tell(io.get());
    DCRaw_state* s = DCRaw_state_create();
    if (!s) std::abort();
    const int32_t answer = DCRaw_identify(s, io.get(), with_bytes ? copy.data() : nullptr,
                                          with_bytes ? static_cast<int32_t>(copy.size()) : 0);
    if (IO_tell(io.get()) != before) std::abort();
    *out = *s;
    DCRaw_state_delete(s);
    return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy(data, data + size);
    DCRaw_state a{}, b{};
    const int32_t first = identify(copy, false, &a);
    KR_error_clear();
    const int32_t second = identify(copy, true, &b);
    KR_error_clear();
    if (first != 0 && first != 1) std::abort();
    if (first != second || a.camera_code != b.camera_code) std::abort();
    if (first == 1 && !a.engine && (a.camera_code == 0 || (a.height <= 0 && a.loader_code != 9))) std::abort();
    return 0;
}
