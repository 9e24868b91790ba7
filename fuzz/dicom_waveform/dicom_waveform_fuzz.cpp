// DICOM waveform objects on outside bytes. The first byte picks the page (1 to 3); the rest is the
// stream. The data set is parsed and the page's header read; then the page loads through the
// memory load road, where the waveform's item is drawn on the stand-in of the vector component
// (bound in process) and handed to the page. What must hold: nothing crashes or reads out of
// bounds; a page that loads has the size its header read described and, when it is a waveform
// page, a drawing with one trace of the item's sample count per channel whose SVG is made; the
// drawing goes with the page, and no drawing outlives a failed read.
#include <cstdint>
#include <cstdlib>

#include "dcm_read.h"
#include "dcm_waveform.h"
#include "dicom_component.h"
#include "io/io_context.h"
#include "model/dib_info.h"
#include "model/vector_page.h"
#include "page_load_check.h"
#include "runtime/kr_err.h"
#include "runtime/vectman.h"
#include "vect_component.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dicom_fuzz::start();
    med_test::bind_vect(vect_stand_in::table());
    if (ORb_vectman_filter_register(vect_stand_in::filter) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int32_t page = 1 + data[0] % 3;
    const uint8_t* bytes = data + 1;
    const size_t length = size - 1;
    const int live = vect_stand_in::live();
    KR_error_clear();
    PXDIB* described = nullptr;
    bool header_ok = false;
    {
        IO_context_scope io;
        IO_mem_IO_set(io.get(), const_cast<uint8_t*>(bytes), static_cast<int64_t>(length),
                      static_cast<int64_t>(length));
        if (!med::DCM_filter_detect(io.get(), bytes, static_cast<int32_t>(length < 256 ? length : 256))) return 0;
        uint32_t pages = 0;
        med::DCM_filter_page_count(io.get(), nullptr, &pages, nullptr);
        KR_error_clear();
        int32_t compression = 0;
        header_ok =
            med::DCM_filter_header_read(io.get(), &described, &compression, nullptr, page, nullptr) == 0 && described;
        KR_error_clear();
    }
    int64_t samples = -1;
    if (header_ok) samples = DIB_width_get(described) - 100;

    HIORRA image = nullptr;
    const int32_t status =
        iPX_load_mem_param(med::kDicomFormat, bytes, static_cast<int64_t>(length), page, 1, &image, nullptr, nullptr);
    if (status == 0 && image) {
        const PXDIB* dib = page_dib(image);
        if (!header_ok || !dib || DIB_width_get(dib) != DIB_width_get(described) ||
            DIB_height_get(dib) != DIB_height_get(described))
            std::abort();
        if (const auto* d =
                iPX_image_is_CAD(image) ? static_cast<const vect_drawing*>(ORb_vector_data_get(image)) : nullptr) {
            int64_t traces = 0;
            for (const vect_object& o : d->objects) {
                if (o.kind != VECT_OBJECT_POLYLINE) continue;
                if (static_cast<int64_t>(o.points.size()) != samples) std::abort();
                ++traces;
            }
            if (traces != (DIB_height_get(dib) - 290) / 150) std::abort();
            if (vect_stand_in::svg(*d).empty()) std::abort();
        }
    }
    if (image) iPX_image_delete(image);
    DIB_info_delete(described);
    KR_error_clear();
    if (vect_stand_in::live() != live) std::abort();
    return 0;
}
