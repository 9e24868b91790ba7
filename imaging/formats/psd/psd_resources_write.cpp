// The image resources a PSD or PSB document is saved with besides the writer's own: the extra
// channels' names and display infos, and the Photoshop resources the application's items carry.
// Items come as a reader reported them: a Photoshop document's resources, the resources of a JPEG's
// APP13 or a TIFF's tag 34377 (IPTC records inside resource 1028), an IPTC group of its own, an XMP
// packet (resource 1060) and the EXIF block of a JPEG's APP1 or a TIFF page's directories (resource
// 1058).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "colour/extra_channels.h"
#include "io/fltr_scopes.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "iptc.h"
#include "jfif_controls.h"
#include "metadata/xmp_writer.h"
#include "model/dib_info.h"
#include "model/px_colorspace.h"
#include "platform/common/byte_order.h"
#include "psd_pvt.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "tif_ifd_metadata.h"
#include "xif_calls.h"

namespace {

constexpr int32_t kIptcGroup = 7168;
constexpr int32_t kXmpGroup = 113;
constexpr int32_t kApp1 = 0xFFE1;
constexpr int32_t kTiffExifGroup = 74;  // a TIFF page's directories, as its reader reports them
constexpr int32_t kResourcesGroup = 2151;
constexpr int32_t kExifResource = 1058;
constexpr int32_t kIptcResource = 1028;
constexpr int32_t kXmpResource = 1060;

void record_append(std::vector<uint8_t>* out, int32_t id, const uint8_t* data, uint64_t size) {
    if (data && size > 0 && size < UINT32_MAX)
        TIF_PSIR_record_append(out, static_cast<uint16_t>(id), "", data, static_cast<uint32_t>(size));
}

void block_take(KR_memm_tag tag, uint8_t* block, uint64_t size, std::vector<uint8_t>* out) {
    if (block && size > 0) out->insert(out->end(), block, block + size);
    if (block) KR_MEMM_FREE(tag, block);
}

// The EXIF block the items of an APP1 segment describe, as the TIFF stream a resource holds.
void exif_take(IO_context* io, KR_memm_tag tag, const PXDIB* info, int32_t ifd, std::vector<uint8_t>* out) {
    if (!XIF_APP1_write || !XIF_info_create || !XIF_info_delete || !info) return;
    fltr_local_controls controls(JPG_CALLER_EXIF_JPEG);
    if (controls.status() != 0) return;
    controls.set("SAVE_THUMBNAIL", 0u);
    XIF_INFO* xif = XIF_info_create();
    if (!xif) return;
    const IO_metad_item current{"PSD", "IFD", ifd, 1, nullptr, 0, 0, 1};
    auto* c = static_cast<XIF_CONTROLS*>(controls.get());
    const int32_t before = KR_error_check();
    uint32_t size = 0;
    int32_t more = 1;
    XIF_APP1_write(io, tag, c, info, xif, nullptr, &size, &current, &more);
    if (KR_error_check() == before && size > 6) {
        std::vector<uint8_t> body(size, 0);
        int32_t no_more = 0;
        XIF_APP1_write(io, tag, c, info, xif, body.data(), &size, &current, &no_more);
        // Behind the segment's "Exif" name the block is a TIFF stream of its own.
        if (KR_error_check() == before) record_append(out, kExifResource, body.data() + 6, body.size() - 6);
    }
    XIF_info_delete(xif);
}

struct open_group {
    std::string name;
    int32_t id;
};

// Every resource id once, the first copy kept; the writer's own and the profile left out. The older
// thumbnail resource goes with the newer: either shows the picture as it was loaded, and the
// writer writes its own when asked.
std::vector<uint8_t> records_filter(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out;
    std::vector<int32_t> seen{PSD_RES_RESOLUTION, PSD_RES_CHANNEL_NAMES, PSD_RES_DISPLAY_INFO,
                              PSD_RES_THUMBNAIL,  PSD_RES_THUMBNAIL_OLD, PSD_RES_ICC};
    size_t at = 0;
    while (in.size() - at >= 12 && std::memcmp(in.data() + at, "8BIM", 4) == 0) {
        const int32_t id = load_be16(in.data() + at + 4);
        const size_t name_bytes = (size_t{in[at + 6]} + 2) & ~size_t{1};
        if (at + 6 + name_bytes + 4 > in.size()) break;
        const uint32_t size = load_be32(in.data() + at + 6 + name_bytes);
        const size_t end = at + 6 + name_bytes + 4 + size + (size & 1);
        if (end > in.size()) break;
        if (std::find(seen.begin(), seen.end(), id) == seen.end()) {
            seen.push_back(id);
            out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(at),
                       in.begin() + static_cast<std::ptrdiff_t>(end));
        }
        at = end;
    }
    return out;
}

}  // namespace

