// PSD and PSB reading: detection, the header query, the merged image or one chosen layer (or its
// user mask) as the page, and every layer as the page's layers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "colour/extra_channels.h"
#include "io/fltr_scopes.h"
#include "io/fltrm_manager.h"
#include "io/io_block.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "io/load_callbacks.h"
#include "model/dib_info.h"
#include "model/layers.h"
#include "model/page_attributes.h"
#include "model/px_page.h"
#include "platform/common/byte_order.h"
#include "psd_pvt.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_err_scope.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"
#include "tif_ifd_metadata.h"

namespace {

// Raster bytes one stored byte can stand for: a two-byte PackBits run makes 128, a zip stream
// about a thousand.
constexpr int64_t kPackedRatio = 64;
constexpr int64_t kZipRatio = 1032;

const PsdControlBlock& controls_of(const void* controls) {
    static const PsdControlBlock defaults = {0, 0, 0, 64, 64, -1, 0, 1};
    return controls ? *static_cast<const PsdControlBlock*>(controls) : defaults;
}

// What one delivered image is made of: the source (merged image, a layer, or a layer's mask),
// its size, the page description and which plane feeds each delivered channel.
struct source {
    const PsdLayer* layer = nullptr;  // null: the merged image
    bool mask = false;
    int64_t width = 0, height = 0;
    int64_t colour = 0;  // colour channels of the page
    bool alpha_flag = false;
    std::vector<int32_t> planes;  // per delivered channel: index into the source's planes, or -1
};

// The merged image's extra channels described from the document's display infos and named from
// its channel names; the transparency channel's record, when it is one, comes first.
void channels_describe(const PsdDocument& doc, bool alpha, int64_t extras, PXDIB* info) {
    if (extras <= 0 || doc.display_info_count <= 0) return;
    std::vector<char*> names;
    for (const std::string& n : doc.channel_names) names.push_back(const_cast<char*>(n.c_str()));
    PXExtraChannelInfo* made[PSD_CHANNELS_MAX] = {};
    const int32_t count = TIF_extra_channel_infos_create(
        names.data(), static_cast<int32_t>(names.size()), doc.display_infos.data(), doc.display_info_count,
        alpha ? 1 : 0, made, static_cast<int32_t>(std::min<int64_t>(extras, PSD_CHANNELS_MAX)));
    if (count > 0) DIB_extra_channel_info_update_from(info, made, count);
    for (int32_t i = 0; i < count; ++i) iPX_extra_channel_delete(made[i]);
}

int32_t colour_space(int32_t mode) {
    switch (mode) {
        case PSD_MODE_GREY:
        case PSD_MODE_MULTICHANNEL:
        case PSD_MODE_DUOTONE: return PX_COLORSPACE_GY;
        case PSD_MODE_CMYK: return PX_COLORSPACE_CMYK;
        case PSD_MODE_HLS: return PX_COLORSPACE_HLS;
        case PSD_MODE_LAB: return PX_COLORSPACE_LAB;
        default: return PX_COLORSPACE_RGB;
    }
}

bool single_plane(int32_t mode) {
    return mode == PSD_MODE_BITMAP || mode == PSD_MODE_INDEXED || mode == PSD_MODE_DUOTONE;
}

void palette_set(const PsdDocument& doc, PXDIB* info) {
    DIB_palette_alloc(info);
    PXRGBQuad* entries = DIB_palette_pointer_get(info);
    const int64_t n = std::min<int64_t>(DIB_palette_entries_get(info), 256);
    if (!entries) return;
    if (doc.header.mode == PSD_MODE_BITMAP) {
        entries[0] = PXRGBQuad{255, 255, 255, 0};
        if (n > 1) entries[1] = PXRGBQuad{0, 0, 0, 0};
        return;
    }
    const std::vector<uint8_t>& d = doc.colour_data;
    for (int64_t j = 0; j < n; ++j) {
        if (static_cast<int64_t>(d.size()) >= 768)
            entries[j] = PXRGBQuad{d[static_cast<size_t>(512 + j)], d[static_cast<size_t>(256 + j)],
                                   d[static_cast<size_t>(j)], 0};
        else
            entries[j] = PXRGBQuad{static_cast<uint8_t>(j), static_cast<uint8_t>(j), static_cast<uint8_t>(j), 0};
    }
}

// Plans the delivered image and describes it; null with the error recorded.
PXDIB* plan(const PsdDocument& doc, const PsdControlBlock& ctl, source* s) {
    const PsdHeader& h = doc.header;
    const int32_t depth = h.depth;
    PXDIB* info = nullptr;
    const PXResolution res{static_cast<int32_t>(doc.x_resolution), 1, static_cast<int32_t>(doc.y_resolution), 1,
                           doc.has_resolution ? doc.resolution_unit : 3};
    if (s->mask) {
        s->colour = 1;
        s->planes = {0};
        if (DIB_info_create_equal_channels(&info, s->width, s->height, PX_COLORSPACE_GY, 1, depth) != 0) return nullptr;
        DIB_resolution_set(info, &res);
        return info;
    }
    if (h.mode == PSD_MODE_BITMAP || h.mode == PSD_MODE_INDEXED) {
        s->colour = 1;
        s->planes = {0};
        if (DIB_info_create_cnvt_res(&info, s->width, s->height, h.mode == PSD_MODE_BITMAP ? 1 : 8, 0, &res) != 0 ||
            !info) {
            DIB_info_delete(info);
            if (!KR_error_check()) KR_ERR(KR_E_INVALID_FILE_HEADER, s->width, s->height);
            return nullptr;
        }
        palette_set(doc, info);
        return info;
    }
    const int64_t b = h.mode == PSD_MODE_DUOTONE ? 1 : PSD_colour_channels(h.mode);
    int32_t cs = colour_space(h.mode);
    s->colour = b;
    s->planes.clear();
    int64_t extras = 0;
    bool alpha = false;
    if (s->layer) {
        // Colour channels by id, then the transparency channel; user masks are not pixels.
        const PsdLayer& l = *s->layer;
        auto index_of = [&](int32_t id) {
            for (size_t i = 0; i < l.channels.size(); ++i)
                if (l.channels[i].id == id) return static_cast<int32_t>(i);
            return -1;
        };
        for (int32_t k = 0; k < b; ++k) s->planes.push_back(index_of(k));
        const int32_t t = index_of(PSD_CHANNEL_TRANSPARENCY);
        if (t >= 0) {
            s->planes.push_back(t);
            extras = 1;
            alpha = true;
        }
    } else {
        for (int32_t k = 0; k < (h.mode == PSD_MODE_DUOTONE ? 1 : h.channels); ++k) s->planes.push_back(k);
        extras = static_cast<int64_t>(s->planes.size()) - b;
        if (extras < 0) {
            // Fewer channels than the mode has colours: the missing ones are zero.
            while (static_cast<int64_t>(s->planes.size()) < b) s->planes.push_back(-1);
            extras = 0;
        }
        alpha = extras > 0 && (doc.merged_alpha || ctl.first_extra_alpha != 0);
    }
    if (alpha && (cs == PX_COLORSPACE_RGB || cs == PX_COLORSPACE_GY)) {
        cs |= PX_COLORSPACE_ALPHA;
        s->alpha_flag = true;
        if (extras > 1) cs |= PX_COLORSPACE_EXTRA;
    } else if (extras > 0) {
        cs |= PX_COLORSPACE_EXTRA;
    }
    if (DIB_info_create_equal_channels(&info, s->width, s->height, cs, b + extras, depth) != 0 || !info) {
        DIB_info_delete(info);
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_FILE_HEADER, s->width, s->height);
        return nullptr;
    }
    DIB_resolution_set(info, &res);
    if (!s->layer) channels_describe(doc, s->alpha_flag, extras - (s->alpha_flag ? 1 : 0), info);
    return info;
}

