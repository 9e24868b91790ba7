/*
 * Chooses the 8- or 24-bit format a DIB is displayed in and hands whole source rows, in a format
 * that can be averaged sample by sample, to a scaler. The row source decides once, on
 * construction, whether the DIB's own rows will do. Otherwise RowGet expands colour-palette and
 * bilevel rows itself, or has BlockFetch convert 256 rows at a time through the exporter.
 * Converted rows live in the block cache and are remembered per row, so each is made once. Both
 * conversions lay a block out bottom-up, and the slot arithmetic in RowGet and BlockFetch must
 * agree on that.
 */
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "colour/extra_channels.h"
#include "dspl_exporter.h"
#include "dspl_scalers.h"
#include "model/px_colorspace.h"
#include "model/px_dib.h"
#include "model/px_dib_std.h"
#include "model/px_palette.h"
#include "runtime/px_exception.h"

namespace {

int64_t first_depth(const PXDIB& dib) { return dib.ChannelCount() > 0 ? dib.DepthsGet()[0] : 0; }
// The low byte names the colour space; the flags for alpha and extra channels sit above it.
int32_t identifier(const PXDIB& dib) { return dib.ColorSpaceGet().value() & 0xFF; }
bool grey_palette(const PXPalette* p) { return p && (p->IsGrayAscending() || p->IsGrayDescending()); }

// Allocations sized from a file's dimensions: checked before anything is had, -1000 when they
// cannot be.
int64_t checked_product(int64_t a, int64_t b) {
    // Testing a for zero first keeps the division defined; b > max / a finds the overflow without
    // performing it.
    if (a < 0 || b < 0 || (a != 0 && b > std::numeric_limits<int64_t>::max() / a)) PX_RAISE(-1000, nullptr, 0, 0);
    return a * b;
}

}  // namespace

// ---- Display working format ----

int64_t PXDIB_DisplayBitsPerPixelGet(const PXDIB* dib) {
    if (!dib) return 24;
    if (dib->KindGet() == PX_DIB_KIND_RUNENDS) return 8;
    const int32_t v = dib->ColorSpaceGet().value();
    // Grey stays at 8 bits only without alpha or extra channels, so 8-bit grey with alpha takes
    // 24.
    if ((v & 0xFF) == PX_CS_GY) return (v & (PX_CS_FLAG_ALPHA | PX_CS_FLAG_PALPHA | PX_CS_FLAG_EXTRA)) ? 24 : 8;
    if ((v & 0xFF) == PX_CS_INDEXED) {
        if (first_depth(*dib) > 8) return 24;
        return !dib->PaletteGet() || grey_palette(dib->PaletteGet()) ? 8 : 24;
    }
    return 24;
}

int32_t PXDIB_DisplayColorSpaceGet(const PXDIB* dib) {
    if (!dib) return 0;
    if (dib->KindGet() == PX_DIB_KIND_RUNENDS) return PX_CS_INDEXED;
    const int32_t v = dib->ColorSpaceGet().value();
    // The whole value is compared, flags included, so grey with alpha falls through to RGB.
    if (v == PX_CS_GY) return PX_CS_GY;
    if ((v & 0xFF) == PX_CS_INDEXED && PXDIB_DisplayBitsPerPixelGet(dib) == 8) return PX_CS_GY;
    return PX_CS_RGB;
}

int64_t PXDIB_DisplayChannelCountGet(const PXDIB* dib) {
    if (!dib) return 0;
    const int32_t cs = PXDIB_DisplayColorSpaceGet(dib);
    return cs == PX_CS_INDEXED || cs == PX_CS_GY ? 1 : 3;
}

int64_t PXDIB_DisplayDepthGet(const PXDIB*) { return 8; }

int64_t PXDIB_DisplayGrayDepthGet(const PXDIB* dib) {
    if (!dib || dib->KindGet() == PX_DIB_KIND_RUNENDS || identifier(*dib) != PX_CS_GY) return 8;
    // Never less than 8: 4-bit grey reports 8, 16-bit grey reports 16.
    return std::max<int64_t>(8, first_depth(*dib));
}

// ---- Byte arrays and the block cache ----

void GArray_byte_resize(std::vector<uint8_t>& array, int64_t length) {
    if (length <= 0) {
        // Swapping with an empty vector releases the memory, which clear() would keep as capacity.
        std::vector<uint8_t>().swap(array);
        return;
    }
    array.resize(static_cast<size_t>(length), 0);
}

// Position 300 with 256 rows per block is row 44 of block 1. Growing the vector moves only the
// block pointers, so row addresses given out earlier stay valid until their block is reset or Free
// is called.
uint8_t* PXRowBlockCache::RowGet(int64_t p) {
    const int64_t b = p / rows_per_block;
    if (static_cast<int64_t>(blocks.size()) < b + 1) blocks.resize(static_cast<size_t>(b + 1));
    std::unique_ptr<uint8_t[]>& block = blocks[static_cast<size_t>(b)];
    if (!block) {
        const int64_t bytes = checked_product(rows_per_block, row_size);
        block.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
        if (!block) PX_RAISE(-1000, nullptr, 0, 0);
    }
    return block.get() + (p % rows_per_block) * row_size;
}

