/*
 * Renders a rectangle of a page's DIB, scaled and optionally dithered, into a caller's bitmap
 * buffer one tile at a time. PXPage_display_to_DIB validates the request, builds a PXDIBExporter
 * and picks the display tables; the constructor turns the antialias word and the scaling kind into
 * an attribute set that holds the rectangles and the source index maps. Export then chooses a path
 * in a fixed order: box reduction of run lists, area reduction, bilinear enlargement, and finally
 * the nearest pixel. The row loops share that attribute set, so its Setup has to run before a row
 * is produced. A bilevel source without its own palette falls back on one process-wide palette
 * that is created on first use.
 */
#include "dspl_exporter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "colour/extra_channels.h"
#include "dspl_area_reduce.h"
#include "dspl_bitmap_writer.h"
#include "dspl_dither.h"
#include "dspl_fast_convert.h"
#include "dspl_format.h"
#include "dspl_readers.h"
#include "dspl_scalers.h"
#include "model/page_attributes.h"
#include "model/px_colorspace.h"
#include "model/px_dib.h"
#include "model/px_dib_std.h"
#include "model/px_page.h"
#include "model/px_palette.h"
#include "runtime/kr_err.h"
#include "runtime/os_platform.h"
#include "runtime/px_exception.h"

namespace {

// Boxes past this many pixels would make tables larger than any display needs.
constexpr int64_t kBoxPixelsMax = int64_t{1} << 24;

constexpr int64_t kRefused = -4910;
constexpr const char* kRefusedText = "DIB display failed: pixel format is not supported.";
// Sides and offsets are limited to the 32-bit range but kept in 64-bit variables, so a sum such as
// x + width reaches at most about 4.29 billion and cannot overflow when it is compared with the
// DIB or destination size.
constexpr int64_t kSideMax = std::numeric_limits<int32_t>::max();

// Shared by the exporters and owned here: made by the first dspl_bilevel_palette_get or an
// explicit create, and deleted by dspl_bilevel_palette_free.
PXPalette* g_bilevel_palette = nullptr;

// Gives 0 for a DIB without channels, so callers can compare depths without testing the channel
// count first.
int32_t first_depth(const PXDIB& dib) { return dib.ChannelCount() > 0 ? dib.DepthsGet().Data()[0] : 0; }
// The low byte of the colour space value holds the family and the bits above it hold flags, so the
// mask lets an indexed space with flags still count as indexed.
bool is_indexed(const PXDIB& dib) { return (dib.ColorSpaceGet().value() & 0xFF) == PX_CS_INDEXED; }
// Grey samples of at most 8 bits with none of the three flags set can be used directly as palette
// indices; the paths that read index bytes depend on this test.
bool is_plain_grey(const PXDIB& dib) {
    const int32_t v = dib.ColorSpaceGet().value();
    return (v & 0xFF) == PX_CS_GY && (v & (PX_CS_FLAG_ALPHA | PX_CS_FLAG_PALPHA | PX_CS_FLAG_EXTRA)) == 0 &&
           first_depth(dib) <= 8;
}
// Compares the whole value rather than the low byte, so a grey space carrying a flag is not deep
// grey. Accepted depths run from 9 to 16 bits.
bool is_deep_grey(const PXDIB& dib) {
    return dib.ColorSpaceGet().value() == PX_CS_GY && dib.ChannelCount() == 1 && first_depth(dib) > 8 &&
           first_depth(dib) <= 16;
}

// Views the palette as bytes, four to an entry, with the colour in the first three; entry 1
// therefore starts at byte 4. A null palette gives a null pointer.
const uint8_t* entries_of(const PXPalette* palette) {
    return palette ? reinterpret_cast<const uint8_t*>(palette->Data()) : nullptr;
}

// Writers come from PXBitmapWriter_create and have to go back through PXBitmapWriter_free, so a
// plain delete would be the wrong release.
struct writer_deleter {
    void operator()(PXBitmapWriter* w) const { PXBitmapWriter_free(w); }
};
using writer_ptr = std::unique_ptr<PXBitmapWriter, writer_deleter>;

// Palette lookups of the true-colour writer go through the colour tables only.
const uint8_t* writer_lut(const uint8_t* lut, int64_t lut_size) { return lut_size == 768 ? lut : nullptr; }

}  // namespace

// Returns 0 for equal sizes, 1 when an axis shrinks and none grows, 2 when an axis grows and none
// shrinks, and 3 for one of each. From 100x100, a destination of 50x100 gives 1 and 50x200 gives
// 3. Export and AliasingOptionsCreate both branch on these numbers.
int32_t dspl_scale_kind(int64_t w, int64_t h, int64_t W, int64_t H) {
    if (W == w && H == h) return 0;
    const bool reduced = W < w || H<h, enlarged = W> w || H > h;
    if (reduced && enlarged) return 3;
    return reduced ? 1 : 2;
}

// Entry i is the first source index of tile pixel i, and entry i + 1 is where its box ends, hence
// count + 1 entries. With source 10, destination 4 and start 0 the map is 0, 2, 5, 7, 10: the
// boxes are 2, 3, 2 and 3 pixels wide. The floor division makes neighbouring boxes meet without
// gaps or overlap, and tiles cut from the same destination agree at their borders.
void dspl_index_map_build(std::vector<int64_t>& map, int64_t start, int64_t count, int64_t destination,
                          int64_t source) {
    // Only entries 0..count are ever read: the array is sized by the tile, never by the
    // destination, so a huge destination costs no memory.
    if (count < 0) count = 0;
    // The vector grows but does not shrink, so after a smaller tile the entries past count are
    // leftovers; readers have to stop at the tile's size.
    if (static_cast<int64_t>(map.size()) < count + 1) map.resize(static_cast<size_t>(count + 1), 0);
    if (destination <= 0) return;
    for (int64_t i = 0; i <= count; ++i) map[static_cast<size_t>(i)] = (start + i) * source / destination;
}

// ---- Attribute sets ----

void RegularAttributes::Setup(const PXDsplRect& image, const PXDsplRect& destination, const PXDsplRect& tile,
                              const PXDsplAliasingOptions&) {
    Update(image, destination, tile);
}

// Rebuilds just the axis whose inputs changed, so a tile that moves straight down keeps its column
// map. The image's x and y are not compared because the maps are relative to the image rectangle;
// the row loops add that offset when they read.
void RegularAttributes::Update(const PXDsplRect& image, const PXDsplRect& destination, const PXDsplRect& tile) {
    // The maps depend on the tile's position too, so a moved tile rebuilds them.
    if (image.width != image_rect.width || destination.width != destination_rect.width || tile.x != tile_rect.x ||
        tile.width != tile_rect.width)
        dspl_index_map_build(column_map, tile.x, tile.width, destination.width, image.width);
    if (image.height != image_rect.height || destination.height != destination_rect.height || tile.y != tile_rect.y ||
        tile.height != tile_rect.height)
        dspl_index_map_build(row_map, tile.y, tile.height, destination.height, image.height);
    // The rectangles are stored last, since the tests above need the previous ones to see what
    // changed.
    image_rect = image;
    destination_rect = destination;
    tile_rect = tile;
}

