/*
 * Implements document pages whose content is opaque data of a vector filter, held as a list of
 * {format, data} records beside a DIB that only describes the page. Each exported function first
 * resolves its handle through vector_page_of, so null and raster handles drop out before a record
 * is touched. Copying, releasing and rasterising look up the filter by the record's own format id,
 * while the kind queries and rasterisation look only at record 0. Failures reach callers through
 * the thread's error stack, and several functions return its count, which includes records from
 * earlier calls.
 */
#include "vector_page.h"

#include <memory>
#include <new>

#include "dib_info.h"
#include "model_guard.h"
#include "page_attributes.h"
#include "px_dib.h"
#include "px_palette.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"
#include "runtime/vectman.h"

namespace {

// Releases a record's data through the filter of its format id; a missing filter leaves the data
// (the call answers -510, which is ignored).
void data_free(const YT_EXTRA_DATA& record) {
    if (!record.data) return;
    // The filter gets the address of a local copy, so the record itself still holds the old
    // pointer afterwards. Callers must drop or clear the record next, or the data would be
    // released twice.
    void* slot = record.data;
    ORb_vectman_DATAFREE_call(VECTMAN_BY_FORMAT, record.format, &slot);
}

// Gives -1 for a null handle, a raster page or a page without records, which matches none of the
// format ids compared below.
int32_t main_format(HIORRA image) {
    PXVectorPage* page = vector_page_of(image);
    return page && page->RecordCount() > 0 ? page->Record(0).format : -1;
}

}  // namespace

PXVectorPage::PXVectorPage(int64_t width, int64_t height, const PXColorSpace& colorspace, const PXChannelDepths& depths)
    : PXPage(width, height, colorspace, depths, 0) {}

PXVectorPage::PXVectorPage(PXDIB* dib, PXPageData* data) : PXPage(dib, data) {}

// Runs before the PXPage part is destroyed. Records taken out by RecordRemove are no longer in the
// list, so their data is not released here.
PXVectorPage::~PXVectorPage() {
    for (const YT_EXTRA_DATA& r : records_) data_free(r);
    records_.clear();
}

bool PXVectorPage::RecordCountSet(int64_t count) {
    const auto old = static_cast<int64_t>(records_.size());
    if (count < old) {
        // Data must be released before the resize forgets the pointers. Going from 4 records to 1
        // releases indexes 1, 2 and 3; a negative count is treated as 0 and releases them all.
        for (int64_t i = count < 0 ? 0 : count; i < old; ++i) data_free(records_[static_cast<size_t>(i)]);
        records_.resize(static_cast<size_t>(count < 0 ? 0 : count));
        if (count <= 0) records_.shrink_to_fit();
        return true;
    }
    try {
        records_.resize(static_cast<size_t>(count), YT_EXTRA_DATA{0, nullptr});
    } catch (const std::bad_alloc&) {
        // A failed resize leaves the old records in place, so they are released here to keep the
        // rule that false means an empty page.
        for (const YT_EXTRA_DATA& r : records_) data_free(r);
        records_.clear();
        return false;
    } catch (const std::length_error&) {
        for (const YT_EXTRA_DATA& r : records_) data_free(r);
        records_.clear();
        return false;
    }
    return true;
}

// An index outside the list is ignored. After a removal, the data belongs to whoever still has the
// pointer.
void PXVectorPage::RecordRemove(int64_t i) {
    if (i < 0 || i >= RecordCount()) return;
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(i));
}

PXPage* PXVectorPage::Duplicate() const {
    std::unique_ptr<PXDIB> dib(DIBGetConst() ? DIBGetConst()->Duplicate() : nullptr);
    PXPageData* data = page_data_duplicate(Data());
    std::unique_ptr<PXVectorPage> copy;
    try {
        copy.reset(new PXVectorPage(dib.get(), data));
    } catch (const std::bad_alloc&) {
        (void)dib.release();
        PX_RAISE(-1000, nullptr, 0, 0);
    } catch (...) {
        (void)dib.release();  // the constructor released both already
        throw;
    }
    (void)dib.release();
    // The new page is still held by the unique_ptr, so when a record fails, the unwinding destroys
    // it and releases the copies already stored in it.
    for (const YT_EXTRA_DATA& r : records_) {
        vectman_data_dup_params p{r.data, nullptr};
        const int32_t rc = ORb_vectman_DATADUP_call(VECTMAN_BY_FORMAT, r.format, &p);
        if (rc != 0) {
            // A copy without a record's data is no copy: the caller gets none and the reason.
            PX_RAISE(rc, nullptr, r.format, 0);
        }
        copy->records_.push_back(YT_EXTRA_DATA{r.format, p.copy});
    }
    return copy.release();
}

