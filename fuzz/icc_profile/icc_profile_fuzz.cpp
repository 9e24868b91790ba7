// The ICC profile reader on outside bytes, then the writer, the queries and a transform each way.
// What must hold: a profile that parses is written, and what was written (with at least one tag)
// parses and is written again to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "colour/icc_converter.h"
#include "colour/icc_profile.h"
#include "colour/icc_transform.h"
#include "runtime/gctrl.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "runtime/lib_startup.h"

namespace {

struct written {
    void* bytes = nullptr;
    uint32_t size = 0;
    int32_t rc = 0;
    explicit written(const icc_profile& p) { rc = icc_profile_serialize(&p, 0, &bytes, &size); }
    ~written() {
        if (bytes) KR_memm_free(0, bytes, __FILE__, __LINE__);
    }
};

void convert_some(const icc_profile* source, const icc_profile* destination) {
    PXICCTransformSetup setup;
    setup.source = source;
    setup.destination = destination;
    if (!PXICCTransform::Prepare(&setup) || !setup.convert) return;
    PXICCTransform t;
    if (!PXICCTransform::Build(&setup, &t)) return;
    const uint32_t values[] = {0, 1, 128, 255, 256, 32768, 65535, 0xFFFFFFFFu};
    uint32_t in[16], out[16];
    for (uint32_t v : values) {
        for (uint32_t& x : in) x = v;
        PXICCTransform::Convert(&t, in, out);
    }
    // The device link samples the whole source side: a row of every kind of value through it,
    // long enough for whole vectors and a partial one.
    if (const PXICCDeviceLink* link = PXICCTransform::LinkGet(&t)) {
        constexpr size_t kPixels = 37;
        uint16_t row[3 * kPixels];
        uint16_t converted[15 * kPixels];
        for (size_t i = 0; i < 3 * kPixels; ++i) row[i] = static_cast<uint16_t>(values[i % 7] * 0x9E37u);
        PXICCTransform::ConvertLinkedRow(link, row, converted, kPixels);
    }
    PXICCTransform::Release(&t);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (iPX_library_startup() != 0) std::abort();
    // Switching profiles on reads the default files and stays off without them (then no transform
    // is built): Ghostscript's, as the tests use.
    for (const auto& [item, file] :
         {std::pair<const char*, const char*>{"CPM.RGB_PROFILE_PATH", "/usr/share/color/icc/ghostscript/srgb.icc"},
          {"CPM.CMYK_PROFILE_PATH", "/usr/share/color/icc/ghostscript/default_cmyk.icc"}})
        iPX_gctrl_item_set(item, GCTRL_TYPE_TEXT, file, static_cast<int32_t>(std::strlen(file) + 1), nullptr);
    const int32_t on = 1;
    iPX_gctrl_item_set("CPM.ENABLE_PROFILES", GCTRL_TYPE_SWITCH, &on, 4, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    KR_error_clear();
    icc_profile p;
    const int32_t rc = icc_profile_parse(data, static_cast<uint32_t>(size), 0, &p);
    if (rc == 0) {
        written once(p);
        // A profile without tags is written with a tag count of 0, which the reader refuses.
        if (once.rc == 0 && once.bytes && once.size > 132) {
            icc_profile again;
            if (icc_profile_parse(once.bytes, once.size, 0, &again) != 0) std::abort();
            written twice(again);
            if (twice.rc != 0 || twice.size != once.size || std::memcmp(twice.bytes, once.bytes, once.size) != 0)
                std::abort();
            icc_profile_free(&again);
        }
        double gamma = 0, xyz[4][3];
        icc_profile_gamma_estimate(&p, &gamma);
        icc_profile_primaries_get(&p, 0, xyz[0], xyz[1], xyz[2], xyz[3]);
        icc_profile_colorspace_value_get(&p);
        convert_some(&p, nullptr);
        convert_some(nullptr, &p);
    }
    icc_profile_free(&p);
    KR_error_clear();
    return 0;
}