// The order matters: the maps and box sizes must exist before the tables are built, and the tables
// before each tile column is assigned one. The palette comes last because OutputPaletteSet reads
// dib_palette.
void BWInterpolationAttributes::Setup(const PXDsplRect& image, const PXDsplRect& destination, const PXDsplRect& tile,
                                      const PXDsplAliasingOptions& options) {
    const size_t n = tile.width > 0 ? static_cast<size_t>(tile.width) : 0;
    counts.assign(n, 0);
    column_tables.assign(n, nullptr);
    column_tables_taller.assign(n, nullptr);
    RegularAttributes::Update(image, destination, tile);
    const auto* bw = dynamic_cast<const PXDsplAliasingBWOptions*>(&options);
    // The threshold is taken only for methods 1 to 3; otherwise -1 marks it as unset.
    value = bw && options.method >= 1 && options.method <= 3 ? bw->value : -1;
    first_row = bw ? bw->first_row : 0;
    // The smallest box the index map can yield: 10 source columns on 4 destination columns give 2,
    // while the single boxes are 2 or 3 wide. An enlarged axis gives 0.
    box_width = destination.width > 0 ? image.width / destination.width : 0;
    // In first-row mode one source row stands for the whole box, so the box counts as one row high
    // and the tables are sized to match.
    box_height = first_row ? 1 : destination.height > 0 ? image.height / destination.height : 0;
    BoxTablesBuild();
    // Picks each column's table by its true box width. Tables 0 and 1 serve rows of the base
    // height, 2 and 3 rows that are one source line taller, with the odd numbers for the wider
    // boxes. The stored pointers refer to elements of box_tables, so that array has to stay in
    // place while they are used.
    for (size_t i = 0; i < n; ++i) {
        const bool wider = column_map[i + 1] - column_map[i] > box_width;
        column_tables[i] = &box_tables[wider ? 1 : 0];
        column_tables_taller[i] = &box_tables[wider ? 3 : 2];
    }
    dib_palette = dib ? dib->PaletteGet() : nullptr;
    OutputPaletteSet();
}

GrayScaleAttributes::GrayScaleAttributes(PXDIB* d) : BWInterpolationAttributes(d, kDsplAliasGrayScale) {}
GrayScaleAttributes::~GrayScaleAttributes() = default;

// Each table maps the number of index-0 pixels in a box of N to a level from 15 (none) down to 0
// (all). The ends are pinned and the threshold bends the curve between them. For N = 4, value 50
// gives 15, 10, 5, 0, 0; value 25 gives 15, 5, 3, 0, 0; value 75 gives 15, 13, 11, 8, 0.
void GrayScaleAttributes::BoxTablesBuild() {
    const bool lower = value <= 50;
    const double v = static_cast<double>(lower ? value : 100 - value);
    for (int k = 0; k < 4; ++k) {
        const int64_t N = TableRows(k) * TableColumns(k);
        // The size is checked before the table is allocated. A box of 4096 by 4096 pixels just
        // fits the limit; a larger one raises -1000, the code also used for exhausted memory.
        if (N > kBoxPixelsMax) PX_RAISE(-1000, nullptr, 0, 0);
        std::vector<int64_t>& table = box_tables[k];
        // The vector has one slot per possible count, 0 to N inclusive, and keeps a single slot
        // even for an empty box, so the lookup that clamps to size - 1 has an element to read.
        table.assign(static_cast<size_t>(std::max<int64_t>(N, 0) + 1), 0);
        if (N <= 0) continue;
        // N - 1 would be zero for a one-pixel box, so the slope is set to 0 there; the loop below
        // does not run in that case and the pinned ends supply both entries.
        const double x = N > 1 ? (v / 50) * 15 / static_cast<double>(N - 1) : 0;
        for (int64_t i = 1; i < N; ++i) {
            if (lower) {
                table[static_cast<size_t>(i)] =
                    std::min<int64_t>(static_cast<int64_t>(static_cast<double>(N - 1 - i) * x + 0.5), 15);
            } else {
                const int64_t t = static_cast<int64_t>(static_cast<double>(i) * x - 0.5);
                table[static_cast<size_t>(i)] = 15 - std::min<int64_t>(std::max<int64_t>(t, 0), 15);
            }
        }
        table[0] = 15;
        table[static_cast<size_t>(N)] = 0;
    }
}

// Interpolates 16 entries between the two source colours: level 0 is entry 0 and level 15 is entry
// 1. From black to white the step is 17, giving 0, 17, 34 up to 255; from white to black level 1
// is 238. A DIB palette with fewer than two entries is passed over for the shared bilevel palette.
void GrayScaleAttributes::OutputPaletteSet() {
    const PXPalette* source = dib_palette && dib_palette->Count() >= 2 ? dib_palette : dspl_bilevel_palette_get();
    std::unique_ptr<PXPalette> ramp(new PXPalette(16));
    const uint8_t* e = entries_of(source);
    uint8_t* out = reinterpret_cast<uint8_t*>(ramp->Data());
    for (int k = 0; k < 16; ++k)
        for (int c = 0; c < 3; ++c) {
            const int c0 = e ? e[c] : 0, c1 = e ? e[4 + c] : 255;
            out[k * 4 + c] = static_cast<uint8_t>(c0 + k * (c1 - c0) / 15);
        }
    palette_ = std::move(ramp);
}

// The result is an index, 0 or 1, instead of a grey level: 1 while the count of index-0 pixels is
// at most N * a. For N = 4 and value 25, preserve_white gives a = 0.25, so counts 0 and 1 map to
// 1; without it a = 0.75, and counts 0 to 3 map to 1.
void ColorPreservationAttributes::BoxTablesBuild() {
    const double v = static_cast<double>(value) / 100;
    const double a = preserve_white ? v : std::max(1 - v, 0.0);
    for (int k = 0; k < 4; ++k) {
        const int64_t N = std::max<int64_t>(TableRows(k) * TableColumns(k), 0);
        if (N > kBoxPixelsMax) PX_RAISE(-1000, nullptr, 0, 0);
        std::vector<int64_t>& table = box_tables[k];
        table.assign(static_cast<size_t>(N + 1), 0);
        for (int64_t i = 0; i <= N; ++i) table[static_cast<size_t>(i)] = static_cast<double>(N) * a >= i ? 1 : 0;
    }
}

// The set only borrows this palette, from the DIB or the shared bilevel one, so its owner has to
// outlive the set. The grey-scale set owns the ramp it builds.
void ColorPreservationAttributes::OutputPaletteSet() {
    palette_ = dib_palette && dib_palette->Count() >= 2 ? dib_palette : dspl_bilevel_palette_get();
}

// Decodes the antialias word by source kind and scaling kind K. For run lists the low byte selects
// the reduction method and bit 8 the first-row mode; for standard DIBs the field at bits 16 to 19
// selects colour reduction. In both, the field at bits 12 to 15 selects bilinear enlargement. For
// example, 0x0102 on a reduced run list means method 2 with the first row only. Other combinations
// give the no-aliasing options, which lead to the nearest pixel. The caller owns the result.
PXDsplAliasingOptions* PXDIB_aliasing::AliasingOptionsCreate(const PXDIB* dib, int32_t word, int64_t value1,
                                                             int64_t value2, int32_t K) {
    const int32_t kind = dib ? dib->KindGet() : -1;
    if (kind == PX_DIB_KIND_RUNENDS) {
        if (K == 1 || K == 3) {
            const int32_t first = (word >> 8) & 1;
            switch (word & 0xFF) {
                case 1: return new PXDsplAliasingGrayScaleOptions(value1, first);
                case 2: return new PXDsplAliasingPreserveBlackOptions(value1, first);
                case 3: return new PXDsplAliasingPreserveWhiteOptions(value1, first);
                default: return new PXDsplAliasingNoneOptions;
            }
        }
        if (K == 2 && (word & 0xF000) == 0x1000) return new PXDsplAliasingBilinearOptions;
        return new PXDsplAliasingNoneOptions;
    }
    if (kind == PX_DIB_KIND_STD) {
        if ((K == 1 || K == 3) && (word & 0xF0000) == 0x10000) return new PXDsplAliasingColorOptions(value2);
        if (K == 2 && (word & 0xF000) == 0x1000) return new PXDsplAliasingBilinearOptions;
    }
    return new PXDsplAliasingNoneOptions;
}