std::vector<uint8_t> PSD_channel_resources_build(KR_memm_tag tag, const PXDIB* converted, const PXDIB* page) {
    std::vector<uint8_t> out;
    for (const PXDIB* info : {converted, page}) {
        PXExtraChannelInfo** channels = nullptr;
        const int64_t count = info ? DIB_extra_channel_info_count_get(info) : 0;
        if (count <= 0 || DIB_extra_channel_info_pointer_get(info, &channels) != 0 || !channels) continue;
        const int32_t alpha = (DIB_colorspace_get(info) & (PX_COLORSPACE_ALPHA | PX_COLORSPACE_PALPHA)) ? 1 : 0;
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, PSD_CHANNELS_MAX));
        uint32_t names_size = 0;
        uint8_t* names = TIF_channel_names_block_create(tag, channels, n, &names_size, alpha);
        uint8_t* infos = TIF_display_info_block_create(tag, channels, n, alpha);
        // The names end with the last one: the block's padding is the record's, else readers find
        // one more, empty name.
        uint32_t used = 0;
        for (int32_t i = 0; names && i < n + alpha && used < names_size; ++i) used += 1u + names[used];
        if (names && infos) {
            record_append(&out, PSD_RES_DISPLAY_INFO, infos, uint64_t{TIF_DISPLAY_INFO_SIZE} * (n + alpha));
            record_append(&out, PSD_RES_CHANNEL_NAMES, names, std::min(used, names_size));
        }
        if (names) KR_MEMM_FREE(tag, names);
        if (infos) KR_MEMM_FREE(tag, infos);
        break;
    }
    return out;
}

void PSD_write_group_signal(IO_context* io, int32_t kind) {
    IO_metad_item item{"PSD", "PSD", static_cast<int32_t>(FMT_PSD), kind, nullptr, 0, 0, 1};
    IO_metad_item_set(io, &item);
}

std::vector<uint8_t> PSD_resources_collect(IO_context* io, KR_memm_tag tag, const PXDIB* info) {
    std::vector<uint8_t> all;
    std::vector<open_group> open;
    const int32_t before = KR_error_check();
    for (int32_t guard = 0; guard < (1 << 24) && KR_error_check() == before; ++guard) {
        const char* name = nullptr;
        int32_t id = 0, level = 0, type = 0, count = 0, flag = 0, answer = 0;
        uint32_t bytes = 0;
        void* value = nullptr;
        if (ORr_IO_metad_item_convert_add(io, tag, "PSD", &name, &id, &level, &value, &type, &count, &flag, &bytes,
                                          &answer) != 0 ||
            !answer)
            break;
        const std::string item = name ? name : "";
        const auto* p = static_cast<const uint8_t*>(value);
        if (item == "XMP" && id == kXmpGroup && level == 1) {
            char* packet = nullptr;
            uint32_t length = 0;
            if (ORr_PX_XMP_write(io, tag, 0, &packet, &length) == 0 && packet)
                record_append(&all, kXmpResource, reinterpret_cast<const uint8_t*>(packet), length);
            if (packet) ORr_PX_XMP_write_delete_buffer(packet);
        } else if (item == "XMP" && level == 2) {
            // A packet handed over whole, as a read reports it with parsing off.
            record_append(&all, kXmpResource, p, bytes);
        } else if (level == 1 && (item == "PhotoshopImageResource" || id == kResourcesGroup)) {
            // The walk takes the resources up to the end of the group that holds them.
            const bool inside = item == "PhotoshopImageResource";
            const int32_t end = inside ? (open.empty() ? -1 : open.back().id) : id;
            uint8_t* block = nullptr;
            uint32_t size = 0;
            int32_t more = 1;
            TIF_PSIR_block_create(io, tag, static_cast<int32_t>(FMT_PSD), end, id,
                                  inside ? "PhotoshopImageResource" : nullptr, &block, &size, &more);
            block_take(tag, block, size, &all);
            if (inside && !open.empty()) open.pop_back();
            if (!more) break;
        } else if (level == 1 && item == "IPTC" && id == kIptcGroup) {
            uint8_t* block = nullptr;
            uint64_t size = 0;
            int32_t more = 0;
            IPTC_block_create(io, tag, "PSD", -1, &block, &size, &more, 1);
            if (block && size > 0) record_append(&all, kIptcResource, block, size);
            if (block) KR_MEMM_FREE(tag, block);
        } else if (level == 1 && item == "IFD" && !open.empty() &&
                   (open.back().id == kApp1 || (open.back().id == kTiffExifGroup && open.back().name == "EXIF"))) {
            // The EXIF writer takes the segment's items up to its end.
            exif_take(io, tag, info, id, &all);
            open.pop_back();
        } else if (level == 1) {
            open.push_back({item, id});
        } else if (level == 3 && !open.empty() && open.back().id == id && open.back().name == item) {
            open.pop_back();
        }
        if (value) KR_MEMM_FREE(tag, value);
    }
    // A failing metadata step leaves the application's resources out, not the document.
    if (KR_error_check() != before) {
        if (before == 0) KR_error_clear();
        return {};
    }
    return records_filter(all);
}