// The delivered rows of a source, each handed to put (row index, bytes); the error count.
int32_t rows_read(IO_context* io, KR_memm_tag tag, IOb_buffer* b, const PsdDocument& doc, const source& s,
                  const PXDIB* info, const std::function<int32_t(int64_t, const uint8_t*, int64_t)>& put) {
    const PsdHeader& h = doc.header;
    const int32_t bytes = h.depth == 16 ? 2 : 1;
    const int64_t row_bytes = h.depth == 1 ? (s.width + 7) / 8 : s.width * bytes;
    std::vector<PsdPlane> planes;
    if (!s.layer) {
        if (PSD_merged_planes(io, b, doc, row_bytes, &planes) != 0) return KR_error_check();
    } else {
        // A user mask is read from the mask's own channel data. Only the channels delivered are
        // set up: a mask channel's rows are its own rectangle's, which the layer's are not.
        const std::vector<PsdChannel> channels =
            s.mask ? std::vector<PsdChannel>{*s.layer->channel(PSD_CHANNEL_USER_MASK)} : s.layer->channels;
        planes.resize(channels.size());
        for (int32_t k : s.planes) {
            if (k < 0 || k >= static_cast<int32_t>(channels.size())) continue;
            if (PSD_layer_plane(b, doc, channels[static_cast<size_t>(k)], s.height, row_bytes,
                                &planes[static_cast<size_t>(k)]) != 0)
                return KR_error_check();
        }
    }
    // Only the planes delivered are read.
    PsdPlanes readers(io, tag, row_bytes, bytes);
    std::vector<int32_t> reader_of(s.planes.size(), -1);
    for (size_t k = 0; k < s.planes.size(); ++k) {
        if (s.planes[k] < 0 || s.planes[k] >= static_cast<int32_t>(planes.size())) continue;
        if (readers.add(planes[static_cast<size_t>(s.planes[k])]) != 0) return KR_error_check();
        reader_of[k] = static_cast<int32_t>(readers.size() - 1);
    }
    const int64_t n = static_cast<int64_t>(s.planes.size());
    const int64_t out_size = IO_raster_size_get(info);
    std::vector<uint8_t> out(static_cast<size_t>(std::max(out_size, row_bytes)), 0);
    std::vector<uint8_t> plane(static_cast<size_t>(row_bytes) + 4, 0);
    const bool cmyk = h.mode == PSD_MODE_CMYK && !s.mask;
    const bool unmatte = !s.layer && s.alpha_flag;
    const int64_t max = bytes == 2 ? 65535 : 255;
    bool warned = false;
    for (int64_t y = 0; y < s.height; ++y) {
        std::fill(out.begin(), out.end(), 0);
        for (int64_t k = 0; k < n; ++k) {
            if (reader_of[static_cast<size_t>(k)] < 0) {
                std::fill(plane.begin(), plane.end(), 0);
            } else if (!readers.row(static_cast<size_t>(reader_of[static_cast<size_t>(k)]), plane.data()) && !warned) {
                if (KR_error_check()) return KR_error_check();
                KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, k, y, "Unexpected end of the channel data");
                warned = true;
            }
            if (n == 1 && bytes == 1) {
                std::memcpy(out.data(), plane.data(), static_cast<size_t>(row_bytes));
                if (cmyk)
                    for (int64_t x = 0; x < row_bytes; ++x) out[static_cast<size_t>(x)] ^= 0xFF;
                continue;
            }
            const bool invert = cmyk && k < 4;
            for (int64_t x = 0; x < s.width; ++x) {
                if (bytes == 2) {
                    uint16_t v = load_be16(&plane[static_cast<size_t>(2 * x)]);
                    if (invert) v = static_cast<uint16_t>(65535 - v);
                    std::memcpy(&out[static_cast<size_t>(2 * (x * n + k))], &v, 2);
                } else {
                    const uint8_t v = plane[static_cast<size_t>(x)];
                    out[static_cast<size_t>(x * n + k)] = invert ? static_cast<uint8_t>(255 - v) : v;
                }
            }
        }
        if (unmatte) {
            // The merged colours were composited onto white: taken off again, held to the range.
            const int64_t j = s.colour;
            for (int64_t x = 0; x < s.width; ++x) {
                auto sample = [&](int64_t k) -> int64_t {
                    if (bytes == 1) return out[static_cast<size_t>(x * n + k)];
                    uint16_t v = 0;
                    std::memcpy(&v, &out[static_cast<size_t>(2 * (x * n + k))], 2);
                    return v;
                };
                const int64_t a = sample(j);
                for (int64_t k = 0; k < j; ++k) {
                    int64_t c = a == 0 ? 0 : ((sample(k) + a - max) * max + a / 2) / a;
                    c = std::clamp<int64_t>(c, 0, max);
                    if (bytes == 1) {
                        out[static_cast<size_t>(x * n + k)] = static_cast<uint8_t>(c);
                    } else {
                        const uint16_t v = static_cast<uint16_t>(c);
                        std::memcpy(&out[static_cast<size_t>(2 * (x * n + k))], &v, 2);
                    }
                }
            }
        }
        if (put(y, out.data(), out_size) != 0) return KR_error_check() ? KR_error_check() : -1;
    }
    // A zip channel whose data changed while its stream stayed sound: the page as decoded, and
    // the channel (and its layer, -1 for the merged image) named once.
    for (int64_t k = 0; k < n && !warned; ++k) {
        if (reader_of[static_cast<size_t>(k)] < 0 ||
            !readers.sum_differs(static_cast<size_t>(reader_of[static_cast<size_t>(k)])))
            continue;
        const int64_t layer = s.layer ? s.layer - doc.layers.data() : -1;
        KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, k, layer, "Channel data: Adler-32 does not match");
        warned = true;
    }
    return KR_error_check();
}