// Makes the attribute set that matches the options' method; the caller owns it and has to run
// Setup before using it. An unknown method raises -401 instead of falling back to a default.
Attributes* PXDIB_aliasing::AttributesCreate(PXDIB* dib, const PXDsplAliasingOptions& options) {
    switch (options.method) {
        case kDsplAliasNone: return new RegularAttributes(dib, kDsplAliasNone);
        case kDsplAliasGrayScale: return new GrayScaleAttributes(dib);
        case kDsplAliasPreserveBlack: return new ColorPreservationAttributes(dib, kDsplAliasPreserveBlack, 0);
        case kDsplAliasPreserveWhite: return new ColorPreservationAttributes(dib, kDsplAliasPreserveWhite, 1);
        case kDsplAliasBilinear: return new ColorInterpolationAttributes(dib, kDsplAliasBilinear, 0);
        case kDsplAliasColor: {
            const auto* colour = dynamic_cast<const PXDsplAliasingColorOptions*>(&options);
            return new ColorInterpolationAttributes(dib, kDsplAliasColor, colour ? colour->value2 : 0);
        }
        default: PX_RAISE(-401, "Unsupported interpolation specified.", options.method, 0);
    }
}

// ---- The exporter ----

PXDIBExporter::PXDIBExporter(uint8_t* output_bits, int64_t output_bit_count, PXDIB* dib, const PXDsplRect& image,
                             const PXDsplRect& destination, const PXDsplRect& tile, int32_t word, int64_t value1,
                             int64_t value2, uint64_t visibility)
    : output_bits_(output_bits),
      output_bit_count_(output_bit_count),
      scale_kind_(dspl_scale_kind(image.width, image.height, destination.width, destination.height)),
      visibility_(visibility) {
    // The options live only until the constructor ends, which is why Setup copies the threshold
    // and the first-row flag out of them. If a step throws, the smart pointers release what has
    // been made so far.
    std::unique_ptr<PXDsplAliasingOptions> options(
        PXDIB_aliasing::AliasingOptionsCreate(dib, word, value1, value2, scale_kind_));
    attributes_.reset(PXDIB_aliasing::AttributesCreate(dib, *options));
    attributes_->Setup(image, destination, tile, *options);
}

// Lets one exporter serve several tiles without rebuilding its attribute set. The scaling kind,
// bit depth and method stay as the constructor set them, so the new rectangles must scale the same
// way and the new buffer must have the same depth.
void PXDIBExporter::Retarget(uint8_t* output_bits, const PXDsplRect& image, const PXDsplRect& destination,
                             const PXDsplRect& tile) {
    output_bits_ = output_bits;
    attributes_->Update(image, destination, tile);
}

// Blends palette entries with the background g when the transparent colour t is pure white or pure
// black; other colours leave the entries alone. White multiplies, so a white entry becomes g and
// black stays black; black screens, so a black entry becomes g and white stays white. With g = 200
// an entry of 100 becomes 78 under white and 222 under black. The fourth byte of an entry is not
// touched.
void PXDIBExporter::BilevelPaletteBlend(int64_t count, uint8_t* entries, const PXDIB* dib, const uint8_t* t,
                                        const uint8_t* g) {
    if (count <= 0 || !entries || !dib || dib->KindGet() != PX_DIB_KIND_RUNENDS) return;
    const bool white = t[0] == 255 && t[1] == 255 && t[2] == 255;
    const bool black = t[0] == 0 && t[1] == 0 && t[2] == 0;
    if (!white && !black) return;
    for (int64_t i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) {
            uint8_t& c = entries[i * 4 + k];
            if (white)
                c = static_cast<uint8_t>(c * g[k] / 255);
            else
                c = static_cast<uint8_t>(std::min(c + (g[k] * (255 - c) + 128) / 255, 255));
        }
}

// Counts the index-0 pixels under each tile pixel straight from the run lists, then turns each
// count into a palette index through that column's box table. Rows are never unpacked, so the cost
// follows the number of runs and tile columns and not the number of source pixels.
void PXDIBExporter::BilevelReduceExport(PXBitmapWriter& writer, BWInterpolationAttributes& set) {
    PXDIB& dib = *set.dib;
    const PXDsplRect& I = set.image_rect;
    const int64_t tw = set.tile_rect.width;
    for (int64_t i = 0; i < set.tile_rect.height; ++i) {
        // The counters belong to the attribute set and are reused, so they have to be cleared for
        // each tile row.
        std::fill(set.counts.begin(), set.counts.end(), 0);
        const int64_t a = I.y + set.row_map[static_cast<size_t>(i)];
        const int64_t c = I.y + set.row_map[static_cast<size_t>(i + 1)];
        // Source rows a up to, but not including, c form the box; first-row mode stops after row
        // a.
        const int64_t last = set.first_row ? a + 1 : c;
        for (int64_t y = a; y < last && y < dib.HeightGet(); ++y) {
            // Element 0 holds the number of elements in use, itself included, and the elements
            // after it hold run ends, starting with a run of index 1. In a 10-pixel row, {3, 4, 7}
            // means columns 0 to 3 are index 1, 4 to 6 index 0, and 7 to 9 index 1. A null row
            // counts as one run of index 1.
            const auto* runs = static_cast<const int64_t*>(dib.RowPtrGet(y));
            const int64_t entries = runs ? runs[0] : 0;
            // Past the stored ends the row is closed by its width.
            auto end_of = [&](int64_t k) { return k < entries ? runs[k] : dib.WidthGet(); };
            // The run number carries over from one tile pixel to the next, giving a single pass
            // over the row. This relies on the column map never decreasing.
            int64_t k = 1;
            for (int64_t l = 0; l < tw; ++l) {
                int64_t f = I.x + set.column_map[static_cast<size_t>(l)];
                const int64_t e = I.x + set.column_map[static_cast<size_t>(l + 1)];
                while (f < e) {
                    while (k < entries && f >= end_of(k)) ++k;
                    // The piece ends at the run's end or the box's end, whichever comes first.
                    // With the row {3, 4, 7} and the boxes 0 to 4 and 5 to 9, the first box counts
                    // 1 index-0 pixel (column 4) and the second counts 2 (columns 5 and 6).
                    const int64_t stop = std::min(end_of(k), e);
                    if (stop <= f) break;  // past the row's width
                    if (k % 2 == 0) set.counts[static_cast<size_t>(l)] += stop - f;
                    f = stop;
                }
            }
        }
        writer.row_seek(i);
        // A box of the base height uses the normal tables, one that is a line taller uses the
        // others. First-row mode counts one row whatever the box height, so it stays with the
        // normal tables.
        const bool base = c - a == set.box_height || set.first_row;
        for (int64_t j = 0; j < tw; ++j) {
            const std::vector<int64_t>& table =
                *(base ? set.column_tables : set.column_tables_taller)[static_cast<size_t>(j)];
            // The count is limited to the table's last entry, so the lookup stays inside the
            // vector whatever size the box turned out to be.
            const int64_t n =
                std::min<int64_t>(set.counts[static_cast<size_t>(j)], static_cast<int64_t>(table.size()) - 1);
            const uint8_t index = static_cast<uint8_t>(table[static_cast<size_t>(n)] & 0xFF);
            writer.pixel_write(j, &index);
        }
    }
}

