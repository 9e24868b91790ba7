// PSD and PSB writing: the page in one of the accepted layouts as the merged image (raw or
// PackBits), its resolution, its layers (or, for a page with alpha and no layers, one layer made
// of the page) in an "Lr16" block with every layer channel a zip stream with prediction. Lengths
// known only afterwards are written as placeholders and filled in by seeking back.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "deflate.h"
#include "colour/icc_manager.h"
#include "colour/io_colour.h"
#include "deflate_encode.h"
#include "io/fltr_scopes.h"
#include "io/format_converter.h"
#include "io/io_exchange.h"
#include "io/save_callbacks.h"
#include "io/save_roads.h"
#include "jfif_controls.h"
#include "model/image_holder.h"
#include "model/dib_info.h"
#include "model/layers.h"
#include "model/page_attributes.h"
#include "model/px_page.h"
#include "packbits.h"
#include "platform/common/byte_order.h"
#include "psd_pvt.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"

namespace {

constexpr int32_t kFlags = PX_COLORSPACE_ALPHA | PX_COLORSPACE_PALPHA | PX_COLORSPACE_EXTRA;
// The index and two opaque extra channels (see layout_of).
constexpr int64_t kIndexedChannels = 3;

const FC_layout kLayouts[] = {
    {PX_COLORSPACE_INDEXED, 1},
    {PX_COLORSPACE_INDEXED, 8},
    {PX_COLORSPACE_RGB, 8},
    {PX_COLORSPACE_LAB, 8},
    {PX_COLORSPACE_RGB | PX_COLORSPACE_ALPHA, 8},
    {PX_COLORSPACE_CMYK, 8},
    {PX_COLORSPACE_GY, 8},
    {PX_COLORSPACE_GY | PX_COLORSPACE_ALPHA, 8},
    {PX_COLORSPACE_GY | PX_COLORSPACE_ALPHA | PX_COLORSPACE_EXTRA, 8},
    {PX_COLORSPACE_RGB | PX_COLORSPACE_ALPHA | PX_COLORSPACE_EXTRA, 8},
    {PX_COLORSPACE_GY | PX_COLORSPACE_EXTRA, 8},
    {PX_COLORSPACE_RGB | PX_COLORSPACE_EXTRA, 8},
    {PX_COLORSPACE_CMYK | PX_COLORSPACE_EXTRA, 8},
    {PX_COLORSPACE_LAB | PX_COLORSPACE_EXTRA, 8},
};

int32_t psd_layouts(const PXDIB* source, void*, int32_t, PXRasterFormatConverter** out) {
    return FC_layouts_choose(source, kLayouts, static_cast<int64_t>(std::size(kLayouts)), out);
}

// A layout's header values.
struct layout {
    int32_t mode = PSD_MODE_RGB;
    int32_t depth = 8;
    int64_t channels = 3;
    int64_t colour = 3;
    int64_t stride = 3;  // samples of a converted pixel
    bool alpha = false;  // the channel after the colours is transparency
};

layout layout_of(int32_t colorspace, int64_t channels, int64_t bits_per_pixel) {
    layout l;
    const int32_t id = colorspace & ~kFlags;
    l.channels = l.stride = channels;
    l.alpha = (colorspace & (PX_COLORSPACE_ALPHA | PX_COLORSPACE_PALPHA)) != 0;
    switch (id) {
        case PX_COLORSPACE_INDEXED:
            l.mode = bits_per_pixel == 1 ? PSD_MODE_BITMAP : PSD_MODE_INDEXED;
            l.depth = bits_per_pixel == 1 ? 1 : 8;
            l.colour = l.stride = 1;
            // ImageMagick's reader of this generation refuses an indexed document of fewer than
            // three channels ("improper image header", its own files as well); two opaque extra
            // channels behind the index satisfy it, and the other readers take them as the extra
            // channels they are and read the index alone.
            l.channels = l.mode == PSD_MODE_INDEXED ? kIndexedChannels : 1;
            l.alpha = false;
            break;
        case PX_COLORSPACE_GY: l.mode = PSD_MODE_GREY, l.colour = 1; break;
        case PX_COLORSPACE_CMYK: l.mode = PSD_MODE_CMYK, l.colour = 4; break;
        case PX_COLORSPACE_LAB: l.mode = PSD_MODE_LAB; break;
        default: l.mode = PSD_MODE_RGB; break;
    }
    return l;
}

// Writes through the save context; the first failure is recorded once and later writes do
// nothing.
class writer {
public:
    writer(IO_context* io, int32_t version) : io_(io), wide_(version == PSD_VERSION_PSB ? 8 : 4) {}
    bool ok() const { return ok_; }
    int64_t tell() const { return IO_tell(io_); }
    int64_t wide() const { return wide_; }
    void bytes(const void* p, int64_t n) {
        const auto* from = static_cast<const uint8_t*>(p);
        while (ok_ && n > 0) {
            const int32_t piece = static_cast<int32_t>(std::min<int64_t>(n, 1 << 30));
            if (IO_write(io_, from, piece) != piece) fail(n);
            from += piece;
            n -= piece;
        }
    }
    void u8(uint8_t v) { bytes(&v, 1); }
    void u16(uint16_t v) {
        uint8_t b[2];
        store_be16(b, v);
        bytes(b, 2);
    }
    void u32(uint32_t v) {
        uint8_t b[4];
        store_be32(b, v);
        bytes(b, 4);
    }
    void length(int64_t v) {
        if (wide_ == 8) u32(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
        u32(static_cast<uint32_t>(v));
    }
    void zeros(int64_t n) {
        static const uint8_t z[16] = {};
        while (n > 0) {
            bytes(z, std::min<int64_t>(n, 16));
            n -= 16;
        }
    }
    // Writes a length of `width` bytes at `at`, then returns to the end.
    void patch(int64_t at, int64_t value, int64_t width) {
        if (!ok_) return;
        const int64_t end = tell();
        if (IO_seek(io_, at, OS_SEEK_BEGIN) != at) return fail(at);
        if (width == 2)
            u16(static_cast<uint16_t>(value));
        else if (width == 4)
            u32(static_cast<uint32_t>(value));
        else
            length(value);
        if (IO_seek(io_, end, OS_SEEK_BEGIN) != end) fail(end);
    }
    void fail(int64_t n) {
        if (ok_ && KR_error_check() == 0) KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, n, 0);
        ok_ = false;
    }

private:
    IO_context* io_;
    int64_t wide_;
    bool ok_ = true;
};

// Where one image's converted rows come from: the save context's own conversion, or a layer's
// image through a converter of its own.
struct row_source {
    IO_context* io = nullptr;  // the merged image
    HIORRA image = nullptr;    // a layer
    PXDIB* info = nullptr;     // the layer image's description
    PXRasterFormatConverter* converter = nullptr;
    const uint8_t* row(int64_t y) const {
        void* p = nullptr;
        if (io) return IO_raster_convert_get(io, y, &p) == 0 ? static_cast<const uint8_t*>(p) : nullptr;
        p = ORb_image_row_pointer_get(image, y);
        if (p && !ORb_RCI_is_direct(converter)) p = const_cast<void*>(ORb_RCI_row_convert(converter, info, p));
        return static_cast<const uint8_t*>(p);
    }
};

// Channel m of a converted row, as a document stores it: ink values inverted, colours of a merged
// image with alpha composited onto white, a bitmap's set bits the darker colour.
void channel_take(const uint8_t* row, int64_t width, const layout& l, int64_t m, bool merged, bool invert_bits,
                  uint8_t* out) {
    if (l.depth == 1) {
        const int64_t n = (width + 7) / 8;
        for (int64_t i = 0; i < n; ++i) out[i] = invert_bits ? static_cast<uint8_t>(~row[i]) : row[i];
        return;
    }
    if (l.mode == PSD_MODE_INDEXED && m > 0) {
        std::memset(out, 255, static_cast<size_t>(width));
        return;
    }
    const int64_t c = l.stride;
    for (int64_t x = 0; x < width; ++x) {
        int v = row[x * c + m];
        if (merged && l.alpha && m < l.colour) {
            const int a = row[x * c + l.colour];
            v = (v * a + 128) / 255 + 255 - a;
        }
        if (l.mode == PSD_MODE_CMYK && m < 4) v = 255 - v;
        out[x] = static_cast<uint8_t>(v);
    }
}

struct zip_rows {
    const row_source* source;
    layout l;
    int64_t width;
    int64_t m;
};

void zip_row_get(DeflateSource* s, uint64_t y, uint8_t* out, uint32_t n) {
    const auto* z = static_cast<const zip_rows*>(s->user_context);
    const uint8_t* row = z->source->row(static_cast<int64_t>(y));
    if (!row) return;
    channel_take(row, z->width, z->l, z->m, false, false, out);
    for (uint32_t i = n - 1; i > 0; --i) out[i] = static_cast<uint8_t>(out[i] - out[i - 1]);
}

// One channel as a zlib stream of predicted rows.
void zip_channel_write(IO_context* io, KR_memm_tag tag, writer& w, const row_source& src, const layout& l,
                       int64_t width, int64_t height, int64_t m) {
    if (!w.ok()) return;
    DeflateStream ds{};
    if (DEFLATE_stream_open(&ds, io, DEFLATE_MODE_ENCODER, 6, 15, 65536, 5) != 0) {
        // A record whose memory was never drawn has none to give back.
        if (ds.tag != 0) DEFLATE_stream_close(&ds);
        return w.fail(0);
    }
    zip_rows rows{&src, l, width, m};
    DeflateSource source;
    DEFLATE_source_init(&source, tag, static_cast<uint32_t>(width), 1, static_cast<uint64_t>(height), 0, &rows,
                        zip_row_get, nullptr, 0);
    ds.source = &source;
    int64_t result = IOb_byte_write(&ds.iob, 0x78) && IOb_byte_write(&ds.iob, 0xDA) ? 0 : -1;
    if (result == 0) result = DEFLATE_compress(&ds, nullptr);
    for (int shift = 24; result == 0 && shift >= 0; shift -= 8)
        if (!IOb_byte_write(&ds.iob, static_cast<uint8_t>(source.adler >> shift))) result = -1;
    ds.source = nullptr;
    result += DEFLATE_stream_close(&ds);
    DEFLATE_source_free(&source);
    if (result != 0) w.fail(0);
}

// The rows of every channel of one image: raw or PackBits (with its byte-count table), or for a
// layer one zip stream a channel with its code in front and its length noted.
void channels_write(IO_context* io, KR_memm_tag tag, writer& w, const row_source& src, const layout& l, int64_t width,
                    int64_t height, int32_t code, bool merged, bool invert_bits, std::vector<int64_t>* lengths) {
    const int64_t row_bytes = l.depth == 1 ? (width + 7) / 8 : width;
    std::vector<uint8_t> plane(static_cast<size_t>(row_bytes));
    std::vector<uint8_t> packed(static_cast<size_t>(PACKBITS_bound(row_bytes)));
    const int64_t count_width = w.wide() == 8 ? 4 : 2;
    int64_t table_at = 0;
    std::vector<uint32_t> counts;
    if (code == PSD_PACKBITS) {
        table_at = w.tell();
        counts.assign(static_cast<size_t>(l.channels * height), 0);
        w.zeros(static_cast<int64_t>(counts.size()) * count_width);
    }
    for (int64_t m = 0; m < l.channels && w.ok(); ++m) {
        const int64_t start = w.tell();
        if (lengths) w.u16(static_cast<uint16_t>(code));
        if (code == PSD_ZIP_PREDICTED) {
            zip_channel_write(io, tag, w, src, l, width, height, m);
        } else {
            for (int64_t y = 0; y < height && w.ok(); ++y) {
                const uint8_t* row = src.row(y);
                if (!row) return w.fail(y);
                channel_take(row, width, l, m, merged, invert_bits, plane.data());
                if (code != PSD_PACKBITS) {
                    w.bytes(plane.data(), row_bytes);
                    continue;
                }
                const int64_t n = PACKBITS_encode(plane.data(), row_bytes, packed.data());
                w.bytes(packed.data(), n);
                counts[static_cast<size_t>(m * height + y)] = static_cast<uint32_t>(n);
            }
        }
        if (lengths) lengths->push_back(w.tell() - start);
    }
    if (code != PSD_PACKBITS || !w.ok()) return;
    std::vector<uint8_t> table;
    for (uint32_t n : counts) count_width == 4 ? append_be32(table, n) : append_be16(table, static_cast<uint16_t>(n));
    const int64_t end = w.tell();
    if (IO_seek(io, table_at, OS_SEEK_BEGIN) != table_at) return w.fail(table_at);
    w.bytes(table.data(), static_cast<int64_t>(table.size()));
    if (IO_seek(io, end, OS_SEEK_BEGIN) != end) w.fail(end);
}

// One layer to write: its rows, layout, place and record fields.
struct layer_out {
    row_source rows;
    layout l;
    int64_t x = 0, y = 0, width = 0, height = 0;
    uint8_t opacity = 255;
    bool visible = true;
    std::string name;
    bool image = true;
    std::vector<int64_t> lengths;
    int64_t record_at = 0;
};

void name_write(writer& w, const std::string& name) {
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(name.size()), 255);
    w.u8(static_cast<uint8_t>(n));
    w.bytes(name.data(), n);
    w.zeros((4 - (n + 1) % 4) % 4);
}