void PXRowBlockCache::Free() { std::vector<std::unique_ptr<uint8_t[]>>().swap(blocks); }

void dspl_rows_export(std::unique_ptr<PXDIBExporter>& exporter, uint8_t* address, int64_t bits, PXDIB& dib,
                      const PXDsplRect& source, const PXDsplRect& destination, const PXDsplRect& tile,
                      const uint8_t* background, const PXScalerTables& tables, const PXDisplayChannels* channels) {
    // The bit depth, DIB and channel mask are taken only when the exporter is made; later calls
    // change just the address and rectangles. Background, tables and channels go to Export every
    // time.
    if (!exporter) {
        uint64_t mask = 0;
        // Bit j stands for shown channel j. The limit of 64 keeps the shift defined, and null
        // channels leave the mask 0.
        for (int64_t j = 0; channels && j < channels->Count() && j < 64; ++j)
            if ((*channels)[j]) mask |= uint64_t{1} << j;
        exporter = std::make_unique<PXDIBExporter>(address, bits, &dib, source, destination, tile, 0, 0, 0, mask);
    } else {
        exporter->Retarget(address, source, destination, tile);
    }
    exporter->Export(background, tables.lut, tables.lut_size, tables.shift, tables.profile, 0, channels);
}

// ---- Row source ----

PXScalerRowSource::PXScalerRowSource(PXDIB& dib, const uint8_t* background, const PXScalerTables& tables)
    : dib_(dib), tables_(tables) {
    // Colour spaces other than indexed and grey keep the default, native at any depth. Indexed
    // sources are native only above 1 bit and with no palette or a grey one; grey is converted
    // when stored in 16 or 32 bits.
    const int32_t id = identifier(dib);
    const int64_t storage = dib.StorageBitsGet();
    if (id == PX_CS_INDEXED)
        native_ = first_depth(dib) > 1 && (!dib.PaletteGet() || grey_palette(dib.PaletteGet()));
    else if (id == PX_CS_GY)
        native_ = storage != 16 && storage != 32;
    const int64_t width = dib.WidthGet();
    if (native_) {
        colour_space_ = dib.ColorSpaceGet().value();
        depths_.assign(dib.DepthsGet().Data(), dib.DepthsGet().Data() + dib.ChannelCount());
        row_size_ = dib.KindGet() == PX_DIB_KIND_STD ? static_cast<PXDIBStd&>(dib).StrideGet() : 0;
    } else {
        const bool one = id == PX_CS_GY && dib.ChannelCount() == 1;
        colour_space_ = one ? PX_CS_GY : PX_CS_RGB;
        depths_.assign(one ? 1 : 3, 8);
        // Row sizes in 64 bits: a row too long for them cannot be had.
        const int64_t samples = checked_product(width, one ? 8 : 24);
        if (samples > std::numeric_limits<int64_t>::max() - 31) PX_RAISE(-1000, nullptr, 0, 0);
        // Rounds up to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) >> 3 is
        // 18, and masking gives 16 for 15 bytes of data.
        row_size_ = ((samples + 31) >> 3) & ~int64_t{3};
    }
    rows_.assign(static_cast<size_t>(std::max<int64_t>(dib.HeightGet(), 0)), nullptr);
    cache_.row_size = row_size_;
    // The background is copied, but the colour table is held by pointer and must outlive this
    // source.
    if (background) std::memcpy(background_, background, 4);
    // The identity colour tables are no tables at all.
    if (tables_.lut && tables_.lut_size == 768) {
        bool identity = true;
        for (int k = 0; k < 768 && identity; ++k) identity = tables_.lut[k] == (k & 0xFF);
        if (identity) tables_.lut = nullptr, tables_.lut_size = 0;
    }
}

// Defined here because the header only forward-declares the exporter and palette, and unique_ptr
// needs the complete types to delete them.
PXScalerRowSource::~PXScalerRowSource() = default;

bool PXScalerRowSource::IsSignedNative() const { return native_ && dib_.IsSignedGet(); }

int64_t PXScalerRowSource::SampleBitsGet() const { return native_ ? dib_.StorageBitsGet() : 8; }

