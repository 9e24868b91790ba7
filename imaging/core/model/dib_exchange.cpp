#include "dib_exchange.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "model_guard.h"
#include "platform_dib.h"
#include "px_dib.h"
#include "px_dib_runends.h"
#include "px_page.h"
#include "px_palette.h"
#include "raster_limits.h"
#include "raster_pack.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"

namespace {

struct export_plan {
    int64_t first_column = 0;
    int64_t first_row = 0;
    int64_t width = 0;
    int64_t height = 0;
    PXBitmapInfoHeader header{};
    int64_t palette_bytes = 0;
    int64_t row_size = 0;
    int64_t size = 0;
};

// What the block of this page looks like; -401 for a segment outside the image or a structure the
// bitmap layout cannot hold.
export_plan plan_export(const PXDIB* dib, const PXDIBExportOptions* options) {
    const PXDIBExportOptions o = options ? *options : PXDIBExportOptions{0, 0, 0, 0, 0, 0};
    export_plan p;
    p.first_column = o.first_column;
    p.first_row = o.first_row;
    p.width = o.width == 0 ? dib->WidthGet() : o.width;
    p.height = o.height == 0 ? dib->HeightGet() : o.height;
    // The segment must lie inside the image: the rows are read straight from the raster.
    if (p.first_column < 0 || p.first_row < 0 || p.width <= 0 || p.height <= 0 ||
        p.first_column > dib->WidthGet() - p.width || p.first_row > dib->HeightGet() - p.height) {
        PX_RAISE(-401, nullptr, p.width, p.height);
    }
    const platform_layout layout = platform_layout_get(dib->ColorSpaceGet().id(), dib->DepthsGet(), o.extended_formats);
    platform_dib_header_init(&p.header, p.width, p.height, layout.colorspace, layout.total_bits, dib->ResolutionXGet(),
                             dib->ResolutionYGet(), o.extended_formats);
    p.palette_bytes = p.header.bit_count <= 8 ? int64_t{4} << p.header.bit_count : 0;
    p.row_size = bitmap_row_size(p.header.bit_count, p.width);
    const int64_t rows = p.row_size < 0 ? -1 : px_checked_mul(p.row_size, p.height);
    p.size = rows < 0 ? -1 : px_checked_add(PX_BITMAP_INFO_HEADER_SIZE + p.palette_bytes, rows);
    if (p.size < 0) PX_RAISE(-401, nullptr, p.width, p.height);
    return p;
}

PXDIB* export_dib(HIORRA image) {
    PXPage* page = page_checked(image, __FILE__, __LINE__);
    if (!page) return nullptr;
    PXDIB* dib = page->DIBGet();
    if (!dib) KR_ERR(-1005, 0, 0);
    return dib;
}

}  // namespace

int32_t iPX_image_DIB_export_size_calc(HIORRA image, int64_t* size, const PXDIBExportOptions* options) {
    PXDIB* dib = export_dib(image);
    if (!dib) return KR_error_check();
    if (!size) return static_cast<int32_t>(KR_ERR(-3380, 0, 0));
    model_guard([&] { *size = plan_export(dib, options).size; });
    return KR_error_check();
}

int32_t iPX_image_DIB_export(HIORRA image, void* buffer, int64_t buffer_size, const PXDIBExportOptions* options) {
    PXDIB* dib = export_dib(image);
    if (!dib) return KR_error_check();
    if (!buffer) return static_cast<int32_t>(KR_ERR(-3380, 0, 0));
    model_guard([&] {
        if (dib->IsEmpty()) PX_RAISE(-401, nullptr, 0, 0);
        const export_plan p = plan_export(dib, options);
        if (buffer_size < p.size) PX_RAISE(-404, nullptr, buffer_size, p.size);
        const int32_t extended = options ? options->extended_formats : 0;
        const int32_t conversion = options ? options->conversion_option : 0;
        PXPlatformRasterExporter exporter(dib, p.first_column, p.width, extended, conversion, PX_PIXEL_PACKED);
        auto* out = static_cast<uint8_t*>(buffer);
        bitmap_info_header_write(p.header, out);
        uint8_t* palette_area = out + PX_BITMAP_INFO_HEADER_SIZE;
        if (p.palette_bytes > 0) {
            // An indexed image brings its own table; a grey one gets the ramp of its depth.
            std::unique_ptr<PXPalette> palette(exporter.PaletteGet(dib));
            if (!palette) palette.reset(PXPalette_new_for_depth(p.header.bit_count));
            const int64_t n = palette ? std::min(p.palette_bytes, palette->Count() * 4) : 0;
            if (n > 0) std::memcpy(palette_area, palette->Data(), static_cast<std::size_t>(n));
            std::memset(palette_area + n, 0xFF, static_cast<std::size_t>(p.palette_bytes - n));
        }
        uint8_t* rows = palette_area + p.palette_bytes;
        for (int64_t n = p.height - 1, slot = 0; n >= 0; --n, ++slot) {
            uint8_t* target = rows + slot * p.row_size;
            std::memset(target, 0, static_cast<std::size_t>(p.row_size));
            exporter.RowExport(dib->RowPtrGet(p.first_row + n), target, p.row_size);
            dib->RowFlush(p.first_row + n);
        }
        dib->Flush();
    });
    return KR_error_check();
}

