// Exported functions of the non-rectangular region family. The record crosses the boundary as the
// public PXNRA, which has the layout of the page's own record.
#include <pxcore/pxregion.h>

#include "nr_regions.h"
#include "px_page.h"
#include "runtime/frame.h"

namespace {

// Used unchanged by plain_call, and as the starting point for the altered copy in image_call.
constexpr px_frame::options kCounted{true, px_frame::lock::none, px_frame::result::error_count};

// Only the pointer type changes, nothing is copied, so the routines work on the caller's own
// record. The two types must keep the same layout: a field changed in one has to change in the
// other. The const overload keeps read-only records read-only.
PXROIRecord* record_of(PXNRA* record) { return reinterpret_cast<PXROIRecord*>(record); }
const PXROIRecord* record_of(const PXNRA* record) { return reinterpret_cast<const PXROIRecord*>(record); }

// Refuses a null or dead image handle before the routine runs.
template <class Routine>
int32_t image_call(HIORRA image, Routine&& routine) {
    // Cleared here, ahead of the checks, so that a refusal starts from an empty record.
    KR_error_clear();
    if (!image) return px_frame::null_handle(__FILE__, __LINE__);
    if (!page_of(image)) {
        // The dead handle's value is stored with the error, which lets the caller tell which
        // handle was refused.
        KR_err_record_set(__FILE__, __LINE__, -3060, 0, reinterpret_cast<int64_t>(image), 0, "Invalid handle");
        return KR_error_check();
    }
    // The clearing has already been done above, so the copy turns it off; anything recorded since
    // then survives into the status.
    px_frame::options inner = kCounted;
    inner.clear = false;
    return px_frame::run(inner, std::forward<Routine>(routine));
}

// For the functions that take no image handle: a record or points go to the routine without a
// check here.
template <class Routine>
int32_t plain_call(Routine&& routine) {
    return px_frame::run(kCounted, std::forward<Routine>(routine));
}

}  // namespace

PX_status PX_IP_NR_ROI_mask_associate(HIORRA image, const PXNRA* record, int32_t flag) {
    return image_call(image, [&] { return iPX_IP_NR_ROI_mask_associate(image, record_of(record), flag); });
}

PX_status PX_IP_NR_ROI_mask_unassociate(HIORRA image) {
    return image_call(image, [&] { return iPX_IP_NR_ROI_mask_unassociate(image); });
}

PX_status PX_IP_NR_ROI_mask_delete(PXNRA* record) {
    return plain_call([&] { return iPX_IP_NR_ROI_mask_delete(record_of(record)); });
}

PX_status PX_IP_NR_ROI_control_set(HIORRA image, int32_t type, int64_t value) {
    return image_call(image, [&] { return iPX_IP_NR_ROI_control_set(image, type, value); });
}

PX_status PX_IP_NR_ROI_control_get(HIORRA image, int32_t type, void* out) {
    return image_call(image, [&] { return iPX_IP_NR_ROI_control_get(image, type, out); });
}

// Builds the result in the caller's record from a shape and its points; no image is involved,
// hence plain_call.
PX_status PX_IP_NR_ROI_to_HIORRA_mask(int32_t shape, const PXNRAPoint* points, PXNRA* record) {
    return plain_call([&] { return iPX_IP_NR_ROI_to_HIORRA_mask(shape, points, record_of(record)); });
}

// The record is passed as writable and there is no separate output, so the result replaces the
// input.
PX_status PX_IP_NR_ROI_mask_erode(PXNRA* record, int64_t n) {
    return plain_call([&] { return iPX_IP_NR_ROI_mask_erode(record_of(record), n); });
}

PX_status PX_IP_NR_ROI_mask_dilate(PXNRA* record, int64_t n) {
    return plain_call([&] { return iPX_IP_NR_ROI_mask_dilate(record_of(record), n); });
}