// Channels matter only while a block is fetched; rows already cached keep the channels they were
// converted with.
const uint8_t* PXScalerRowSource::RowGet(int64_t i, const PXDisplayChannels* channels) {
    const int32_t id = identifier(dib_);
    const int64_t width = dib_.WidthGet();
    if (!native_ && id == PX_CS_INDEXED) {
        if (const uint8_t* row = rows_[static_cast<size_t>(i)]) return row;
        const auto* s = static_cast<const uint8_t*>(dib_.RowPtrGet(i));
        // Row 0 goes to slot 255 and row 300 to slot 467, the same bottom-up order as exported
        // blocks.
        uint8_t* slot = cache_.RowGet((i / 256) * 256 + 255 - i % 256);
        const PXPalette* palette = dib_.PaletteGet();
        const auto* e = palette ? reinterpret_cast<const uint8_t*>(palette->Data()) : nullptr;
        const int64_t last = palette ? palette->Count() - 1 : -1, step = dib_.ChannelCount();
        for (int64_t x = 0; x < width; ++x) {
            // Indices past the end take the last entry. Without a palette last is -1, which makes
            // k negative and selects the black or white value below.
            const int64_t k = std::min<int64_t>(s[x * step], last);
            // A bilevel source without a palette is black and white.
            const uint8_t* entry = k >= 0 ? e + 4 * k : nullptr;
            const uint8_t grey = s[x * step] ? 255 : 0;
            // Palette entries hold blue, green, red; working rows start with red.
            slot[3 * x] = entry ? entry[2] : grey;
            slot[3 * x + 1] = entry ? entry[1] : grey;
            slot[3 * x + 2] = entry ? entry[0] : grey;
        }
        rows_[static_cast<size_t>(i)] = slot;
        return slot;
    }
    // Averaging needs grey levels, not indices, so each index is looked up: 5 becomes 85 in the
    // default 4-bit palette. The red byte serves because a grey entry's colours are equal. The
    // next call overwrites the buffer.
    if (native_ && first_depth(dib_) == 4 && (id == PX_CS_INDEXED || (id == PX_CS_GY && dib_.StorageBitsGet() == 8))) {
        GArray_byte_resize(conversion_, width);
        const PXPalette* palette = dib_.PaletteGet();
        if (!palette) {
            if (!grey_palette_) grey_palette_.reset(PXPalette_new_for_depth(4));
            palette = grey_palette_.get();
        }
        const auto* e = reinterpret_cast<const uint8_t*>(palette->Data());
        const int64_t last = palette->Count() - 1, step = dib_.ChannelCount();
        const auto* s = static_cast<const uint8_t*>(dib_.RowPtrGet(i));
        for (int64_t x = 0; x < width; ++x)
            conversion_[static_cast<size_t>(x)] = e[4 * std::min<int64_t>(s[x * step], last) + 2];
        return conversion_.data();
    }
    if (native_) return static_cast<const uint8_t*>(dib_.RowPtrGet(i));
    if (const uint8_t* row = rows_[static_cast<size_t>(i)]) return row;
    const int64_t b = i / 256;
    // Must be tested before cache_.RowGet, which allocates the block and would make it look
    // fetched.
    const bool fetched = static_cast<int64_t>(cache_.blocks.size()) > b && cache_.blocks[static_cast<size_t>(b)];
    if (!fetched) {
        // The whole block is had before any row of it is used, so no half-filled block is read.
        uint8_t* address = cache_.RowGet(256 * b);
        try {
            BlockFetch(256 * b, 256, address, 8 * static_cast<int64_t>(depths_.size()), channels);
        } catch (...) {
            // Dropping the block makes the next call fetch it again instead of taking unfilled
            // memory for converted rows.
            cache_.blocks[static_cast<size_t>(b)].reset();
            throw;
        }
    }
    uint8_t* slot = cache_.RowGet(256 * b + 255 - i % 256);
    rows_[static_cast<size_t>(i)] = slot;
    return slot;
}

void PXScalerRowSource::BlockFetch(int64_t f, int64_t n, uint8_t* address, int64_t bits,
                                   const PXDisplayChannels* channels) {
    const int64_t height = dib_.HeightGet(), width = dib_.WidthGet();
    // A short last block is moved to the end of its memory so that RowGet's slots still match.
    // With 600 rows, f = 512 gives a shift of 168 rows and n = 88; row 599 lands in slot 168 and
    // row 512 in slot 255.
    if (f + n >= height) {
        address += (f + n - height) * row_size_;
        n = height - f;
    }
    // Source and destination have equal size, so the exporter converts without scaling.
    const PXDsplRect source{0, f, width, n}, destination{0, 0, width, n}, tile{0, 0, width, n};
    dspl_rows_export(exporter_, address, bits, dib_, source, destination, tile, background_, tables_, channels);
    // The exporter writes 24-bit pixels blue first; swapping the outer bytes gives the red-first
    // order that expanded palette rows also have.
    if (bits == 24)
        for (int64_t r = 0; r < n; ++r) {
            uint8_t* p = address + r * row_size_;
            for (int64_t x = 0; x < width; ++x) std::swap(p[3 * x], p[3 * x + 2]);
        }
}