// Tries the specialised reduction kernels and returns true once the tile is written. False means
// that nothing was written, so the caller can go on to the general scaler with the same buffer.
bool PXDIBExporter::AreaReduceFast(const uint8_t* lut, int64_t lut_size, int32_t shift, CPH* const* profile,
                                   const PXDithering* ditherer) {
    Attributes& set = *attributes_;
    auto* dib = dynamic_cast<PXDIBStd*>(set.dib);
    // A run-list DIB fails the cast. The kernels work on raw raster memory, so a ditherer, extra
    // channels or a missing raster also rules them out.
    if (!dib || ditherer || dib->ExtraChannelsGet() || !dib->RasterPtrGet()) return false;
    const int32_t cs = dib->ColorSpaceGet().value();
    if (ORb_fast_converter_ICC_needed(cs, profile ? *profile : nullptr)) return false;
    const PXDsplRect &I = set.image_rect, &D = set.destination_rect, &T = set.tile_rect;
    // The kernels only reduce; an axis may keep its size but not grow.
    if (D.width > I.width || D.height > I.height) return false;
    const int64_t bits = dib->BitsPerPixelGetSum();
    const bool rgb = cs == PX_CS_RGB && bits == 24 && dib->ChannelCount() == 3;
    const bool grey = cs == PX_CS_GY && dib->ChannelCount() == 1 && bits >= 8 && bits <= 16;
    // The kernels write 8-bit grey or 24-bit colour rows, with no grey shift and no grey table.
    if (!(rgb && output_bit_count_ == 24) &&
        !(grey && output_bit_count_ == 8 && shift == 0 && lut_size != 256 && lut_size != 65536))
        return false;
    const int64_t out_stride = PXBitmapWriter_stride(T.width, output_bit_count_);
    if (out_stride < 0) return false;
    // Output starts at the last row in memory and the stride is passed negated, so stepping by it
    // moves back towards output_bits_. With 3 rows of 12 bytes the rows begin at offsets 24, 12
    // and 0.
    uint8_t* last_row = output_bits_ + (T.height - 1) * out_stride;
    const auto* raster = static_cast<const uint8_t*>(dib->RasterPtrGet());
    const int64_t stride = dib->StrideGet();
    if (rgb) {
        dspl_area_reduce_rgb24(lut_size == 768 ? lut : nullptr, raster + I.y * stride + I.x * 3, last_row, I.width,
                               I.height, stride, D.width, D.height, -out_stride, T.y, T.height, T.x, T.width, dib);
    } else if (bits == 8) {
        dspl_area_reduce_grey8(nullptr, raster + I.y * stride + I.x, last_row, I.width, I.height, stride, D.width,
                               D.height, -out_stride, T.y, T.height, T.x, T.width, dib);
    } else {
        // The column offset is added after the cast, so it counts 16-bit samples and not bytes;
        // the stride is halved below for the same reason.
        const auto* samples = reinterpret_cast<const uint16_t*>(raster + I.y * stride) + I.x;
        dspl_area_reduce_grey16(nullptr, samples, last_row, I.width, I.height, stride / 2, D.width, D.height,
                                -out_stride, T.y, T.height, T.x, T.width, first_depth(*dib), dib);
    }
    return true;
}

namespace {

struct ditherer_deleter {
    void operator()(PXDithering* d) const { delete d; }
};
using ditherer_ptr = std::unique_ptr<PXDithering, ditherer_deleter>;

struct dib_deleter {
    void operator()(PXDIB* d) const { delete d; }
};
using dib_ptr = std::unique_ptr<PXDIB, dib_deleter>;

// A DIB of width x rows in the row source's working format, its raster allocated; a native one
// keeps the source's signedness, palette and extra-channel descriptors, except that a 4-bit
// source's working rows hold one 8-bit grey level a pixel.
dib_ptr working_dib(int64_t width, int64_t rows, const PXScalerRowSource& source, const PXDIB& like) {
    // Copied, because the depths may be changed to 8 bits below while the row source keeps its
    // own.
    std::vector<int64_t> depths = source.DepthsRef();
    int32_t colour_space = source.ColorSpaceRef();
    const bool levels = source.IsNative() && !depths.empty() && depths[0] == 4;
    if (levels) {
        depths.assign(depths.size(), 8);
        colour_space = PX_CS_GY;
    }
    dib_ptr d(DIB_object_create(width, rows, PXColorSpace(colour_space),
                                PXChannelDepths(depths.data(), static_cast<int64_t>(depths.size()))));
    if (source.IsNative() && !levels) {
        d->IsSignedSet(like.IsSignedGet());
        if (like.PaletteGet()) d->PaletteSet(like.PaletteGet());
        if (like.ExtraChannelsGet()) d->ExtraChannelInfoSet(like.ExtraChannelsGet());
    }
    d->RasterAlloc();
    return d;
}

// Holds references to the DIB, its attribute set and the output for one Export call and owns none
// of them. Both loops here take one source pixel for each tile pixel through the index maps.
struct exporter_paths {
    PXDIB& dib;
    const Attributes& set;
    uint8_t* bits;
    int64_t bit_count;

    // The writer takes its palette from the ditherer, so the ditherer has to be created first. A
    // table that is not 768 bytes long is withheld from the writer.
    writer_ptr writer(const PXDithering* ditherer, const uint8_t* lut, int64_t lut_size) const {
        return writer_ptr(
            PXBitmapWriter_create(set.tile_rect.width, set.tile_rect.height, static_cast<int32_t>(bit_count), bits,
                                  ditherer ? ditherer->PaletteGet() : nullptr, writer_lut(lut, lut_size)));
    }

    // Nearest pixel through a colour-converting reader, dithered when the ditherer is active.
    void reader_rows(PXDIBExporterReader& reader, PXDithering& ditherer, const uint8_t* lut, int64_t lut_size) {
        const int64_t tw = set.tile_rect.width;
        const bool active = ditherer.KindGet() != 0;
        writer_ptr w = writer(&ditherer, lut, lut_size);
        bool identity = true;
        // When the map sends each column to itself, a null table is passed so that the reader
        // needs no lookup. A tile that starts at column 5 fails this even at equal size, because
        // its map begins with 5.
        for (int64_t i = 0; i < tw && identity; ++i) identity = set.column_map[static_cast<size_t>(i)] == i;
        const int64_t* table = identity ? nullptr : set.column_map.data();
        std::vector<uint8_t> row(static_cast<size_t>(3 * tw)), dithered(active ? row.size() : 0);
        const int64_t per_flush = dib.RowsPerFlushGet();
        // Measured in source rows: once the row being read passes the boundary, the DIB is flushed
        // and the boundary moves on by one interval. An interval of 0 turns flushing off.
        int64_t boundary = per_flush + set.row_map[0];
        // The ditherer is set to the tile's position in the destination, so its pattern follows
        // the destination and not the start of the tile. RowNext then runs before each row, and
        // ColumnSet returns it to the tile's left edge.
        if (active) ditherer.RowSet(set.tile_rect.y);
        for (int64_t j = 0; j < set.tile_rect.height; ++j) {
            if (active) ditherer.RowNext();
            w->row_seek(j);
            if (active) ditherer.ColumnSet(set.tile_rect.x);
            std::fill(row.begin(), row.end(), 0);
            reader.RowRead(row.data(), 0, set.image_rect.y + set.row_map[static_cast<size_t>(j)], set.image_rect.x, 0,
                           tw, table, reader.ChannelCountGet());
            if (active) {
                std::fill(dithered.begin(), dithered.end(), 0);
                ditherer.RowDither(row.data(), 3, dithered.data(), 0, tw);
                w->pixels_write(0, dithered.data(), w->bytes_per_source_pixel, tw);
            } else {
                w->pixels_write(0, row.data(), 3, tw);
            }
            if (per_flush != 0 && set.row_map[static_cast<size_t>(j)] > boundary) {
                dib.Flush();
                boundary += per_flush;
            }
            OS_message_pending();
        }
    }

