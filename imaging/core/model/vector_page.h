// Vector pages: a document page that is not made of pixels (a PDF, CAD or XPS page). The page
// holds the vector filter's own data in records {format id, data} and a DIB without raster that
// only describes its size, colour space and resolution. Every operation on the data goes to the
// vector filter registered for the record's format id (runtime/vectman.h); record 0 is the page's
// main record. The page owns the data: it is released through the filter when a record is dropped
// by a shrink or when the page goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "px_page.h"

struct YT_EXTRA_DATA {
    int32_t format;
    void* data;
};

class PXVectorPage final : public PXPage {
public:
    // A page with a DIB of that structure and no raster, and no records.
    PXVectorPage(int64_t width, int64_t height, const PXColorSpace& colorspace, const PXChannelDepths& depths);
    // Adopts a DIB and a page data record (the constructor releases both when it fails).
    PXVectorPage(PXDIB* dib, PXPageData* data);
    ~PXVectorPage() override;

    int32_t IsVector() const override { return 1; }
    // A copy whose records hold copies of the data made by the filters; raises -1 when a filter
    // does not copy the data of a record.
    PXPage* Duplicate() const override;

    int64_t RecordCount() const { return static_cast<int64_t>(records_.size()); }
    YT_EXTRA_DATA Record(int64_t i) const { return records_[static_cast<std::size_t>(i)]; }
    YT_EXTRA_DATA* RecordRef(int64_t i) { return &records_[static_cast<std::size_t>(i)]; }
    // Count: growing zeroes the new records; shrinking releases the dropped records' data through
    // their filters; 0 or less releases every record's data. False when memory failed (the array
    // is then empty).
    bool RecordCountSet(int64_t count);
    // Takes record i out (later ones move down) without releasing its data.
    void RecordRemove(int64_t i);

private:
    std::vector<YT_EXTRA_DATA> records_;
};

PXVectorPage* vector_page_of(HIORRA image);

// The vector page of a DIB information (no raster, its resolution and palette); the thread's
// error count, the handle written only on success. A null output does nothing and returns 0.
int32_t ORb_vector_page_create(const PXDIB* info, HIORRA* image);

// Records. Each returns 0 for a null or raster page and 1 otherwise.
int32_t ORb_vect_extra_data_count_get(HIORRA image, int64_t* count);
int32_t ORb_vect_extra_data_get(HIORRA image, int64_t i, YT_EXTRA_DATA* record);
// i at or past the count grows the array to i + 1; an overwritten record is not released.
int32_t ORb_vect_extra_data_set(HIORRA image, int64_t i, const YT_EXTRA_DATA* record);
int32_t ORb_vect_extra_data_remove(HIORRA image, int64_t i);
int32_t ORb_vect_extra_data_exists(HIORRA image);

// The data of record 0, or null.
void* ORb_vector_data_get(HIORRA image);
// Record 0 of a vector page becomes {68, data}.
int32_t ORb_vector_data_set(HIORRA image, void* data);
// 1 for a vector page whose record 0 has format id 56, 68 or 80.
int32_t iPX_image_is_PDF(HIORRA image);
int32_t iPX_image_is_CAD(HIORRA image);
int32_t iPX_image_is_XPS(HIORRA image);

// Rasterises a vector page through its filter into a new raster page (the caller owns it). Nothing
// happens for an invalid handle, a null output or a raster page; a page without records, or a
// filter that fails, gives a null output. The thread's error count.
int32_t ORb_vector_data_to_dib(HIORRA image, HIORRA* raster);

// The load callbacks' record store: the first record of that format id (or a new one at the end)
// takes the data when it differs.
int32_t page_vector_extra_data_set(HIORRA image, void* data, uint32_t format);
