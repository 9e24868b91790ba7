// The engine-based camera RAW reader against the dispatcher tests' scripted module, packed into
// this program as the camera RAW module: the first 24 bytes are the module's answers (what request
// 1 and request 2 do, the responses it gives and how often, its failure status, the rows it
// delivers, a seek, the file kind it reports, the preview it points at); the rest is the stream,
// and also the preview's bytes. Through detection for both formats, the header read and the load
// of HLDCRAW (any length but the listed ones goes to the engine), and the thumbnail road: nothing
// may crash or leak, and a page that loads has the size the header read described.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "io/load_variants.h"
#include "kestrix_read.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

#include "page_load_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (iPX_library_startup() != 0) std::abort();
    iPX_fltr_metad_callback_set(nullptr, nullptr, nullptr, item_read);
    return 0;
}

namespace {

constexpr size_t kScript = 24;

struct script {
    const uint8_t* bytes;
    const uint8_t* preview;
    uint32_t preview_size;
};

template <class T>
void put(void* parameters, size_t offset, T value) {
    std::memcpy(static_cast<uint8_t*>(parameters) + offset, &value, sizeof value);
}

// The scripted module's script (its parameters 0 to 67) and the results it leaves as they are.
void write_script(KxmRequestDescriptor* d, void* user) {
    const auto* s = static_cast<const script*>(user);
    const uint8_t* b = s->bytes;
    // Complete, respond n times, fail, raise an exception, deliver rows (never a return on the
    // wrong thread, which ends the process, nor threads that sleep).
    static const int32_t kActions[] = {0, 1, 2, 3, 6};
    static const int32_t kResponses[] = {7, 8, 10, 11};
    static const uint32_t kKinds[] = {0, 4, 0x4745504A, 0x204D4750, 0x204D5050, 0x12345678};
    void* p = d->parameters;
    put<int32_t>(p, 0, kActions[b[0] % 5]);
    put<int32_t>(p, 4, b[1] % 4);
    put<int32_t>(p, 8, kResponses[b[2] % 4]);
    put<int32_t>(p, 12, b[3] & 1);
    int32_t status;
    std::memcpy(&status, b + 4, 4);
    put<int32_t>(p, 16, status);
    put<int32_t>(p, 40, b[8] % 64);  // rows: a small page, whatever the input
    put<int32_t>(p, 44, b[9] % 64);
    uint64_t seek;
    std::memcpy(&seek, b + 10, 8);
    put<uint64_t>(p, 56, b[18] & 1 ? seek : 0);
    put<int32_t>(p, 64, b[18] & 2 ? 2 : 0);
    put<int32_t>(p, KESTRIX_FILE_KIND, b[19] % 3);
    if (b[20] & 1) {
        put<uint32_t>(p, KESTRIX_PREVIEW_KIND, kKinds[b[21] % 6]);
        put<uint32_t>(p, KESTRIX_PREVIEW_SIZE, b[20] & 2 ? s->preview_size : s->preview_size / 2);
        put<uint64_t>(p, KESTRIX_PREVIEW_DATA, s->preview_size ? reinterpret_cast<uint64_t>(s->preview) : 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kScript) return 0;
    script s{data, data + kScript, static_cast<uint32_t>(size - kScript)};
    DCRawKestrix_descriptor_hook_set(write_script, &s);
    std::vector<uint8_t> stream(data + kScript, data + size);
    KR_error_clear();
    {
        IO_context_scope io;
        IO_mem_IO_set(io.get(), stream.data(), static_cast<int64_t>(stream.size()),
                      static_cast<int64_t>(stream.size()));
        DCRawKestrix_engine_detect(io.get(), FMT_DCRAW);
        DCRawKestrix_engine_detect(io.get(), FMT_HLDCRAW);
    }
    KR_error_clear();
    header_read_then_load(FMT_HLDCRAW, stream.data(), stream.size(), 1);
    KR_error_clear();
    HIORRA thumbnail = nullptr;
    iPX_load_thumbnail_mem(stream.data(), static_cast<int64_t>(stream.size()), &thumbnail, 0);
    if (thumbnail) iPX_image_delete(thumbnail);
    KR_error_clear();
    DCRawKestrix_descriptor_hook_set(nullptr, nullptr);
    return 0;
}