void record_write(writer& w, layer_out& o, int64_t header_channels) {
    o.record_at = w.tell();
    const int64_t channels = o.image ? o.l.channels : header_channels;
    for (int64_t v : {o.y, o.x, o.y + o.height, o.x + o.width}) w.u32(static_cast<uint32_t>(o.image ? v : 0));
    w.u16(static_cast<uint16_t>(channels));
    for (int64_t m = 0; m < channels; ++m) {
        int32_t id = static_cast<int32_t>(m);
        if (!o.image)
            id = 0;
        else if (m >= o.l.colour)
            id = o.l.alpha && m == o.l.colour ? PSD_CHANNEL_TRANSPARENCY : PSD_CHANNEL_USER_MASK;
        w.u16(static_cast<uint16_t>(id));
        w.length(o.image ? 0 : 2);
    }
    w.bytes("8BIMnorm", 8);
    w.u8(o.image ? o.opacity : 0);
    w.u8(0);
    w.u8(o.visible ? 0 : 2);
    w.u8(0);
    const int64_t extra_at = w.tell();
    w.u32(0);
    w.u32(0);  // no layer mask data
    w.u32(0);  // no blending ranges
    name_write(w, o.name);
    w.patch(extra_at, w.tell() - extra_at - 4, 4);
}