int64_t compression_ratio(int32_t compression) {
    return compression == PSD_RAW ? 4 : compression == PSD_PACKBITS ? kPackedRatio : kZipRatio;
}

int32_t fltr_code(int32_t compression) {
    return compression == PSD_PACKBITS ? FLTR_COMPRESSION_RLE : compression >= PSD_ZIP ? 14 : FLTR_COMPRESSION_NONE;
}

// The layer chosen by the controls, when it can be delivered.
const PsdLayer* chosen_layer(const PsdDocument& doc, const PsdControlBlock& ctl) {
    if (ctl.read_layer_index < 0 || ctl.read_layer_index >= static_cast<int64_t>(doc.layers.size())) return nullptr;
    const PsdLayer& l = doc.layers[static_cast<size_t>(ctl.read_layer_index)];
    return l.empty() ? nullptr : &l;
}

// The source the controls ask for; the error count (layers of single-plane modes are refused).
int32_t source_choose(const PsdDocument& doc, const PsdControlBlock& ctl, source* s) {
    *s = source{};
    s->width = doc.header.columns;
    s->height = doc.header.rows;
    const PsdLayer* l = chosen_layer(doc, ctl);
    if (!l) return 0;
    if (single_plane(doc.header.mode)) return KR_FAIL(KR_E_INVALID_FILE_HEADER, doc.header.mode, ctl.read_layer_index);
    // Its channel data cannot be found (a later record is damaged).
    if (!l->placed) return KR_FAIL(KR_E_CANT_READ_FILE, ctl.read_layer_index, 0);
    s->layer = l;
    s->width = l->width();
    s->height = l->height();
    int64_t mw = 0, mh = 0;
    l->channel_size(PSD_CHANNEL_USER_MASK, &mw, &mh);
    if (ctl.read_layer_mask && l->has_mask && l->channel(PSD_CHANNEL_USER_MASK) && mw > 0 && mh > 0) {
        s->mask = true;
        s->width = mw;
        s->height = mh;
    }
    return 0;
}

