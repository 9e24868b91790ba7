// Presentation states and overlay planes from outside bytes. The first byte picks the flags of the
// state's application (displayed area, VOI, orientation, annotations) and the image's depth (8 or
// 16 bits); the rest is a bare explicit little endian data set that becomes both the image's data
// set and the presentation state's. Overlays go to marks of the ART stand-in, the state is applied
// and extracted into a new state, and the overlays are extracted again. What must hold: nothing
// crashes, reads out of bounds or allocates beyond what the data set can fill.
#include <pxcore/pxcomponent.h>

#include <cstdint>
#include <cstring>

#include "dataset.h"
#include "dicom_component.h"
#include "encoding.h"
#include "image_dataset.h"
#include "io/io_context.h"
#include "model/px_page.h"
#include "presstate.h"
#include "runtime/comm_manager.h"
#include "runtime/gctrl.h"
#include "runtime/kr_err.h"

namespace {

using namespace med;

// A new data set parsed from the bytes and attached to the image; false when it does not parse.
bool attach_parsed(HIORRA image, const uint8_t* data, size_t size) {
    DCM_DS* ds = DCM_DS_new();
    if (!ds) return false;
    IO_context_scope io;
    IO_mem_IO_set(io.get(), const_cast<uint8_t*>(data), static_cast<int64_t>(size), static_cast<int64_t>(size));
    const dcm_parse_params params{3, 0, 1};
    int64_t frames = 0, pixels = 0, document = 0;
    uint32_t group_lengths = 0;
    if (DCM_list_parse(io.get(), &ds->main, &params, &group_lengths, &frames, &pixels, &document) != 0) {
        DCM_DS_free(ds);
        return false;
    }
    DCM_DS_attach(image, ds);
    return true;
}

void art_reset() {
    comm_direct_fn reset = nullptr;
    if (iPX_comm_entry_request("ART.ART_reset", &reset) == 0 && reset) reinterpret_cast<void (*)()>(reset)();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dicom_fuzz::start();
    const char folder[] = QVX_ART_DIR;
    iPX_gctrl_item_set("COMM.PATH", GCTRL_TYPE_TEXT, folder, static_cast<int32_t>(sizeof(folder)), nullptr);
    KR_error_clear();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t flags = data[0] & 0x3E;
    const int32_t bits = (data[0] & 1) ? 16 : 8;
    KR_error_clear();
    HIORRA image = nullptr, ps = nullptr, out = nullptr;
    if (iPX_image_create_DIB_ex(96, 64, bits, 503, nullptr, 0, &image) != 0 ||
        iPX_image_create_DIB_ex(1, 1, 8, 503, nullptr, 0, &ps) != 0 ||
        iPX_image_create_DIB_ex(1, 1, 8, 503, nullptr, 0, &out) != 0) {
        if (image) iPX_image_delete(image);
        if (ps) iPX_image_delete(ps);
        return 0;
    }
    if (attach_parsed(image, data + 1, size - 1) && attach_parsed(ps, data + 1, size - 1)) {
        KR_error_clear();
        MED_overlay_apply(image);
        KR_error_clear();
        MED_PS_apply(image, ps, flags, 0, nullptr);
        KR_error_clear();
        MED_PS_extract(image, out, 0, 0);
        KR_error_clear();
        MED_overlay_extract(image);
    }
    KR_error_clear();
    art_reset();
    iPX_image_delete(out);
    iPX_image_delete(ps);
    iPX_image_delete(image);
    KR_error_clear();
    return 0;
}