// Resource 1036: the page resized to width x height as a JPEG of RGB samples. Nothing is written
// when the copy or its JPEG cannot be made.
void thumbnail_write(IO_context* io, writer& w, int64_t width, int64_t height) {
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535 || width * height > (int64_t{1} << 24)) return;
    px_image_holder thumb;
    if (IO_save_image_resized_get_simple(io, &thumb.h, width, height) != 0 || !thumb.h) {
        KR_error_clear();
        return;
    }
    fltr_local_controls jpeg(FMT_JPG);
    if (jpeg.status() != 0) return;
    auto* c = static_cast<JfifControlBlock*>(jpeg.get());
    c->caller_id = JPG_CALLER_JFIF;
    c->save_thumbnail = 0;
    c->save_for_thumbnail = 1;
    const uint32_t word = FLTR_format_word_make(FMT_JPG, FLTR_COMPRESSION_JPEG);
    int64_t size = 0;
    if (iPX_save_size_calc_param(thumb.h, nullptr, 0, 0, 1, word, &size, c, nullptr) != 0 || size <= 0) return;
    std::vector<uint8_t> data(static_cast<size_t>(size + (size & 1)), 0);
    int64_t written = 0;
    if (iPX_save_mem_param(thumb.h, data.data(), 0, size, 1, 1, word, &written, nullptr, c) != 0 || written != size)
        return;
    const int64_t row_bytes = (width * 24 + 31) / 32 * 4;
    w.bytes("8BIM", 4);
    w.u16(PSD_RES_THUMBNAIL);
    w.u16(0);
    w.u32(static_cast<uint32_t>(data.size() + PSD_THUMBNAIL_HEADER_SIZE));
    for (int64_t v : {int64_t{1}, width, height, row_bytes, row_bytes * height, static_cast<int64_t>(data.size())})
        w.u32(static_cast<uint32_t>(v));
    w.u16(24);
    w.u16(1);
    w.bytes(data.data(), static_cast<int64_t>(data.size()));
}