int32_t budget_check(const PXDIB* info, const PsdDocument& doc, int32_t compression) {
    return IO_raster_budget_check(info, doc.stream_length, compression_ratio(compression));
}

// One layer as an image layer of the page; null with the error recorded.
PXLayerGeneric* image_layer_make(IO_context* io, KR_memm_tag tag, IOb_buffer* b, const PsdDocument& doc,
                                 const PsdControlBlock& ctl, const PsdLayer& l) {
    source s;
    s.layer = &l;
    s.width = l.width();
    s.height = l.height();
    fltr_info_scope info{plan(doc, ctl, &s)};
    int32_t compression = l.channels.empty() ? PSD_RAW : l.channels.front().compression;
    for (const PsdChannel& c : l.channels) compression = std::max(compression, c.compression);
    if (!info.info || budget_check(info.info, doc, compression) != 0) return nullptr;
    HIORRA image = nullptr;
    if (ORb_image_create(info.info, &image) != 0 || !image) return nullptr;
    PXDIB* dib = page_dib(image);
    const int32_t status =
        rows_read(io, tag, b, doc, s, info.info, [&](int64_t y, const uint8_t* row, int64_t n) -> int32_t {
            void* to = DIB_image_row_pointer_get(dib, y);
            if (!to) return -1;
            std::memcpy(to, row, static_cast<size_t>(n));
            return 0;
        });
    PXLayerGeneric* made = nullptr;
    if (status != 0 || Orb_Layer_Create_Image(&made, image) != 0 || !made) {
        iPX_image_delete(image);
        if (!KR_error_check()) KR_ERR(KR_E_CANT_READ_PIXEL_DATA, l.width(), l.height());
        return nullptr;
    }
    const PXLayerLocation at{l.left, l.top};
    Orb_Layer_Location_Set(made, &at);
    Orb_Layer_Opacity_Set(made, l.opacity);
    Orb_Layer_Name_Set(made, l.name.c_str());
    return made;
}

