// Segmented palette table words from outside. What must hold: nothing crashes or reads past the
// words, the expansion holds at most 65,536 entries, and a table it refuses records -2050.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dcm_read.h"
#include "dicom_component.h"
#include "runtime/kr_err.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dicom_fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // No words, or more than any table holds.
    if (size < 2 || size > 1u << 20) return 0;
    KR_error_clear();
    // A copy of exactly the input, so that a read past the words shows up.
    const std::vector<uint8_t> words(data, data + size);
    std::vector<uint16_t> table;
    const int32_t status = med::med_segmented_lut_expand(words.data(), static_cast<uint32_t>(size), &table);
    if (table.size() > 65536) std::abort();
    if (status != 0) {
        int64_t code = 0;
        KR_err_error_get(0, 0, nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, 0);
        if (code != -2050) std::abort();
    }
    KR_error_clear();
    return 0;
}
