// The page display exporter: renders one tile of an image page into a bottom-up device bitmap at
// display scale, choosing nearest pixel, area-average reduction or the reduction of bilevel boxes
// to grey levels from the group's aliasing word and the direction of scaling.
#pragma once

#include <pxcore/pxsettings.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "dspl_types.h"

class PXDIB;
class PXPage;
class PXPalette;
class PXBitmapWriter;
class PXDithering;
class PXDisplayChannels;
struct CPH;

// Aliasing methods.
constexpr int32_t kDsplAliasNone = 0;
constexpr int32_t kDsplAliasGrayScale = 1;
constexpr int32_t kDsplAliasPreserveBlack = 2;
constexpr int32_t kDsplAliasPreserveWhite = 3;
constexpr int32_t kDsplAliasBilinear = 0x1000;
constexpr int32_t kDsplAliasColor = 0x10000;

// Scale kinds: 0 same size, 1 reduction, 2 enlargement, 3 one axis reduced and the other enlarged.
int32_t dspl_scale_kind(int64_t w, int64_t h, int64_t W, int64_t H);

// Resizes the map to max(count + 1, destination + 1) entries (new ones zero, old kept) and sets
// entry i = floor((start + i) x source / destination) for i = 0..count.
void dspl_index_map_build(std::vector<int64_t>& map, int64_t start, int64_t count, int64_t destination, int64_t source);

class PXDsplAliasingOptions {
public:
    explicit PXDsplAliasingOptions(int32_t method) : method(method) {}
    virtual ~PXDsplAliasingOptions() = default;
    int32_t method;
};
class PXDsplAliasingNoneOptions final : public PXDsplAliasingOptions {
public:
    PXDsplAliasingNoneOptions() : PXDsplAliasingOptions(kDsplAliasNone) {}
};
class PXDsplAliasingBWOptions : public PXDsplAliasingOptions {
public:
    int64_t value;
    int32_t first_row;

protected:
    PXDsplAliasingBWOptions(int32_t method, int64_t v, int32_t first)
        : PXDsplAliasingOptions(method),
          value(v < 0     ? 0
                : v > 100 ? 100
                          : v),
          first_row(first) {}
};
class PXDsplAliasingGrayScaleOptions final : public PXDsplAliasingBWOptions {
public:
    PXDsplAliasingGrayScaleOptions(int64_t v, int32_t first) : PXDsplAliasingBWOptions(kDsplAliasGrayScale, v, first) {}
};
class PXDsplAliasingPreserveBlackOptions final : public PXDsplAliasingBWOptions {
public:
    PXDsplAliasingPreserveBlackOptions(int64_t v, int32_t first)
        : PXDsplAliasingBWOptions(kDsplAliasPreserveBlack, v, first) {}
};
class PXDsplAliasingPreserveWhiteOptions final : public PXDsplAliasingBWOptions {
public:
    PXDsplAliasingPreserveWhiteOptions(int64_t v, int32_t first)
        : PXDsplAliasingBWOptions(kDsplAliasPreserveWhite, v, first) {}
};
class PXDsplAliasingBilinearOptions final : public PXDsplAliasingOptions {
public:
    PXDsplAliasingBilinearOptions() : PXDsplAliasingOptions(kDsplAliasBilinear) {}
};
class PXDsplAliasingColorOptions final : public PXDsplAliasingOptions {
public:
    explicit PXDsplAliasingColorOptions(int64_t v) : PXDsplAliasingOptions(kDsplAliasColor), value2(v) {}
    int64_t value2;
};

// The rectangles of an export and its maps from destination to source pixels (relative to the
// image rectangle; tile column i takes source column image.x + column_map[i]).
class Attributes {
public:
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    virtual ~Attributes() = default;
    virtual void Setup(const PXDsplRect& image, const PXDsplRect& destination, const PXDsplRect& tile,
                       const PXDsplAliasingOptions& options) = 0;
    virtual void Update(const PXDsplRect& image, const PXDsplRect& destination, const PXDsplRect& tile) = 0;

    PXDIB* dib = nullptr;
    int32_t method = 0;
    PXDsplRect image_rect{0, 0, -1, -1};
    PXDsplRect destination_rect{0, 0, -1, -1};
    PXDsplRect tile_rect{0, 0, -1, -1};
    std::vector<int64_t> column_map;
    std::vector<int64_t> row_map;

protected:
    Attributes(PXDIB* d, int32_t m) : dib(d), method(m) {}
};

class RegularAttributes : public Attributes {
public:
    RegularAttributes(PXDIB* d, int32_t m) : Attributes(d, m) {}
    void Setup(const PXDsplRect& image, const PXDsplRect& destination, const PXDsplRect& tile,
               const PXDsplAliasingOptions& options) override;
    void Update(const PXDsplRect& image, const PXDsplRect& destination, const PXDsplRect& tile) override;
};

class ColorInterpolationAttributes final : public RegularAttributes {
public:
    ColorInterpolationAttributes(PXDIB* d, int32_t m, int64_t p) : RegularAttributes(d, m), parameter(p) {}
    int64_t parameter;
};