// The static_cast checks nothing itself, so IsVector has to be asked first. A null result is how
// the functions below recognise a handle they must not work on.
PXVectorPage* vector_page_of(HIORRA image) {
    PXPage* page = page_of(image);
    return page && page->IsVector() == 1 ? static_cast<PXVectorPage*>(page) : nullptr;
}

int32_t ORb_vector_page_create(const PXDIB* info, HIORRA* image) {
    if (!image) return 0;
    if (!info) return static_cast<int32_t>(KR_ERR(-3380, 0, 0));
    // Success is judged by comparing the error count with this value and not with zero, so errors
    // already on the thread's stack do not make the creation fail.
    const int32_t before = KR_error_check();
    PXVectorPage* made = nullptr;
    model_guard([&] {
        auto page = std::make_unique<PXVectorPage>(info->WidthGet(), info->HeightGet(), info->ColorSpaceGet(),
                                                   info->DepthsGet());
        if (info->ColorSpaceGet().id() == PX_CS_INDEXED && info->PaletteGet()) {
            page->DIBGet()->PaletteSet(info->PaletteGet());
        }
        // Ownership leaves the unique_ptr as the last step, so an exception while the palette is
        // set still destroys the page and leaves made null.
        made = page.release();
    });
    if (made) {
        const PXDIBResolution& r = info->ResolutionRecordGet();
        iPX_image_resolution_set(made, static_cast<uint32_t>(r.x_numerator), static_cast<uint32_t>(r.x_denominator),
                                 static_cast<uint32_t>(r.y_numerator), static_cast<uint32_t>(r.y_denominator), r.unit);
    }
    const int32_t count = KR_error_check();
    if (count == before && made) {
        *image = made;
    } else {
        // Reached with a page when setting the resolution recorded an error, and with null when
        // the page was never built; deleting null does nothing.
        delete made;
    }
    return count;
}

int32_t ORb_vect_extra_data_count_get(HIORRA image, int64_t* count) {
    PXVectorPage* page = vector_page_of(image);
    if (count) *count = page ? page->RecordCount() : 0;
    return page ? 1 : 0;
}

int32_t ORb_vect_extra_data_get(HIORRA image, int64_t i, YT_EXTRA_DATA* record) {
    // Cleared before the page is looked up, so raster pages and indexes out of range also give
    // null data. The format field is left as it was.
    if (record) record->data = nullptr;
    PXVectorPage* page = vector_page_of(image);
    if (!page) return 0;
    if (record && i >= 0 && i < page->RecordCount()) *record = page->Record(i);
    return 1;
}

int32_t ORb_vect_extra_data_set(HIORRA image, int64_t i, const YT_EXTRA_DATA* record) {
    PXVectorPage* page = vector_page_of(image);
    if (!page) return 0;
    if (i < 0 || !record) return 1;
    // Setting index 3 on a page with one record grows it to 4, with 1 and 2 zeroed. If growing
    // fails, the page has lost its records; the 1 returned still says only that this is a vector
    // page, and the failure is on the error stack.
    if (i >= page->RecordCount() && !page->RecordCountSet(i + 1)) {
        KR_ERR(-1000, i + 1, 0);
        return 1;
    }
    *page->RecordRef(i) = *record;
    return 1;
}

int32_t ORb_vect_extra_data_remove(HIORRA image, int64_t i) {
    PXVectorPage* page = vector_page_of(image);
    if (!page) return 0;
    page->RecordRemove(i);
    return 1;
}

int32_t ORb_vect_extra_data_exists(HIORRA image) { return iPX_image_is_vector(image); }

void* ORb_vector_data_get(HIORRA image) {
    PXVectorPage* page = vector_page_of(image);
    return page && page->RecordCount() > 0 ? page->Record(0).data : nullptr;
}