    // Nearest pixel of index bytes: indexed and plain grey rasters, and bilevel rows unpacked.
    void indexed_rows(PXDithering& ditherer, const uint8_t* lut, int64_t lut_size) {
        const int64_t tw = set.tile_rect.width;
        const bool active = ditherer.KindGet() != 0;
        writer_ptr w = writer(&ditherer, lut, lut_size);
        const bool runs = dib.KindGet() == PX_DIB_KIND_RUNENDS;
        const int32_t cs = dib.ColorSpaceGet().value();
        // An 8-bit grey source with a 256-byte table, going to an indexed bitmap, has its samples
        // mapped here, since writer_lut does not pass tables of that size to the writer.
        const bool direct = cs == PX_CS_GY && dib.BitsPerPixelGetSum() == 8 && lut && lut_size == 256 &&
                            (bit_count == 1 || bit_count == 4 || bit_count == 8);
        // The byte distance between neighbouring pixels: the storage bytes of a sample, at least
        // one, times the channel count. Unpacked run lists use one byte per pixel. Only the first
        // byte of each pixel is read below.
        const int64_t B = runs ? 1 : std::max<int64_t>(dib.StorageBitsGet() / 8, 1) * dib.ChannelCount();
        std::vector<uint8_t> out(static_cast<size_t>(tw) * 3), unpacked(runs ? static_cast<size_t>(dib.WidthGet()) : 0);
        const int64_t per_flush = dib.RowsPerFlushGet();
        // The flush interval converted to tile rows. For 400 source rows shown as 100 with an
        // interval of 64, x is 16: the first flush comes at row 17, the counter then becomes 33,
        // and the next flush is at row 34.
        const double x = static_cast<double>(set.destination_rect.height) / static_cast<double>(dib.HeightGet()) *
                         static_cast<double>(per_flush);
        int64_t counter = static_cast<int64_t>(x + 0.5);
        if (active) ditherer.RowSet(set.tile_rect.y);
        for (int64_t i = 0; i < set.tile_rect.height; ++i) {
            const int64_t r = set.image_rect.y + set.row_map[static_cast<size_t>(i)];
            w->row_seek(i);
            const uint8_t* p;
            if (runs) {
                // Run lists are expanded to one byte per pixel, never read as bytes.
                const auto* ends = static_cast<const int64_t*>(dib.RowPtrGet(r));
                const int64_t n = ends ? ends[0] : 0, width = dib.WidthGet();
                int64_t at = 0;
                for (int64_t k = 1; at < width; ++k) {
                    // Each run end is clamped between the current position and the row's width, so
                    // the fill cannot run backwards or past the buffer. The last run extends to
                    // the width.
                    const int64_t stop = std::clamp<int64_t>(k < n ? ends[k] : width, at, width);
                    // Odd runs become 1 and even runs 0, the same numbering that the box counts
                    // use, so both paths agree on which palette entry a run means.
                    std::fill(unpacked.begin() + at, unpacked.begin() + stop, static_cast<uint8_t>(k & 1));
                    at = stop;
                    if (k >= n) break;
                }
                p = unpacked.data() + set.image_rect.x;
            } else {
                p = static_cast<const uint8_t*>(dib.RowPtrGet(r)) + B * set.image_rect.x;
            }
            if (active) {
                ditherer.RowNext();
                ditherer.ColumnSet(set.tile_rect.x);
            }
            for (int64_t j = 0; j < tw; ++j) {
                const uint8_t sample = p[B * set.column_map[static_cast<size_t>(j)]];
                const uint8_t value = direct ? lut[sample] : sample;
                if (active) {
                    ditherer.ColumnNext();
                    ditherer.PixelDither(&value, out.data() + j, 0);
                } else {
                    out[static_cast<size_t>(j)] = value;
                }
            }
            w->pixels_write(0, out.data(), 1, tw);
            if (per_flush > 0 && counter < i) {
                dib.Flush();
                counter = static_cast<int64_t>(static_cast<double>(i) + x + 0.5);
            }
            OS_message_pending();
        }
    }
};

// The palette of an indexed or grey source: its own, or a grey ramp for its depth (made here).
const PXPalette* source_palette(const PXDIB& dib, std::unique_ptr<PXPalette>& made) {
    if (dib.KindGet() == PX_DIB_KIND_RUNENDS && !dib.PaletteGet()) return dspl_bilevel_palette_get();
    if (dib.PaletteGet()) return dib.PaletteGet();
    made.reset(PXPalette_new_for_depth(first_depth(dib)));
    return made.get();
}

// Scaled values are colours or grey levels: unless the dithering word asks for a fixed palette,
// written into an indexed bitmap they name no entry of an indexed or shallow grey source's
// palette, so such draws keep the nearest pixel. requested: the RGB ditherer of the word.
bool indices_lost(const PXDIB& dib, int64_t bits, const PXDithering& requested) {
    if (bits != 1 && bits != 4 && bits != 8) return false;
    if (requested.KindGet() != 0 || dib.KindGet() == PX_DIB_KIND_RUNENDS) return false;
    const PXPalette* own = dib.PaletteGet();
    const bool grey_ramp = !own || own->IsGrayAscending() || own->IsGrayDescending();
    // An 8-bit indexed source whose palette is a grey ramp passes, because there a scaled value
    // still names a sensible entry. With a coloured palette the average of entries 10 and 20 would
    // be entry 15, which may be an unrelated colour.
    if (is_indexed(dib)) return first_depth(dib) < 8 || !grey_ramp;
    return is_plain_grey(dib) && first_depth(dib) < 8;
}

// The ditherer of a colour source: a deep grey source dithers its levels through a 256-entry grey
// ramp (made into ramp), every other source its display colours.
ditherer_ptr colour_ditherer(const PXDIB& dib, uint32_t dithering, int64_t bits, std::unique_ptr<PXPalette>& ramp) {
    if (!is_deep_grey(dib)) return ditherer_ptr(ORb_dither_RGB_create(dithering));
    // The ramp belongs to the caller, so the entries handed to the ditherer still exist after this
    // function returns.
    ramp.reset(PXPalette_new_for_depth(8));
    return ditherer_ptr(
        ORb_dither_IDX_create(dithering, bits, first_depth(dib), entries_of(ramp.get()), ramp->Count()));
}

// The ditherer of an area reduction, by the source's colour space and palette (its own, or a grey
// ramp for its depth made into made).
ditherer_ptr area_ditherer(const PXDIB& dib, uint32_t dithering, int64_t bits, std::unique_ptr<PXPalette>& made,
                           const PXPalette*& palette) {
    const int32_t v = dib.ColorSpaceGet().value();
    palette = dib.PaletteGet();
    if (!palette && first_depth(dib) <= 8) {
        made.reset(PXPalette_new_for_depth(first_depth(dib)));
        palette = made.get();
    }
    const bool grey_ramp = palette && (palette->IsGrayAscending() || palette->IsGrayDescending());
    // The working rows of a 4-bit grey source hold 8-bit grey levels, which index a 256-entry ramp.
    if (grey_ramp && first_depth(dib) < 8) {
        // Resetting made may free the ramp that palette points to, so palette has to be assigned
        // again at once.
        made.reset(PXPalette_new_for_depth(8));
        palette = made.get();
    }
    // Captures by reference and so sees later changes to palette. It dereferences the pointer, and
    // the branches that call it have a palette by then: a grey ramp, a ramp made for the depth, or
    // the one made just before the deep grey call.
    auto indexed = [&](int64_t depth) {
        return ditherer_ptr(ORb_dither_IDX_create(dithering, bits, depth, entries_of(palette), palette->Count()));
    };
    if ((v & 0xFF) == PX_CS_INDEXED)
        return first_depth(dib) > 8 || !grey_ramp ? ditherer_ptr(ORb_dither_RGB_create(dithering)) : indexed(8);
    if ((v & 0xFF) == PX_CS_GY) {
        const bool flagged = (v & (PX_CS_FLAG_ALPHA | PX_CS_FLAG_PALPHA | PX_CS_FLAG_EXTRA)) != 0;
        if (first_depth(dib) > 8 || flagged) {
            if (!is_deep_grey(dib)) return ditherer_ptr(ORb_dither_RGB_create(dithering));
            if (!palette || palette->Count() == 0) {
                made.reset(PXPalette_new_for_depth(8));
                palette = made.get();
            }
            return indexed(first_depth(dib));
        }
        return indexed(8);
    }
    return ditherer_ptr(ORb_dither_RGB_create(dithering));
}

// The scaled paths' row loops. Each takes the ditherer (active or not), makes the writer from its
// palette and the tables, and writes tile rows from the top.
struct scaled_paths {
    exporter_paths& base;
    const uint8_t* background;
    PXScalerTables tables;
    const PXDisplayChannels* channels;