// Every layer as the page's layers object. A layer whose pixels cannot be read takes back what it
// recorded and stays as a layer without an image, with one warning naming it, so that the others
// keep their places and the merged image is not lost with it. Its errors are recorded as warnings
// while it is read, so that a record callback never sees an error the load then takes back. A
// layer whose channel data cannot be found (the parse warned of the damaged record) has no image
// either.
int32_t layers_build(IO_context* io, KR_memm_tag tag, IOb_buffer* b, const PsdDocument& doc,
                     const PsdControlBlock& ctl) {
    auto* page = static_cast<HIORRA>(IO_load_image_get(io));
    if (!page || doc.layers.empty() || single_plane(doc.header.mode)) return 0;
    PXLayersObject* object = nullptr;
    if (Orb_LayersObj_Create(&object) != 0 || !object) return KR_error_check();
    if (Orb_Layered_Page_LayersObj_Set(page, object) != 0) {
        Orb_LayersObj_delete(object);
        return KR_error_check();
    }
    for (size_t i = 0; i < doc.layers.size(); ++i) {
        const PsdLayer& l = doc.layers[i];
        const int32_t visible = l.hidden() ? 0 : 1;
        const int32_t records = KR_err_count_get();
        PXLayerGeneric* made = nullptr;
        if (!l.empty() && l.placed) {
            const KR_err_warn_scope warnings;
            made = image_layer_make(io, tag, b, doc, ctl, l);
            if (!made) KR_err_records_drop_to(records);
        }
        if (made) {
            Orb_Layer_Visible_Set(made, visible);
        } else {
            if (!l.empty() && l.placed) {
                char text[320];
                std::snprintf(text, sizeof text, "Layer %zu \"%s\" could not be read", i, l.name.c_str());
                KR_WARN(KR_E_CANT_DECODE_NON_CRITICAL_DATA, static_cast<int64_t>(i), 0, text);
            }
            if (Orb_Layer_Create_NonImage(&made, l.name.c_str(), visible) != 0) break;
        }
        if (Orb_LayersObj_Layer_Add(object, made) != 0) {
            Orb_Layer_delete(made);
            break;
        }
    }
    return KR_error_check();
}

}  // namespace