int32_t ORb_vector_data_set(HIORRA image, void* data) {
    const YT_EXTRA_DATA record{VECTMAN_FORMAT_CAD, data};
    return ORb_vect_extra_data_set(image, 0, &record);
}

int32_t iPX_image_is_PDF(HIORRA image) { return main_format(image) == VECTMAN_FORMAT_PDF ? 1 : 0; }
int32_t iPX_image_is_CAD(HIORRA image) { return main_format(image) == VECTMAN_FORMAT_CAD ? 1 : 0; }
int32_t iPX_image_is_XPS(HIORRA image) { return main_format(image) == VECTMAN_FORMAT_XPS ? 1 : 0; }

int32_t ORb_vector_data_to_dib(HIORRA image, HIORRA* raster) {
    // The output is cleared only after these checks, so an invalid handle or a raster page leaves
    // the caller's value untouched.
    if (!raster || !iPX_image_is_valid(image)) return KR_error_check();
    PXVectorPage* page = vector_page_of(image);
    if (!page) return KR_error_check();
    *raster = nullptr;
    if (page->RecordCount() == 0) return KR_error_check();
    const YT_EXTRA_DATA record = page->Record(0);
    PXDIB* own = page->DIBGet();
    // Setup starts from the page's own DIB. The filter may put another description in its place,
    // and may supply a palette and a value that is passed on to the rasterise call.
    vectman_raster_setup_params setup{record.data, own, nullptr, 0};
    ORb_vectman_RASTERSETUP_call(VECTMAN_BY_FORMAT, record.format, &setup);
    auto* info = static_cast<PXDIB*>(setup.dib);
    const bool replaced = info != own;
    HIORRA made = nullptr;
    // Taken after the setup call, so only errors from creating the raster count as a failure to
    // create it.
    const int32_t before = KR_error_check();
    if (!info || ORb_image_create(info, &made) != before || !made) {
        KR_ERR_TEXT(-5535, 0, 0, "Unable to allocate raster image.");
        made = nullptr;
    }
    if (made) {
        PXDIB* dib = page_dib(made);
        dib->ResolutionRecordSet(info->ResolutionRecordGet());
        if (PXPalette* palette = dib->PaletteGet()) {
            // The filter's palette wins over the page's own. Without either, the new raster keeps
            // the palette it was created with.
            if (setup.palette) {
                palette->SetFromArray(static_cast<const PXRGBQuad*>(setup.palette));
            } else if (own && own->PaletteGet()) {
                const PXPalette* from = own->PaletteGet();
                // Bounded by both palettes: with 256 new entries and 16 in the page's palette,
                // entries 0 to 15 are copied and the rest stay.
                for (int64_t i = 0; i < palette->Count() && i < from->Count(); ++i)
                    palette->Data()[i] = from->Data()[i];
            }
        }
        vectman_rasterize_params r{record.data, dib, setup.value, made};
        const int32_t rc = ORb_vectman_RASTERIZE_call(VECTMAN_BY_FORMAT, record.format, &r);
        if (rc == 0) {
            *raster = made;
        } else {
            iPX_image_delete(made);
            // No raster without a reason: -510 when no filter of the format is attached, -511
            // when it cannot rasterise, else the filter's own code.
            KR_ERR(rc, record.format, 0);
        }
    }
    // A description supplied by the filter is deleted here, after its last use; the page's own DIB
    // must survive because the page still owns it.
    if (replaced && info) DIB_info_delete(info);
    return KR_error_check();
}

int32_t page_vector_extra_data_set(HIORRA image, void* data, uint32_t format) {
    PXVectorPage* page = vector_page_of(image);
    if (!page) return KR_error_check();
    // Starting at the count means "not found". With formats 56 and 68 stored, 68 gives index 1,
    // while 80 gives index 2 and appends a record.
    int64_t index = page->RecordCount();
    for (int64_t i = 0; i < page->RecordCount(); ++i) {
        if (page->Record(i).format == static_cast<int32_t>(format)) {
            index = i;
            break;
        }
    }
    // The index test must come first, because it keeps Record from reading past the end when
    // nothing was found.
    if (index == page->RecordCount() || page->Record(index).data != data) {
        const YT_EXTRA_DATA record{static_cast<int32_t>(format), data};
        ORb_vect_extra_data_set(image, index, &record);
    }
    return KR_error_check();
}