    // Three bytes a pixel (blue, green, red) from scaled rows of B bytes a pixel.
    static const uint8_t* widened(const uint8_t* row, int64_t B, int64_t count, std::vector<uint8_t>& out) {
        // Three-byte rows are returned as they are, without a copy; otherwise the first byte of
        // each pixel is repeated into out. The result points into row or out, so it is valid only
        // until that buffer changes.
        if (B == 3) return row;
        for (int64_t j = 0; j < count; ++j) out[3 * j] = out[3 * j + 1] = out[3 * j + 2] = row[j * B];
        return out.data();
    }

    // Expects three bytes a pixel and a dithered buffer of at least 3 * tw bytes. The caller has
    // to have advanced the ditherer's row and set its column already; only the dithering and the
    // write happen here.
    void write_row(PXBitmapWriter& w, PXDithering& ditherer, const uint8_t* row, std::vector<uint8_t>& dithered,
                   int64_t tw) {
        if (ditherer.KindGet() != 0) {
            std::fill(dithered.begin(), dithered.end(), 0);
            ditherer.RowDither(row, 3, dithered.data(), 0, tw);
            w.pixels_write(0, dithered.data(), w.bytes_per_source_pixel, tw);
        } else {
            w.pixels_write(0, row, 3, tw);
        }
    }

    // Bilinear enlargement of a colour source: scaled display rows, dithered or written.
    void bilinear_colour(PXDithering& ditherer) {
        const Attributes& set = base.set;
        const int64_t tw = set.tile_rect.width;
        PXBilinearScaler scaler(base.dib, background, tables, 0, channels, set.image_rect, set.destination_rect,
                                set.tile_rect);
        const int64_t B = scaler.BytesPerPixelGet();
        writer_ptr w = base.writer(&ditherer, tables.lut, tables.lut_size);
        // Sized by the larger of what the scaler asks for and what the tile needs, since the
        // scaler writes the row and widened then reads tw pixels from it.
        std::vector<uint8_t> row(static_cast<size_t>(std::max(scaler.RowBytesGet(), tw * B))),
            wide(static_cast<size_t>(3 * tw)), dithered(wide.size());
        if (ditherer.KindGet() != 0) ditherer.RowSet(set.tile_rect.y);
        for (int64_t i = 0; i < set.tile_rect.height; ++i) {
            if (ditherer.KindGet() != 0) ditherer.RowNext();
            w->row_seek(i);
            scaler.RowGet(row.data(), 0, i);
            if (ditherer.KindGet() != 0) ditherer.ColumnSet(set.tile_rect.x);
            write_row(*w, ditherer, widened(row.data(), B, tw, wide), dithered, tw);
        }
    }

    // Bilinear enlargement of grey, grey-palette and bilevel sources (and of an area pass's
    // intermediate): each scaled value is dithered or written as it is.
    void bilinear_indexed(PXBitmapWriter& w, PXDIB& source, const PXDsplRect& S, const PXDsplRect& D,
                          const PXDsplRect& T, const PXScalerTables& t, const PXDisplayChannels* shown,
                          PXDithering& ditherer, int32_t fetch_mode) {
        PXBilinearScaler scaler(source, background, t, fetch_mode, shown, S, D, T);
        const int64_t B = scaler.BytesPerPixelGet(), tw = T.width;
        std::vector<uint8_t> row(static_cast<size_t>(std::max(scaler.RowBytesGet(), tw * B)));
        // A true-colour writer without a palette takes three bytes a pixel.
        const bool widen = B == 1 && base.bit_count != 1 && base.bit_count != 4 && base.bit_count != 8 && !w.palette;
        const bool active = ditherer.KindGet() != 0;
        if (active) ditherer.RowSet(T.y);
        for (int64_t i = 0; i < T.height; ++i) {
            if (active) ditherer.RowNext();
            w.row_seek(i);
            scaler.RowGet(row.data(), 0, i);
            if (active) ditherer.ColumnSet(T.x);
            for (int64_t j = 0; j < tw; ++j) {
                const uint8_t* value = row.data() + j * B;
                uint8_t pixel[3] = {0, 0, 0};
                if (active) {
                    // The ditherer works pixel by pixel here, so it has to be moved on by one
                    // column before each value.
                    ditherer.ColumnNext();
                    ditherer.PixelDither(value, pixel, 0);
                    w.pixel_write(j, pixel);
                } else if (widen) {
                    pixel[0] = pixel[1] = pixel[2] = value[0];
                    w.pixel_write(j, pixel);
                } else {
                    w.pixel_write(j, value);
                }
            }
        }
    }