int32_t PSD_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    return bytes && count > 5 && std::memcmp(bytes, PSD_SIGNATURE, 4) == 0 && bytes[4] == 0 &&
                   bytes[5] == PSD_VERSION_PSD
               ? 1
               : 0;
}

int32_t PSB_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    return bytes && count > 5 && std::memcmp(bytes, PSD_SIGNATURE, 4) == 0 && bytes[4] == 0 &&
                   bytes[5] == PSD_VERSION_PSB
               ? 1
               : 0;
}

int32_t PSD_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t,
                        fltrm_file_state*) {
    const PsdControlBlock& ctl = controls_of(controls);
    return fltr_header_read(io, info, 65536, [&](IOb_buffer* b) -> PXDIB* {
        PsdDocument doc;
        if (PSD_document_parse(io, b, true, &doc) != 0) return nullptr;
        source s;
        if (source_choose(doc, ctl, &s) != 0) return nullptr;
        if (compression) {
            int32_t code = doc.compression;
            if (s.mask)
                code = s.layer->channel(PSD_CHANNEL_USER_MASK)->compression;
            else if (s.layer)
                code = s.layer->channels.empty() ? PSD_RAW : s.layer->channels.front().compression;
            *compression = fltr_code(code);
        }
        return plan(doc, ctl, &s);
    });
}

int32_t PSD_read(IO_context* io, void* controls, int32_t, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    const PsdControlBlock& ctl = controls_of(controls);
    IOb_scope b(io, t.tag, 65536, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    PsdDocument doc;
    if (PSD_document_parse(io, b.get(), true, &doc) != 0) return KR_error_check();
    source s;
    if (source_choose(doc, ctl, &s) != 0) return KR_error_check();
    fltr_info_scope info{plan(doc, ctl, &s)};
    if (!info.info) return KR_error_check();
    int32_t compression = doc.compression;
    if (s.layer) {
        compression = PSD_RAW;
        for (const PsdChannel& c : s.layer->channels) compression = std::max(compression, c.compression);
    }
    if (budget_check(info.info, doc, compression) != 0) return KR_error_check();
    if (IO_DIB_create_ex(io, info.info) != 0 || KR_error_check()) return KR_error_check();
    const PXResolution res{static_cast<int32_t>(doc.x_resolution), 1, static_cast<int32_t>(doc.y_resolution), 1,
                           doc.resolution_unit};
    if (doc.has_resolution) IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &res);
    if (rows_read(io, t.tag, b.get(), doc, s, info.info,
                  [&](int64_t y, const uint8_t* row, int64_t n) { return IO_raster_set(io, row, y, n); }) != 0)
        return KR_error_check();
    if (ctl.read_layers && !s.layer) layers_build(io, t.tag, b.get(), doc, ctl);
    return KR_error_check();
}

int32_t PSD_thumbnail_read(IO_context* io, void* controls, int32_t, int64_t) {
    fltr_position_guard guard(io);
    PsdDocument doc;
    {
        fltr_tag_scope t;
        IOb_scope b(io, t.tag, 65536, IOB_MODE_READ);
        if (b.status() != 0 || PSD_document_parse(io, b.get(), true, &doc) != 0) return KR_error_check();
    }
    if (controls) static_cast<PsdControlBlock*>(controls)->thumbnail_enable = 0;
    // Resource 1036 (or the older 1033) holds a JPEG stream; format 0 is raw pixels, not read.
    if (doc.thumbnail_at < 0 || doc.thumbnail_format == 0) return KR_FAIL(KR_E_IMAGE_DOES_NOT_CONTAIN_THUMBNAIL, 0, 0);
    if (IO_seek(io, doc.thumbnail_at, OS_SEEK_BEGIN) != doc.thumbnail_at)
        return KR_FAIL(KR_E_TIFF_SEEK_FAILURE, doc.thumbnail_at, 0);
    ORb_fltrm_READ_call(FLTRM_KIND_FORMAT, FMT_JPG, io, 1, 1, nullptr);
    return KR_error_check();
}