namespace {

struct import_plan {
    PXBitmapInfoHeader header{};
    int64_t width = 0;
    int64_t height = 0;
    bool top_down = false;
    int64_t palette_offset = 0;
    int64_t palette_entries = 0;
    int64_t pixel_offset = 0;
    int64_t row_size = 0;
};

// Every field that decides where the import reads is checked against the block's length.
import_plan plan_import(const uint8_t* block, int64_t block_size) {
    if (block_size < PX_BITMAP_INFO_HEADER_SIZE) PX_RAISE(-401, "The bitmap block is too short.", block_size, 0);
    import_plan p;
    p.header = bitmap_info_header_read(block);
    const PXBitmapInfoHeader& h = p.header;
    if (h.size < PX_BITMAP_INFO_HEADER_SIZE || h.size > static_cast<uint64_t>(block_size)) {
        PX_RAISE(-401, "The bitmap header size is invalid.", h.size, block_size);
    }
    if (h.planes != 1) PX_RAISE(-401, "The bitmap plane count is invalid.", h.planes, 0);
    const int64_t bits = h.bit_count;
    const bool indexed_ok = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    if (bits < 1 || (bits < 8 && !indexed_ok) || (bits > 16 && bits != 24 && bits != 32)) {
        PX_RAISE(-401, "The bitmap bit count is invalid.", bits, 0);
    }
    // Run-length, JPEG and PNG blocks hold no plain rows.
    if (h.compression == 1 || h.compression == 2 || h.compression == 4 || h.compression == 5) {
        PX_RAISE(-401, "Compressed bitmap blocks are not supported.", h.compression, 0);
    }
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) {
        PX_RAISE(-401, "The bitmap dimensions are invalid.", h.width, h.height);
    }
    p.width = h.width;
    p.top_down = h.height < 0;
    p.height = p.top_down ? -static_cast<int64_t>(h.height) : h.height;
    p.palette_offset = h.size;
    p.palette_entries = bits <= 8 ? int64_t{1} << bits : 0;
    int64_t offset = p.palette_offset + 4 * p.palette_entries;
    // With the 40-byte header, bit fields keep their three masks where the colour table would be.
    if (bits == 32 && h.compression == PX_BI_BITFIELDS && h.size == PX_BITMAP_INFO_HEADER_SIZE) offset += 12;
    p.pixel_offset = offset;
    p.row_size = bitmap_row_size(bits, p.width);
    const int64_t rows = p.row_size < 0 ? -1 : px_checked_mul(p.row_size, p.height);
    const int64_t end = rows < 0 ? -1 : px_checked_add(p.pixel_offset, rows);
    if (end < 0 || end > block_size)
        PX_RAISE(-401, "The bitmap block is shorter than its header says.", end, block_size);
    return p;
}