// The page's layers, or none.
std::vector<layer_out> layers_collect(HIORRA page, KR_memm_tag, std::vector<PXDIB*>* infos,
                                      std::vector<PXRasterFormatConverter*>* converters) {
    std::vector<layer_out> out;
    PXLayersObject* object = nullptr;
    int64_t count = 0;
    if (!page || Orb_Layered_Page_LayersObj_Get(page, &object) != 0 || !object ||
        Orb_LayersObj_Layer_Count(object, &count) != 0)
        return out;
    for (int64_t i = 0; i < count; ++i) {
        PXLayerGeneric* layer = nullptr;
        int32_t type = 0, visible = 1;
        if (Orb_LayersObj_Layer_Get(object, i, &layer) != 0 || !layer) continue;
        Orb_Layer_Type_Get(layer, &type);
        Orb_Layer_Visible_Get(layer, &visible);
        layer_out o;
        o.visible = visible != 0;
        char name[512] = {};
        int64_t length = sizeof name;
        if (Orb_Layer_Name_Get(layer, name, &length) == 0) o.name = name;
        HIORRA image = nullptr;
        if (Orb_Layer_Image_Get(layer, &image) == 0 && image) {
            PXDIB* info = nullptr;
            PXRasterFormatConverter* converter = nullptr;
            if (ORb_DIB_info_get(image, &info) != 0 || !info || psd_layouts(info, nullptr, 0, &converter) != 0 ||
                !converter) {
                DIB_info_delete(info);
                ORb_RCI_delete(converter);
                continue;
            }
            infos->push_back(info);
            converters->push_back(converter);
            PXLayerLocation at{};
            int64_t opacity = 255;
            Orb_Layer_Location_Get(layer, &at);
            Orb_Layer_Opacity_Get(layer, &opacity);
            o.rows = row_source{nullptr, image, info, converter};
            o.l = layout_of(ORb_RCI_dst_colorspace_get(converter), ORb_RCI_dst_channel_count_get(converter),
                            ORb_RCI_dst_bit_depth_get(converter));
            o.x = at.x;
            o.y = at.y;
            o.width = DIB_width_get(info);
            o.height = DIB_height_get(info);
            o.opacity = static_cast<uint8_t>(opacity);
            // A layer's pixels are 8-bit samples; bitmap and indexed layers are not stored.
            if (o.l.mode == PSD_MODE_BITMAP || o.l.mode == PSD_MODE_INDEXED) continue;
        } else {
            o.image = false;
        }
        out.push_back(std::move(o));
    }
    return out;
}

