// Writer pixel layouts. Every format writer accepts only a few pixel layouts (colour space,
// channel depths, alpha and extra channels). A writer lists them as pixel structures, and
// ORb_FC_GetConversionParamsForSaving picks the best one for the image being saved and returns a
// raster conversion object through which each row of the image passes on its way to the writer:
// unchanged (direct) when the image already has that layout, converted otherwise.
//
// Rows given to and returned by the conversion object are in the exchange row layout of the I/O
// layer: a row of one 1-bit channel is packed eight pixels a byte, first pixel in the most
// significant bit; every other row holds one storage unit (8, 16 or 32 bits, the smallest that
// holds the channel) per sample, channels interleaved.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/px_channel_depths.h"
#include "model/px_colorspace.h"
#include "runtime/px_optional.h"

class PXDIB;
class PXPalette;

// One layout a writer accepts. Slots: the colour channels of the colour space, then one alpha
// slot when an alpha flag is set, then one slot standing for all extra channels when the extra
// flag is set. A depth of 0 leaves that channel at the depth the conversion gives.
struct PixStruct {
    PXColorSpace colorspace;
    int64_t* depths;  // owned; slot_count entries
    int64_t slot_count;
};

// The number of slots of a layout of that colour-space value (raises -401 for an invalid value).
int64_t PixStruct_slot_count(int32_t colorspace);

// Null when memory runs out; an invalid colour-space value raises the library exception -401.
PX_OPTIONAL PixStruct* ORb_PixStruct_create(int32_t colorspace, int64_t depth);
PixStruct* ORb_PixStruct_create_with_extra(int32_t colorspace, int64_t depth, int64_t extra_depth);
PixStruct* ORb_PixStruct_create_with_alpha(int32_t colorspace, int64_t depth, int64_t alpha_depth);
// depths holds one entry per slot.
PixStruct* ORb_PixStruct_create_full(int32_t colorspace, const int64_t* depths);
PX_OPTIONAL void ORb_PixStruct_delete(PixStruct* layout);

// The raster conversion object. It borrows the source DIB information, which must outlive it.
class PXRasterFormatConverter {
public:
    PXRasterFormatConverter(const PXDIB* source, const PXColorSpace& colorspace, std::vector<int64_t> depths);
    PXRasterFormatConverter(const PXRasterFormatConverter&) = delete;
    PXRasterFormatConverter& operator=(const PXRasterFormatConverter&) = delete;
    virtual ~PXRasterFormatConverter() = default;

    virtual bool IsDirect() const = 0;
    // The destination palette handed over to the holder (which owns it), or nothing.
    virtual void DstPaletteGet(PXColorSpaceAttribs* holder) const = 0;
    // One source row in the destination layout. A complex converter returns its own buffer,
    // valid until the next call.
    virtual const void* RowConvert(const void* row) = 0;

    const PXDIB* Source() const { return source_; }
    const PXColorSpace& DstColorSpace() const { return colorspace_; }
    const std::vector<int64_t>& DstDepths() const { return depths_; }

protected:
    const PXDIB* source_;
    PXColorSpace colorspace_;
    std::vector<int64_t> depths_;
};

// Rows pass unchanged.
class PXDirectConverter final : public PXRasterFormatConverter {
public:
    using PXRasterFormatConverter::PXRasterFormatConverter;
    bool IsDirect() const override { return true; }
    void DstPaletteGet(PXColorSpaceAttribs* holder) const override;
    const void* RowConvert(const void* row) override { return row; }
};

class FC_row_engine;

// Rows are converted into one buffer allocated for the source width.
class PXComplexConverter final : public PXRasterFormatConverter {
public:
    PXComplexConverter(const PXDIB* source, const PXColorSpace& colorspace, std::vector<int64_t> depths);
    ~PXComplexConverter() override;
    bool IsDirect() const override { return false; }
    void DstPaletteGet(PXColorSpaceAttribs* holder) const override;
    const void* RowConvert(const void* row) override;

private:
    std::unique_ptr<FC_row_engine> engine_;
};

// The best layout of the list for the source, or null when none of them can take it (or the
// source has no colour space, or memory runs out). The list is neither kept nor freed. A
// conversion the colour module has no route for raises the library exception (-200).
// Colour profiles take no part: the library loads no global profiles, so compatible layouts
// pass directly or through the plain conversion.
PX_OPTIONAL PXRasterFormatConverter* ORb_FC_GetConversionParamsForSaving(const PXDIB* source, PixStruct* const* list,
                                                                         int64_t count);
// The same with the image's own colour profile and the keep flag of profile-aware writers.
PXRasterFormatConverter* ORb_FC_GetConversionParamsForSavingWithICC(const PXDIB* source, PixStruct* const* list,
                                                                    int64_t count, const void* profile, int32_t keep);

void ORb_RCI_delete(PXRasterFormatConverter* converter);
int32_t ORb_RCI_is_direct(const PXRasterFormatConverter* converter);
const void* ORb_RCI_row_convert(PXRasterFormatConverter* converter, const PXDIB* unused, const void* row);
int64_t ORb_RCI_dst_channel_count_get(const PXRasterFormatConverter* converter);
const int64_t* ORb_RCI_dst_channel_depths_get(const PXRasterFormatConverter* converter);
int64_t ORb_RCI_dst_bit_depth_get(const PXRasterFormatConverter* converter);
int32_t ORb_RCI_dst_colorspace_get(const PXRasterFormatConverter* converter);
// Copies min(size, 4 x entries) bytes of the destination palette (blue, green, red, reserved);
// without a palette the buffer is left as it was. Returns the number of bytes copied.
int64_t ORb_RCI_dst_palette_get(const PXDIB* unused, const PXRasterFormatConverter* converter, void* buffer,
                                int64_t size);

// The layout callback every writer hands to the I/O layer: it lists the writer's layouts for the
// compression, chooses with ORb_FC_GetConversionParamsForSaving, stores the object (or null) and
// returns the error count.
using FC_layout_fn = int32_t (*)(const PXDIB* source, void* params, int32_t compression, PXRasterFormatConverter** out);

// One entry of a writer's list in its simplest form: every slot at one depth, except the
// extra-channel slot when extra_depth is not negative.
struct FC_layout {
    int32_t colorspace;
    int64_t depth;
    int64_t extra_depth = -1;
};
// The body of a layout callback: builds the list, chooses, records -2112 "Invalid bitcount
// (depth) for this format" (value 1 = the source's bits per pixel) when nothing fits, frees the
// list last element first and stores the result. The error count.
int32_t FC_layouts_choose(const PXDIB* source, const FC_layout* layouts, int64_t count, PXRasterFormatConverter** out);
