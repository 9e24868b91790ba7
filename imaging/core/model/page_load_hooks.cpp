/*
 * Adapts the untyped load callbacks to the typed page functions by casting the void* handle and
 * forwarding the call. Only page creation adds logic of its own: it picks a constructor and
 * settles the result code.
 */
#include "page_load_hooks.h"

#include "page_attributes.h"
#include "px_page.h"
#include "vector_page.h"
#include "runtime/kr_err.h"

int32_t page_load_create(PXDIB* info, int32_t how, void** image) {
    if (!image) return static_cast<int32_t>(KR_ERR(-3380, 0, 0));
    HIORRA page = nullptr;
    int32_t status = 0;
    switch (how) {
        case 0:
        case 1: status = ORb_image_create(info, &page); break;
        case 4: status = ORb_image_create_uncleared(info, &page); break;
        case 2: status = ORb_empty_image_create(info, &page); break;
        case 3: status = ORb_vector_page_create(info, &page); break;
        default: return static_cast<int32_t>(KR_ERR_TEXT(-200, how, 0, "Not implemented"));
    }
    // The page, not the status, decides success: a status can count errors recorded earlier on the
    // thread. Without a page the status is returned, or -1005 if it was 0, so a failure never
    // reads as 0; *image is then left untouched.
    if (page) *image = page;
    return page ? 0 : (status != 0 ? status : static_cast<int32_t>(KR_ERR(-1005, 0, 0)));
}

int32_t page_load_valid(void* image) { return iPX_image_is_valid(static_cast<HIORRA>(image)); }

PXDIB* page_load_dib_get(void* image) { return page_dib(static_cast<HIORRA>(image)); }

int32_t page_load_run_row_set(void* image, int64_t row, const int64_t* runs) {
    return ORb_image_run_row_set(static_cast<HIORRA>(image), row, runs);
}

int32_t page_load_attribute_set(void* image, int32_t number, int64_t value) {
    return ORb_page_attribute_set(static_cast<HIORRA>(image), number, value);
}

int32_t page_load_vector_extra_data_set(void* image, void* data, uint32_t format) {
    return page_vector_extra_data_set(static_cast<HIORRA>(image), data, format);
}