// The layer and mask information section: the layers in an "Lr16" block, records first, then
// each layer's channels, the lengths filled in behind them.
void layers_write(IO_context* io, KR_memm_tag tag, writer& w, std::vector<layer_out>& layers, const layout& merged,
                  int64_t header_channels) {
    const int64_t section_at = w.tell();
    w.length(0);
    if (layers.empty()) return;
    w.length(0);  // no layer info of its own
    w.u32(0);     // no global layer mask
    w.bytes("8BIMLr16", 8);
    const int64_t block_at = w.tell();
    w.length(0);
    const int64_t count = static_cast<int64_t>(layers.size());
    w.u16(static_cast<uint16_t>(merged.alpha ? -count : count));
    for (layer_out& o : layers) record_write(w, o, header_channels);
    for (layer_out& o : layers) {
        if (!o.image) {
            for (int64_t m = 0; m < header_channels; ++m) w.u16(PSD_RAW);
            continue;
        }
        channels_write(io, tag, w, o.rows, o.l, o.width, o.height, PSD_ZIP_PREDICTED, false, false, &o.lengths);
        // Behind the rectangle and channel count: each channel's id, then its length.
        int64_t at = o.record_at + 18;
        for (int64_t length : o.lengths) {
            w.patch(at + 2, length, w.wide());
            at += 2 + w.wide();
        }
    }
    const int64_t data = w.tell() - block_at - w.wide();
    w.zeros((4 - data % 4) % 4);
    w.patch(block_at, data, w.wide());
    w.patch(section_at, w.tell() - section_at - w.wide(), w.wide());
}