    // Area reduction: two passes when one axis is enlarged, else the general scaler (the fast
    // kernels are tried by the caller).
    void area_reduce(PXDithering& ditherer) {
        // A pass over both axes is used when neither is enlarged, apart from a draw that keeps one
        // axis at its size and reduces the other, which also takes the two-pass route below.
        const Attributes& set = base.set;
        PXDIB& dib = base.dib;
        const PXDsplRect &I = set.image_rect, &D = set.destination_rect, &T = set.tile_rect;
        const int64_t w = I.width, h = I.height, W = D.width, H = D.height, tw = T.width;
        writer_ptr writer = base.writer(&ditherer, tables.lut, tables.lut_size);
        const int64_t per_flush = dib.RowsPerFlushGet();
        const double x = static_cast<double>(H) / static_cast<double>(dib.HeightGet()) * static_cast<double>(per_flush);
        int64_t counter = static_cast<int64_t>(x + 0.5);
        // A counter of 0, from an interval of 0 or one under half a tile row, turns the flushes
        // off.
        auto flush_step = [&](int64_t i) {
            if (counter > 0 && counter < i) {
                dib.Flush();
                counter = static_cast<int64_t>(static_cast<double>(i) + x + 0.5);
            }
            OS_message_pending();
        };
        // The reduced axis goes first, which keeps the intermediate small. Turning 100x400 into
        // 200x100 first makes rows 100 wide, as many as the tile is high, and then widens them.
        if ((w < W && h >= H) || (W < w && H >= h)) {
            const bool across = w < W;  // enlarged across: rows reduced first
            // The intermediate covers the tile on the reduced axis and the full image on the
            // other, because the second pass still has to interpolate along that one.
            const PXDsplRect destination = across ? PXDsplRect{0, D.y, w, H} : PXDsplRect{D.x, 0, W, h};
            const PXDsplRect part = across ? PXDsplRect{0, T.y, w, T.height} : PXDsplRect{T.x, 0, tw, h};
            PXAreaScaler scaler(dib, I, destination, part, background, tables, channels);
            PXScalerRowSource& source = scaler.SourceRef();
            const bool native = source.IsNative();
            dib_ptr middle = working_dib(part.width, part.height, source, dib);
            for (int64_t i = 0; i < part.height; ++i) {
                scaler.RowGet(static_cast<uint8_t*>(middle->RowPtrGetForWrite(i)), 0, i);
                flush_step(i);
            }
            const PXScalerTables none{nullptr, 0, 0, nullptr};
            PXDisplayChannels all(*middle, ~0u);
            const PXDsplRect S{0, 0, part.width, part.height};
            // The reduced axis is already cut to the tile, so in the second pass its offset is 0
            // and its size is the tile's. The enlarged axis keeps its true destination size and
            // offset, which set the interpolation positions.
            const PXDsplRect D2 = across ? PXDsplRect{D.x, 0, W, T.height} : PXDsplRect{0, D.y, tw, H};
            const PXDsplRect T2 = across ? PXDsplRect{T.x, 0, tw, T.height} : PXDsplRect{0, T.y, tw, T.height};
            // Native rows are still in the source's format and carry the tables and channel choice
            // into the second pass. Other rows get empty tables and a mask with all channels on.
            bilinear_indexed(*writer, *middle, S, D2, T2, native ? tables : none, native ? channels : &all, ditherer,
                             0);
            return;
        }
        PXAreaScaler scaler(dib, I, D, T, background, tables, channels);
        PXScalerRowSource& source = scaler.SourceRef();
        const bool native = source.IsNative();
        // One row is enough: the scaler fills it, the reader converts it, and the next tile row
        // overwrites it.
        dib_ptr middle = working_dib(tw, 1, source, dib);
        // The reader takes the address of a profile handle, so having no profile is expressed as
        // the address of a null handle and not as a null address.
        CPH* const absent = nullptr;
        PXDisplayChannels all(*middle, ~0u);
        std::unique_ptr<PXDIBExporterReader> reader(
            PXDIB_ExporterReaderCreate(*middle, background, native ? tables.profile : &absent, native ? channels : &all,
                                       native ? tables.lut : nullptr, native ? tables.lut_size : 0, 0));
        std::vector<uint8_t> row(static_cast<size_t>(3 * tw)), dithered(row.size());
        const bool active = ditherer.KindGet() != 0;
        if (active) ditherer.RowSet(T.y);
        auto* out = static_cast<uint8_t*>(middle->RowPtrGetForWrite(0));
        for (int64_t i = 0; i < T.height; ++i) {
            if (active) ditherer.RowNext();
            writer->row_seek(i);
            if (active) ditherer.ColumnSet(T.x);
            // The scaler has to fill the working row before the reader converts it, because both
            // use the same memory.
            scaler.RowGet(out, 0, i);
            std::fill(row.begin(), row.end(), 0);
            reader->RowRead(row.data(), 0, 0, 0, 0, tw, nullptr, 3);
            write_row(*writer, ditherer, row.data(), dithered, tw);
            flush_step(i);
        }
    }
};

}  // namespace

// Each path that applies writes the whole tile and returns; a path that declines falls through,
// and the nearest pixel at the end handles whatever is left.
void PXDIBExporter::Export(const uint8_t* background, const uint8_t* lut, int64_t lut_size, int32_t shift,
                           CPH* const* profile, uint32_t dithering, const PXDisplayChannels* channels) {
    Attributes& set = *attributes_;
    PXDIB& dib = *set.dib;
    exporter_paths paths{dib, set, output_bits_, output_bit_count_};
    const int32_t M = set.method, K = scale_kind_;
    const bool bilevel = dib.KindGet() == PX_DIB_KIND_RUNENDS;
    const PXDsplRect &I = set.image_rect, &D = set.destination_rect;

    if (M != 0 && (K == 1 || K == 3)) {
        if (bilevel) {
            auto* bw = dynamic_cast<BWInterpolationAttributes*>(&set);
            // A 1-bit bitmap cannot hold the 16 grey levels, and an enlarged axis has boxes of
            // size 0, so these cases leave the box reduction and reach the nearest-pixel code at
            // the end.
            const bool nearest =
                (output_bit_count_ == 1 && M == kDsplAliasGrayScale) || I.width < D.width || I.height < D.height;
            if (bw && !nearest) {
                const PXPalette* palette = bw->OutputPaletteGet();
                writer_ptr w(PXBitmapWriter_create(set.tile_rect.width, set.tile_rect.height,
                                                   static_cast<int32_t>(output_bit_count_), output_bits_,
                                                   entries_of(palette), writer_lut(lut, lut_size)));
                BilevelReduceExport(*w, *bw);
                return;
            }
        } else if (M == kDsplAliasColor) {
            // The fast kernels need no ditherer: an RGB source whose ditherer is inactive, or a
            // plain grey source written as 8-bit grey.
            ditherer_ptr probe(ORb_dither_RGB_create(dithering));
            // A refusal by the fast kernels has written nothing, so the general reduction below
            // can start afresh with the same arguments.
            if (probe->KindGet() == 0 && AreaReduceFast(lut, lut_size, shift, profile, nullptr)) {
                dib.Flush();
                OS_message_pending();
                return;
            }
            std::unique_ptr<PXPalette> made;
            const PXPalette* palette = nullptr;
            ditherer_ptr ditherer = area_ditherer(dib, dithering, output_bit_count_, made, palette);
            // When scaled values would name the wrong palette entries, no branch here writes, and
            // the nearest-pixel code at the end takes over.
            if (!indices_lost(dib, output_bit_count_, *probe)) {
                scaled_paths{paths, background, {lut, lut_size, shift, profile}, channels}.area_reduce(*ditherer);
                dib.Flush();
                OS_message_pending();
                return;
            }
        }
    }
    if (M != 0 && K == 2 && (M & 0xF000) != 0 &&
        !indices_lost(dib, output_bit_count_, *ditherer_ptr(ORb_dither_RGB_create(dithering)))) {
        scaled_paths scaled{paths, background, {lut, lut_size, shift, profile}, channels};
        const PXPalette* own = dib.PaletteGet();
        const bool grey_ramp = own && (own->IsGrayAscending() || own->IsGrayDescending());
        // Sources whose samples cannot be averaged as grey levels: indexed ones deeper than 8 bits
        // or with a palette that is no grey ramp, and DIBs that are neither indexed, plain grey
        // nor bilevel. The rest are interpolated as single values.
        const bool colour = (is_indexed(dib) && !bilevel && (first_depth(dib) > 8 || (own && !grey_ramp))) ||
                            (!is_indexed(dib) && !is_plain_grey(dib) && !bilevel);
        if (colour) {
            std::unique_ptr<PXPalette> ramp;
            ditherer_ptr ditherer = colour_ditherer(dib, dithering, output_bit_count_, ramp);
            scaled.bilinear_colour(*ditherer);
        } else {
            // The source's palette widened to 256 entries, or a 256-entry grey ramp (also for
            // shallow sources, whose scaled values are grey levels).
            std::unique_ptr<PXPalette> made;
            const PXPalette* palette = bilevel && !own ? dspl_bilevel_palette_get() : own;
            // Clearing the pointer forces the 256-entry ramp below, even when a shallow source has
            // a palette of its own.
            if (!bilevel && first_depth(dib) < 8) palette = nullptr;
            if (!palette)
                made.reset(PXPalette_new_for_depth(8));
            else if (palette->Count() < 256)
                made.reset(PXPalette_reduce(palette, 8));
            // A palette made here replaces the borrowed one, and made frees it after the ditherer
            // and writer are gone, since locals are destroyed in reverse order.
            if (made) palette = made.get();
            ditherer_ptr ditherer(
                ORb_dither_IDX_create(dithering, output_bit_count_, 8, entries_of(palette), palette->Count()));
            writer_ptr w = paths.writer(ditherer.get(), lut, lut_size);
            scaled.bilinear_indexed(*w, dib, I, D, set.tile_rect, {lut, lut_size, 0, profile}, channels, *ditherer, 1);
        }
        dib.Flush();
        OS_message_pending();
        return;
    }

    // The nearest-pixel fallback: sources whose samples are not palette indices go through a
    // converting reader, the others are copied as index bytes.
    if (!is_indexed(dib) && !is_plain_grey(dib) && !bilevel) {
        std::unique_ptr<PXDIBExporterReader> reader(
            PXDIB_ExporterReaderCreate(dib, background, profile, channels, lut, lut_size, shift));
        std::unique_ptr<PXPalette> ramp;
        ditherer_ptr ditherer = colour_ditherer(dib, dithering, output_bit_count_, ramp);
        paths.reader_rows(*reader, *ditherer, lut, lut_size);
    } else {
        std::unique_ptr<PXPalette> made;
        const PXPalette* palette = source_palette(dib, made);
        const int64_t depth = bilevel ? 1 : first_depth(dib);
        ditherer_ptr ditherer(ORb_dither_IDX_create(dithering, output_bit_count_, depth, entries_of(palette),
                                                    palette ? palette->Count() : 0));
        paths.indexed_rows(*ditherer, lut, lut_size);
    }
    dib.Flush();
    OS_message_pending();
}