void import_rows(const import_plan& p, const uint8_t* block, PXDIB* dib) {
    const int64_t bits = p.header.bit_count;
    const int64_t w = p.width;
    auto* runends = dynamic_cast<PXDIBRunEnds*>(dib);
    std::vector<int64_t> runs;
    if (runends) runs.resize(static_cast<std::size_t>(w) + 4);
    for (int64_t i = 0; i < p.height; ++i) {
        const uint8_t* in = block + p.pixel_offset + i * p.row_size;
        const int64_t row = p.top_down ? i : p.height - 1 - i;
        if (runends) {
            const int64_t words = packed_to_runs(in, runs.data(), w);
            int64_t* copy = runs_row_alloc_words(words);
            std::memcpy(copy, runs.data(), static_cast<std::size_t>(words) * sizeof(int64_t));
            runends->RowSet(row, copy);
        } else {
            auto* out = static_cast<uint8_t*>(dib->RowPtrGetForWrite(row));
            if (bits <= 8 && bits != 8) {
                // Packed indexes of 2 or 4 bits, most significant first, one byte per pixel.
                const int64_t per_byte = 8 / bits;
                const uint32_t mask = (1u << bits) - 1;
                for (int64_t x = 0; x < w; ++x) {
                    const int64_t shift = 8 - bits * (x % per_byte + 1);
                    out[x] = static_cast<uint8_t>((in[x / per_byte] >> shift) & mask);
                }
            } else if (bits <= 16) {
                std::memcpy(out, in, static_cast<std::size_t>(w * (bits == 8 ? 1 : 2)));
            } else if (bits == 24) {
                for (int64_t x = 0; x < w; ++x) {
                    out[3 * x] = in[3 * x + 2];
                    out[3 * x + 1] = in[3 * x + 1];
                    out[3 * x + 2] = in[3 * x];
                }
            } else if (dib->ChannelCount() == 3) {
                for (int64_t x = 0; x < w; ++x) {
                    out[3 * x] = in[4 * x + 2];
                    out[3 * x + 1] = in[4 * x + 1];
                    out[3 * x + 2] = in[4 * x];
                }
            } else if (p.header.compression == PX_BI_CMYK) {
                // The library's own CMYK layout is written in channel order; it comes back as it went.
                std::memcpy(out, in, static_cast<std::size_t>(w * 4));
            } else {
                for (int64_t x = 0; x < w; ++x) {
                    out[4 * x] = in[4 * x + 2];
                    out[4 * x + 1] = in[4 * x + 1];
                    out[4 * x + 2] = in[4 * x];
                    out[4 * x + 3] = in[4 * x + 3];
                }
            }
        }
        dib->RowFlush(row);
    }
    dib->Flush();
}

}  // namespace

int32_t iPX_image_DIB_import(const void* block, int64_t block_size, HIORRA* image) {
    if (!block || !image) return static_cast<int32_t>(KR_ERR(-3380, 0, 0));
    // Records left on the stack by earlier calls do not undo this creation.
    const int32_t before = KR_error_check();
    PXPage* made = nullptr;
    model_guard([&] {
        const auto* bytes = static_cast<const uint8_t*>(block);
        const import_plan p = plan_import(bytes, block_size);
        const int64_t bits = p.header.bit_count;
        int32_t colorspace = PX_CS_INDEXED;
        PXChannelDepths depths(1, bits);
        if (bits == 24) {
            colorspace = PX_CS_RGB;
            depths = PXChannelDepths(3, 8);
        } else if (bits == 32) {
            const bool fields = p.header.compression == PX_BI_BITFIELDS;
            colorspace = fields ? PX_CS_RGB : PX_CS_CMYK;
            depths = PXChannelDepths(fields ? 3 : 4, 8);
        } else if (bits >= 9) {
            colorspace = PX_CS_GY;
        }
        std::unique_ptr<PXPalette> palette;
        if (p.palette_entries > 0) {
            palette.reset(PXPalette::PXPalette_from_entries(
                reinterpret_cast<const PXRGBQuad*>(bytes + p.palette_offset), p.palette_entries));
            if (bits > 1 && (palette->IsGrayAscending() || palette->IsGrayDescending())) colorspace = PX_CS_GY;
        }
        auto page = std::make_unique<PXRasterPage>(p.width, p.height, PXColorSpace(colorspace), depths, 1);
        PXDIB* dib = page->DIBGet();
        if (palette) dib->PaletteSet(palette.get());
        import_rows(p, bytes, dib);
        PXDIBResolution r;
        r.x_numerator = static_cast<uint64_t>(std::max(0, p.header.x_pels_per_meter));
        r.y_numerator = static_cast<uint64_t>(std::max(0, p.header.y_pels_per_meter));
        r.unit = 2;
        dib->ResolutionRecordSet(r);
        made = page.release();
    });
    const int32_t count = KR_error_check();
    if (count == before && made) {
        *image = made;
    } else {
        delete made;
    }
    return count;
}