// Bilevel boxes: the count of 0-valued pixels of a box indexes a table whose entry is the output
// palette index. Tables [0] base width and height, [1] a column wider, [2] a row taller, [3] both.
class BWInterpolationAttributes : public RegularAttributes {
public:
    void Setup(const PXDsplRect& image, const PXDsplRect& destination, const PXDsplRect& tile,
               const PXDsplAliasingOptions& options) override;
    void Update(const PXDsplRect&, const PXDsplRect&, const PXDsplRect&) override {}
    virtual void BoxTablesBuild() = 0;
    virtual void OutputPaletteSet() = 0;

    // The output palette's entries (4 bytes each: blue, green, red, 0) and their count.
    virtual const PXPalette* OutputPaletteGet() const = 0;

    int64_t value = -1;
    int32_t first_row = 0;
    int64_t box_width = -1;
    int64_t box_height = -1;
    std::vector<const std::vector<int64_t>*> column_tables;         // base height
    std::vector<const std::vector<int64_t>*> column_tables_taller;  // one row taller
    std::vector<int64_t> counts;
    std::vector<int64_t> box_tables[4];
    const PXPalette* dib_palette = nullptr;

protected:
    using RegularAttributes::RegularAttributes;
    // Rows and columns of box table k.
    int64_t TableRows(int k) const { return box_height + (k >= 2 ? 1 : 0); }
    int64_t TableColumns(int k) const { return box_width + (k & 1); }
};

class GrayScaleAttributes final : public BWInterpolationAttributes {
public:
    explicit GrayScaleAttributes(PXDIB* d);
    ~GrayScaleAttributes() override;
    void BoxTablesBuild() override;
    void OutputPaletteSet() override;
    const PXPalette* OutputPaletteGet() const override { return palette_.get(); }

private:
    std::unique_ptr<PXPalette> palette_;
};

class ColorPreservationAttributes final : public BWInterpolationAttributes {
public:
    ColorPreservationAttributes(PXDIB* d, int32_t m, int64_t white)
        : BWInterpolationAttributes(d, m), preserve_white(white) {}
    void BoxTablesBuild() override;
    void OutputPaletteSet() override;
    const PXPalette* OutputPaletteGet() const override { return palette_; }
    int64_t preserve_white;

private:
    const PXPalette* palette_ = nullptr;
};

namespace PXDIB_aliasing {
// scale_kind from dspl_scale_kind. The caller owns the result.
PXDsplAliasingOptions* AliasingOptionsCreate(const PXDIB* dib, int32_t word, int64_t value1, int64_t value2,
                                             int32_t scale_kind);
// Raises -401 "Unsupported interpolation specified." for a method outside the six.
Attributes* AttributesCreate(PXDIB* dib, const PXDsplAliasingOptions& options);
}  // namespace PXDIB_aliasing

class PXDIBExporter {
public:
    PXDIBExporter(uint8_t* output_bits, int64_t output_bit_count, PXDIB* dib, const PXDsplRect& image,
                  const PXDsplRect& destination, const PXDsplRect& tile, int32_t word, int64_t value1, int64_t value2,
                  uint64_t visibility);
    // lut: 768 bytes of colour tables, or a grey table of lut_size bytes; profile: the page's
    // profile handle slot.
    void Export(const uint8_t* background, const uint8_t* lut, int64_t lut_size, int32_t shift, CPH* const* profile,
                uint32_t dithering, const PXDisplayChannels* channels);
    void Retarget(uint8_t* output_bits, const PXDsplRect& image, const PXDsplRect& destination, const PXDsplRect& tile);
    void BilevelReduceExport(PXBitmapWriter& writer, BWInterpolationAttributes& set);
    // Transparent white: entries scaled by the background; transparent black: entries lifted
    // towards it; any other transparent colour leaves the palette.
    static void BilevelPaletteBlend(int64_t count, uint8_t* entries, const PXDIB* dib, const uint8_t* transparent,
                                    const uint8_t* background);

    int32_t ScaleKindGet() const { return scale_kind_; }
    const Attributes& AttributesGet() const { return *attributes_; }

private:
    bool AreaReduceFast(const uint8_t* lut, int64_t lut_size, int32_t shift, CPH* const* profile,
                        const PXDithering* ditherer);

    std::unique_ptr<Attributes> attributes_;
    uint8_t* output_bits_;
    int64_t output_bit_count_;
    int32_t scale_kind_;
    uint64_t visibility_;
};

// The page's bilevel default: black, white. Made and freed with the format manager.
int64_t dspl_bilevel_palette_create();
void dspl_bilevel_palette_free();
const PXPalette* dspl_bilevel_palette_get();

// Renders the tile (relative to the destination rectangle, the buffer's size) of the page's image
// rectangle shown at the destination size. 0, -4910 for a refused pixel format or request, or the
// code of what was raised (recorded).
int64_t PXPage_display_to_DIB(PXPage* page, const PXDsplGroup* group, const PXDsplRect* tile,
                              const PXDsplRect* destination, const PXDsplStageState* state, PXDsplScaleRecord* scale,
                              PXDsplBuffer* buffer, PX_status_callback callback, void* callback_data,
                              const PXDsplGroup* group_again);