// ---- Default bilevel palette ----

int64_t dspl_bilevel_palette_create() {
    if (!g_bilevel_palette) g_bilevel_palette = PXPalette_new_for_depth(1);
    return 0;
}
// Pointers returned by dspl_bilevel_palette_get become invalid here, including those kept by
// attribute sets, so exporters must be finished first. A later get makes a new palette, and
// calling this twice does no harm because the pointer is cleared.
void dspl_bilevel_palette_free() {
    delete g_bilevel_palette;
    g_bilevel_palette = nullptr;
}
const PXPalette* dspl_bilevel_palette_get() {
    // A page display before the manager's start-up still gets black and white.
    if (!g_bilevel_palette) dspl_bilevel_palette_create();
    return g_bilevel_palette;
}

// ---- Page display entry ----

namespace {

// Records the error under the caller's line number, which is why each check passes its own, and
// returns the same code so that a check can record and leave in one statement.
int64_t refuse(int32_t line) {
    KR_err_record_set(__FILE__, line, static_cast<int32_t>(kRefused), 0, 0, 0, kRefusedText);
    return kRefused;
}

bool rect_fits(const PXDsplRect& r) {
    return r.width > 0 && r.height > 0 && r.width <= kSideMax && r.height <= kSideMax && r.x >= 0 && r.y >= 0 &&
           r.x <= kSideMax && r.y <= kSideMax;
}

}  // namespace

// Returns 0 on success. Failed checks return -4910 before the buffer is touched, while errors
// raised during the drawing come back as the exception's code or -1000; by then part of the tile
// may have been written.
int64_t PXPage_display_to_DIB(PXPage* page, const PXDsplGroup* group, const PXDsplRect* tile_in,
                              const PXDsplRect* destination_in, const PXDsplStageState* state, PXDsplScaleRecord*,
                              PXDsplBuffer* buffer, PX_status_callback, void*, const PXDsplGroup*) {
    PXDIB* dib = page ? page->DIBGet() : nullptr;
    if (!dib || !group || !tile_in || !destination_in || !state || !buffer || !buffer->pixels) return refuse(__LINE__);
    if (dib->IsSignedGet() && (dib->ColorSpaceGet().value() & 0xFF) == PX_CS_GY && first_depth(*dib) < 8)
        return refuse(__LINE__);
    const PXDsplRect image = group->image_rect, tile = *tile_in;
    PXDsplRect destination = *destination_in;
    // Every size is checked before anything is allocated: a zero or negative size, a tile outside
    // the destination, an image rectangle outside the DIB, or a bitmap the buffer cannot hold.
    if (!rect_fits(image) || !rect_fits(tile) || destination.width <= 0 || destination.height <= 0 ||
        destination.width > kSideMax || destination.height > kSideMax)
        return refuse(__LINE__);
    if (image.x + image.width > dib->WidthGet() || image.y + image.height > dib->HeightGet()) return refuse(__LINE__);
    if (tile.x + tile.width > destination.width || tile.y + tile.height > destination.height) return refuse(__LINE__);
    // The tile has to match the buffer's width and row count exactly, because the writers derive
    // the row stride from the tile and start at the buffer's first byte.
    if (tile.width != buffer->width || tile.height != buffer->rows) return refuse(__LINE__);
    const int64_t stride = PXBitmapWriter_stride(tile.width, buffer->bits_per_pixel);
    // Dividing the 2 GiB limit by the height tests the total without multiplying first: at 1000
    // rows the stride may be at most 2147483 bytes. A pixel_size of 0 or less means that no
    // capacity was given, and just this limit applies.
    if (stride < 0 || stride > (int64_t{1} << 31) / tile.height ||
        (buffer->pixel_size > 0 && stride * tile.height > buffer->pixel_size))
        return refuse(__LINE__);
    // A standard DIB needs its raster in memory. The kind is tested first because the static_cast
    // does no check of its own.
    if (dib->KindGet() == PX_DIB_KIND_STD && !static_cast<PXDIBStd*>(dib)->RasterPtrGet()) return refuse(__LINE__);

    try {
        PXDIBExporter exporter(buffer->pixels, buffer->bits_per_pixel, dib, image, destination, tile, group->antialias,
                               group->antialias_value1, group->antialias_value2, group->channel_visibility);
        // The display tables: the three colour tables, or for exact grey the stage's or the
        // page's grey table and the page's shift for deep samples.
        const uint8_t* lut = state->lut_red;
        int64_t lut_size = 768;
        int32_t shift = 0;
        const int64_t bpp = dib->BitsPerPixelGetSum();
        if (dib->ColorSpaceGet().value() == PX_CS_GY && bpp >= 2 && bpp <= 16) {
            // 8 bits or fewer: a 256-byte table (page option 22); deeper: 65,536 bytes (option 8).
            lut_size = bpp <= 8 ? 256 : 65536;
            // The stage's table is used only when its size matches the depth exactly; otherwise
            // the page is asked for one.
            if (state->grey_lut && state->grey_lut_size == static_cast<uint64_t>(lut_size)) {
                lut = state->grey_lut;
            } else {
                void* page_lut = nullptr;
                iPX_display_option_get(page, bpp <= 8 ? 22 : 8, &page_lut);
                lut = static_cast<const uint8_t*>(page_lut);
            }
            // The size is what later code tests to learn which table it has, so a missing table
            // has to report 0.
            if (!lut) lut_size = 0;
            iPX_display_option_get(page, 1, &shift);
        }
        PXDisplayChannels channels(*dib, static_cast<uint32_t>(group->channel_visibility));
        auto* record = page->ColorProfileRef();
        // The address of the handle is passed, not the handle, so the exporter reads it through
        // the page's profile record, which has to stay in place during Export.
        CPH* const* profile = reinterpret_cast<CPH* const*>(&record->handle);
        exporter.Export(state->background, lut, lut_size, shift, profile, group->dithering, &channels);
        // Changes the buffer's palette and not its pixels, so the indices Export has written stay
        // valid and simply show the blended colours.
        if (group->transparency & 1)
            PXDIBExporter::BilevelPaletteBlend(buffer->palette_entries, ORb_dspl_buffer_palette_get(buffer), dib,
                                               group->transparent_color, group->background_color);
    } catch (const PXException& e) {
        e.record();
        return e.code_get();
    } catch (const std::bad_alloc&) {
        // The working arrays of the maps and tables: exhaustion is the allocator's -1000.
        KR_err_record_set(__FILE__, __LINE__, -1000, 0, 0, 0, nullptr);
        return -1000;
    }
    return 0;
}