int32_t psd_save(IO_context* io, void* controls, int32_t compression, int32_t version) {
    fltr_tag_scope t;
    const int64_t start = IO_tell(io);
    fltr_info_scope converted;
    if (IO_DIB_convert_get(io, &converted.info, psd_layouts, nullptr, compression) != 0 || !converted.info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, 0, 0);
        return KR_error_check();
    }
    const PXDIB* info = converted.info;
    const int64_t width = DIB_width_get(info), height = DIB_height_get(info);
    const int64_t side = version == PSD_VERSION_PSB ? PSB_SIDE_MAX : PSD_SIDE_MAX;
    const char* kind = version == PSD_VERSION_PSB ? "PSB." : "PSD.";
    if (width > side || width < 0)
        KR_ERR_TEXT(KR_E_INCOMING_PARAMETER_INVALID_401, width, side,
                    (std::string("Invalid image width for writing to ") + kind).c_str());
    if (height > side || height < 0)
        KR_ERR_TEXT(KR_E_INCOMING_PARAMETER_INVALID_401, height, side,
                    (std::string("Invalid image height for writing to ") + kind).c_str());
    if (KR_error_check()) return KR_error_check();
    const int64_t bits = DIB_bit_depth_get(info);
    if (bits == 4) return KR_FAIL(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, 4, 0);
    // Only raw and PackBits merged images are written; refused before anything is written. PackBits
    // is asked for by its own code or as the descriptor's run-length code.
    const bool packbits = compression == FLTR_COMPRESSION_PACKBITS || compression == FLTR_COMPRESSION_RLE;
    if (compression != FLTR_COMPRESSION_NONE && !packbits)
        return KR_FAIL(KR_E_COMPRESSION_NOT_SUPPORTED_FILTER_TIME, compression, 0);
    const layout l = layout_of(DIB_colorspace_get(info), DIB_channel_count_get(info), bits);
    const PXRGBQuad* palette = DIB_palette_pointer_get(info);
    const int64_t entries = palette ? std::min<int64_t>(DIB_palette_entries_get(info), 256) : 0;

    PSD_write_group_signal(io, 1);
    IO_byte_order_set(io, IO_BYTE_ORDER_MM);
    writer w(io, version);
    w.bytes(PSD_SIGNATURE, 4);
    w.u16(static_cast<uint16_t>(version));
    w.zeros(6);
    w.u16(static_cast<uint16_t>(l.channels));
    w.u32(static_cast<uint32_t>(height));
    w.u32(static_cast<uint32_t>(width));
    w.u16(static_cast<uint16_t>(l.depth));
    w.u16(static_cast<uint16_t>(l.mode));
    if (l.mode == PSD_MODE_INDEXED) {
        uint8_t planes[768] = {};
        for (int64_t j = 0; j < entries; ++j) {
            planes[j] = palette[j].red;
            planes[256 + j] = palette[j].green;
            planes[512 + j] = palette[j].blue;
        }
        w.u32(768);
        w.bytes(planes, 768);
    } else {
        w.u32(0);
    }

    // Resources: the resolution in pixels per inch.
    const int64_t resources_at = w.tell();
    w.u32(0);
    uint16_t x_dpi = 0, y_dpi = 0;
    IO_resolution_dpi_get(io, &x_dpi, &y_dpi);
    w.bytes("8BIM", 4);
    w.u16(PSD_RES_RESOLUTION);
    w.u16(0);
    w.u32(16);
    w.u32(static_cast<uint32_t>(x_dpi ? x_dpi : 72) << 16);
    w.u16(1);
    w.u16(2);
    w.u32(static_cast<uint32_t>(y_dpi ? y_dpi : 72) << 16);
    w.u16(1);
    w.u16(2);
    const PsdControlBlock* ctl = static_cast<const PsdControlBlock*>(controls);
    if (ctl && ctl->save_thumbnail) thumbnail_write(io, w, ctl->thumbnail_width, ctl->thumbnail_height);
    const std::vector<uint8_t> channel_names = PSD_channel_resources_build(t.tag, info, io->saved_info);
    w.bytes(channel_names.data(), static_cast<int64_t>(channel_names.size()));
    // The profile the save chain hands over (the page's own unless the application gives one).
    const void* profile = nullptr;
    int64_t profile_size = 0;
    if (!IO_ICC_set(io, &profile, &profile_size) || !profile || profile_size <= 0) {
        profile = nullptr;
        profile_size = 0;
        CPH* own = nullptr;
        void* exported = nullptr;
        uint32_t size = 0;
        if (IO_ICC_output_profile_get(io, &own) == 0 && own &&
            ORr_cph_profile_export(own, t.tag, &exported, &size) == 0 && exported && size > 0) {
            profile = exported;
            profile_size = size;
        }
    }
    if (profile && profile_size > 0 && profile_size < (int64_t{1} << 31)) {
        w.bytes("8BIM", 4);
        w.u16(PSD_RES_ICC);
        w.u16(0);
        w.u32(static_cast<uint32_t>(profile_size));
        w.bytes(profile, profile_size);
        if (profile_size & 1) w.u8(0);
    }
    const std::vector<uint8_t> carried = PSD_resources_collect(io, t.tag, info);
    w.bytes(carried.data(), static_cast<int64_t>(carried.size()));
    w.patch(resources_at, w.tell() - resources_at - 4, 4);

    // Layers: the page's own, or for a page with alpha and none, one made of the page itself.
    std::vector<PXDIB*> infos;
    std::vector<PXRasterFormatConverter*> converters;
    std::vector<layer_out> layers = layers_collect(IO_save_image_get(io), t.tag, &infos, &converters);
    if (layers.empty() && (DIB_colorspace_get(info) & PX_COLORSPACE_ALPHA)) {
        layer_out o;
        o.rows.io = io;
        o.l = l;
        o.l.channels = l.colour + 1;
        o.width = width;
        o.height = height;
        o.name = "Layer 1";
        layers.push_back(std::move(o));
    }
    if (l.mode != PSD_MODE_BITMAP && l.mode != PSD_MODE_INDEXED) {
        layers_write(io, t.tag, w, layers, l, l.channels);
    } else {
        w.length(0);
    }
    for (PXDIB* i : infos) DIB_info_delete(i);
    for (PXRasterFormatConverter* c : converters) ORb_RCI_delete(c);

    const int32_t code = packbits ? PSD_PACKBITS : PSD_RAW;
    w.u16(static_cast<uint16_t>(code));
    // A set bit of a bitmap is the darker of the two colours.
    const bool invert_bits =
        l.mode == PSD_MODE_BITMAP && entries >= 2 &&
        palette[0].red + palette[0].green + palette[0].blue < palette[1].red + palette[1].green + palette[1].blue;
    row_source merged;
    merged.io = io;
    channels_write(io, t.tag, w, merged, l, width, height, code, true, invert_bits, nullptr);
    PSD_write_group_signal(io, 3);
    if (!w.ok() || KR_error_check()) {
        // A failed write leaves the stream where the document began.
        IO_seek(io, start, OS_SEEK_BEGIN);
        return KR_error_check() ? KR_error_check() : KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, 0, 0);
    }
    return 0;
}

}  // namespace

int32_t PSD_write(IO_context* io, void* controls, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    return psd_save(io, controls, compression, PSD_VERSION_PSD);
}

int32_t PSB_write(IO_context* io, void* controls, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    return psd_save(io, controls, compression, PSD_VERSION_PSB);
}
