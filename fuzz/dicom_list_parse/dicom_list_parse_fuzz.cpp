// DICOM element lists from outside bytes. The first byte picks the encoding (implicit little
// endian, explicit little endian, explicit big endian) and the parse flags (joining repeated
// elements, keeping encapsulated pixel data, asking for the value positions); the rest is parsed
// as a bare data set. What must hold: nothing crashes, reads out of bounds or allocates beyond
// what the stream can fill, and a list that parses without error writes back without error and
// parses again to as many entries.
#include <pxcore/pxcomponent.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dataset.h"
#include "encoding.h"
#include "io/io_context.h"
#include "runtime/comm_manager.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "runtime/lib_startup.h"

#include "dicom_component.h"

namespace {

using namespace med;

int32_t parse(const uint8_t* data, size_t size, const dcm_parse_params& params, bool positions, ElemList* list) {
    IO_context_scope io;
    IO_mem_IO_set(io.get(), const_cast<uint8_t*>(data), static_cast<int64_t>(size), static_cast<int64_t>(size));
    int64_t frames = 0, pixels = 0, document = 0;
    uint32_t group_lengths = 0;
    return DCM_list_parse(io.get(), list, &params, &group_lengths, positions ? &frames : nullptr,
                          positions ? &pixels : nullptr, positions ? &document : nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dicom_fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A memory stream needs a byte (an empty block makes no memory stream).
    if (size < 2) return 0;
    static constexpr uint32_t kSyntaxes[] = {2, 3, 4};
    const uint8_t pick = data[0];
    const dcm_parse_params params{kSyntaxes[pick % 3], (pick >> 2) & 1u, (pick >> 3) & 1u};
    const bool positions = (pick >> 4) & 1u;
    KR_error_clear();
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    ElemList list{};
    if (DCM_list_create(&list, tag) == 0 && parse(data + 1, size - 1, params, positions, &list) == 0 && !positions) {
        // Written back in the same encoding, with group lengths, and parsed again.
        std::vector<uint8_t> out(static_cast<size_t>(2 * size + 4096));
        IO_context_scope io;
        IO_mem_IO_set(io.get(), out.data(), static_cast<int64_t>(out.size()), 0);
        // Pixel Data stays in the stream (a clear flag leaves it to the pixel writer).
        const dcm_write_params write{params.ts_id, 0, 1, 1};
        if (DCM_list_write(io.get(), &list, &write) != 0) {
            int64_t code = 0, v1 = 0, v2 = 0;
            KR_err_record_get(0, nullptr, 0, nullptr, &code, nullptr, &v1, &v2, nullptr, 0);
            std::fprintf(stderr, "a parsed list did not write back: %lld (%lld, %lld)\n", static_cast<long long>(code),
                         static_cast<long long>(v1), static_cast<long long>(v2));
            std::abort();
        }
        ElemList again{};
        if (DCM_list_create(&again, tag) != 0) std::abort();
        const size_t written = static_cast<size_t>(io->mem_high);
        // Without joining: a list of an out-of-order stream may hold equal neighbours, which are
        // entries of their own.
        const dcm_parse_params reread{params.ts_id, 0, params.keep_pixel_data};
        const int32_t errors = parse(out.data(), written, reread, false, &again);
        if (errors != 0 || again.count != list.count) {
            std::fprintf(stderr, "written back, the list parses to %u entries (%d errors), not %u\n", again.count,
                         errors, list.count);
            if (const char* keep = std::getenv("DICOM_FUZZ_KEEP")) {
                if (FILE* f = std::fopen(keep, "wb")) {
                    std::fwrite(out.data(), 1, written, f);
                    std::fclose(f);
                }
            }
            std::abort();
        }
        DCM_list_release(&again);
    }
    DCM_list_release(&list);
    KR_memm_free_all(tag, __FILE__, __LINE__);
    KR_error_clear();
    return 0;
}
