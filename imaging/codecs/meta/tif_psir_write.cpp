// Photoshop image-resource blocks a writer builds: from the caller's metadata items (the
// resources a reader reported, XMP as resource 1060, IPTC through the IPTC block builder), from
// the extra channels of a page (names 1006, display infos 1007), and the IPTC record of an
// existing block replaced by new IPTC bytes.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "colour/extra_channels.h"
#include "io/metad_items.h"
#include "iptc.h"
#include "metadata/xmp_writer.h"
#include "model/px_colorspace.h"
#include "model/px_pixel.h"
#include "platform/common/byte_order.h"
#include "runtime/gctrl.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "tif_ifd_metadata.h"

namespace {

// Builds Photoshop resource records in byte vectors and hands them out through block_out as memory
// of the caller's tag, or as null with an error recorded when that runs out. Record headers are
// big-endian whatever the file's byte order. TIF_PSIR_block_create turns a run of metadata items
// into records, and TIF_PSIR_channels_block_create pairs display infos with channel names.
// TIF_IPTC_to_PSIR_sync takes the IFD's IPTC bytes to TIF_PSIR_IPTC_replace, which rebuilds the
// block around them.
uint8_t* block_out(KR_memm_tag tag, const std::vector<uint8_t>& bytes) {
    auto* block = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, std::max<uint64_t>(bytes.size(), 1)));
    if (!block) {
        TIFW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, static_cast<int64_t>(bytes.size()) + 12);
        return nullptr;
    }
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

// The resource being collected; an id of -1 means that none is open.
struct pending_record {
    int32_t id = -1;
    std::string name;
    std::vector<uint8_t> data;
};

}  // namespace

// The length byte and name together are padded to even, so an empty name takes 2 bytes and "abc"
// takes 4. The size field leaves out the data's pad byte: 5 bytes of data are announced as 5 and
// take 6. Names are cut at 255 bytes, the most the length byte can tell.
void TIF_PSIR_record_append(std::vector<uint8_t>* out, uint16_t id, const std::string& name, const uint8_t* data,
                            uint32_t size) {
    out->insert(out->end(), {'8', 'B', 'I', 'M'});
    append_be16(*out, id);
    const size_t n = std::min<size_t>(name.size(), 255);
    out->push_back(static_cast<uint8_t>(n));
    out->insert(out->end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n));
    if ((n + 1) & 1) out->push_back(0);
    append_be32(*out, size);
    out->insert(out->end(), data, data + size);
    if (size & 1) out->push_back(0);
}

// Walks the metadata items, where level 1 opens a group, level 3 closes it and level 2 carries a
// value, and collects one resource at a time. It stops at the closing item of end_id, at the end
// of the items or on an error. *more is 0 once the items have run out and 1 after a stop at the
// closing item, so the caller knows whether to go on. current_name, when given, stands for an
// opening item that the caller has already fetched.
int32_t TIF_PSIR_block_create(IO_context* io, KR_memm_tag tag, int32_t group, int32_t end_id, int32_t current_id,
                              const char* current_name, uint8_t** block, uint32_t* size, int32_t* more) {
    if (block) *block = nullptr;
    if (size) *size = 0;
    const char* owner = TIF_metad_owner(group);
    std::vector<uint8_t> out;
    pending_record record;
    int32_t has_more = 1;
    const auto flush = [&] {
        // The profile travels in its own tag or segment, never inside the resources.
        if (record.id >= 0 && !record.data.empty() && record.id != 1039) {
            TIF_PSIR_record_append(&out, static_cast<uint16_t>(record.id), record.name, record.data.data(),
                                   static_cast<uint32_t>(record.data.size()));
        }
        // Resetting the record drops data that was not emitted and closes the resource.
        record = pending_record{};
    };
    bool first = current_name != nullptr;
    while (KR_error_check() == 0) {
        const char* name = nullptr;
        int32_t id = 0, level = 0, type = 0, count = 0, flag = 0, answer = 0;
        uint32_t bytes = 0;
        void* value = nullptr;
        if (first) {
            // The item the caller has fetched already opens a group.
            name = current_name;
            id = current_id;
            level = 1;
            answer = 1;
            first = false;
        } else if (ORr_IO_metad_item_convert_add(io, tag, owner, &name, &id, &level, &value, &type, &count, &flag,
                                                 &bytes, &answer) != 0) {
            break;
        }
        has_more = answer;
        if (!answer) break;
        const std::string item = name ? name : "";
        const auto* p = static_cast<const uint8_t*>(value);
        // Resources and IPTC records close with level 3 items of their own, which must not end the
        // walk even if their id equals end_id. The value is freed here because the break passes
        // over the free at the loop's end.
        if (level == 3 && id == end_id && item != "PhotoshopImageResource" && item != "IPTC_RECORD") {
            if (value) KR_MEMM_FREE(tag, value);
            break;
        }
        if (item == "XMP" && level != 3) {
            // There is only one pending record, so an open resource is emitted before XMP takes
            // its place.
            flush();
            if (level == 1) {
                char* packet = nullptr;
                uint32_t length = 0;
                if (ORr_PX_XMP_write(io, tag, 0, &packet, &length) == 0 && packet && length > 0) {
                    record.id = 1060;
                    record.data.assign(packet, packet + length);
                    flush();
                }
                // The packet has its own release call and does not go through KR_MEMM_FREE.
                if (packet) ORr_PX_XMP_write_delete_buffer(packet);
            } else if (p && count > 0) {
                record.id = 1060;
                record.data.assign(p, p + bytes);
                flush();
            }
        } else if (level == 1 && item == "PhotoshopImageResource") {
            flush();
            record.id = id;
        } else if (level == 3 && item == "PhotoshopImageResource") {
            flush();
        } else if (level == 2 && item == "Comment" && record.id >= 0 && p && record.data.empty()) {
            // The text may lack a terminator, so the search ends at the value's size or at 255. A
            // comment that comes after the DATA item is not used as the name.
            const auto* text = reinterpret_cast<const char*>(p);
            record.name.assign(text, strnlen(text, std::min<size_t>(bytes, 255)));
        } else if (level == 2 && item == "DATA" && record.id >= 0 && p) {
            record.data.assign(p, p + bytes);
        } else if (level == 1 && item == "IPTC" && id == 7168) {
            uint8_t* iptc = nullptr;
            uint64_t n = 0;
            int32_t iptc_more = 0;
            IPTC_block_create(io, tag, owner, -1, &iptc, &n, &iptc_more, 1);
            // The IPTC bytes become the data of the resource now open; it is emitted when that
            // resource closes. With none open they are dropped.
            if (record.id >= 0 && iptc && n > 0) record.data.assign(iptc, iptc + n);
            if (iptc) KR_MEMM_FREE(tag, iptc);
        }
        if (value) KR_MEMM_FREE(tag, value);
    }
    flush();
    if (more) *more = has_more;
    // Without any record, or after an error, *block stays null and *size 0.
    if (KR_error_check() == 0 && !out.empty() && block) {
        *block = block_out(tag, out);
        if (*block && size) *size = static_cast<uint32_t>(out.size());
    }
    return KR_error_check();
}

// Lists the names as length-prefixed strings, the alpha's first. A channel without a name still
// gets a zero length byte, so that names and display infos keep the same order. The pad byte
// counts in *size: "Transparency" and "Mask1" take 13 + 6 = 19 bytes and are padded to 20.
uint8_t* TIF_channel_names_block_create(KR_memm_tag tag, PXExtraChannelInfo* const* channels, int32_t count,
                                        uint32_t* size, int32_t alpha) {
    *size = 0;
    std::vector<uint8_t> out;
    const auto put_name = [&](const char* name) {
        const size_t n = name ? std::strlen(name) : 0;
        // The length byte holds the name's length modulo 256; names are cut so that it tells the truth.
        const size_t kept = std::min<size_t>(n, 255);
        out.push_back(static_cast<uint8_t>(kept));
        if (kept) out.insert(out.end(), name, name + kept);
    };
    if (alpha) put_name("Transparency");
    for (int32_t i = 0; i < count; ++i) {
        const char* name = nullptr;
        if (channels[i]) iPX_extra_channel_name_get(channels[i], &name);
        put_name(name);
    }
    if (out.empty()) return nullptr;
    if (out.size() & 1) out.push_back(0);
    uint8_t* block = block_out(tag, out);
    if (block) *size = static_cast<uint32_t>(out.size());
    return block;
}

// Emits one 14-byte record per channel, after one for the alpha if asked. No size is returned: the
// caller works it out from the number of channels, so no channel may be left out.
uint8_t* TIF_display_info_block_create(KR_memm_tag tag, PXExtraChannelInfo* const* channels, int32_t count,
                                       int32_t alpha) {
    std::vector<uint8_t> out;
    const auto put = [&](uint16_t space, const uint16_t c[4], uint16_t opacity, uint8_t kind) {
        append_be16(out, space);
        for (int k = 0; k < 4; ++k) append_be16(out, c[k]);
        append_be16(out, opacity);
        out.push_back(kind);
        out.push_back(0);
    };
    const uint16_t zero[4] = {0, 0, 0, 0};
    if (alpha) put(0, zero, 100, 1);
    for (int32_t i = 0; i < count; ++i) {
        PXExtraChannelInfo* info = channels[i];
        int32_t colour_type = 0, type = 0, mode = 0;
        int16_t opacity = 0;
        if (info) {
            iPX_extra_channel_color_type_get(info, &colour_type);
            iPX_extra_channel_type_get(info, &type);
            if (type == 1) iPX_extra_channel_mode_get(info, &mode);
            iPX_extra_channel_opacity_get(info, &opacity);
        }
        // Type 1 is a mask whose mode picks kind 0 or 1; other types become kind 2.
        // TIF_extra_channel_infos_create reads the kinds back the same way.
        const uint8_t kind = type == 1 ? (mode != 0 ? 1 : 0) : 2;
        uint16_t c[4] = {0, 0, 0, 0};
        if (colour_type == 1) {
            int32_t space = 0;
            iPX_extra_channel_colorspace_get(info, &space);
            PXPixel* pixel = nullptr;
            iPX_extra_channel_color_value_copy_get(info, &pixel);
            // A record has room for four components; those the pixel lacks stay 0.
            const int32_t channels_in =
                pixel ? static_cast<int32_t>(std::min<int64_t>(iPX_pixel_channel_count_get(pixel), 4)) : 0;
            for (int32_t k = 0; k < channels_in; ++k) c[k] = static_cast<uint16_t>(iPX_pixel_value_get(pixel, k));
            if (pixel) iPX_pixel_delete(pixel);
            uint16_t out_space = 0;
            if ((space & 0xFF) == PX_COLORSPACE_LAB) {
                out_space = 7;
                c[0] = static_cast<uint16_t>(int64_t{c[0]} * 10000 / 32767);
                for (int k = 1; k < 3; ++k) {
                    const int16_t d = static_cast<int16_t>(c[k] - 32767);
                    c[k] = d > 0 ? static_cast<uint16_t>(d * 100 / 255) : 0;
                }
            } else if ((space & 0xFF) == PX_COLORSPACE_CMYK) {
                out_space = 2;
            }
            put(out_space, c, static_cast<uint16_t>(std::clamp<int32_t>(opacity, 0, 100)), kind);
        } else if (colour_type == 2) {
            int32_t vendor = 0;
            int64_t colour = 0;
            iPX_extra_channel_vendor_ID_get(info, &vendor);
            iPX_extra_channel_color_ID_get(info, &colour);
            // Takes the id apart into 16-bit pieces: 4295098371 gives 1, 2 and 3.
            c[0] = static_cast<uint16_t>(colour >> 32);
            c[1] = static_cast<uint16_t>(colour >> 16);
            c[2] = static_cast<uint16_t>(colour);
            put(static_cast<uint16_t>(vendor), c, static_cast<uint16_t>(std::clamp<int32_t>(opacity, 0, 100)), kind);
        } else {
            // A channel without a usable colour still fills its place, with a kind that is read
            // back as unknown.
            put(0, zero, 0, 255);
        }
    }
    if (out.empty()) return nullptr;
    return block_out(tag, out);
}

// Both resources are needed: if either part cannot be made, *block stays null. With no alpha and
// no channels that is the normal result and not an error. The two parts are copied into the
// records, so they are freed on every path.
int32_t TIF_PSIR_channels_block_create(KR_memm_tag tag, PXExtraChannelInfo* const* channels, int32_t count,
                                       int32_t alpha, uint8_t** block, uint32_t* size) {
    *block = nullptr;
    *size = 0;
    uint32_t names_size = 0;
    uint8_t* names = TIF_channel_names_block_create(tag, channels, count, &names_size, alpha);
    uint8_t* infos = TIF_display_info_block_create(tag, channels, count, alpha);
    const uint32_t infos_size = static_cast<uint32_t>(count + (alpha ? 1 : 0)) * TIF_DISPLAY_INFO_SIZE;
    if (names && infos && names_size > 0) {
        std::vector<uint8_t> out;
        TIF_PSIR_record_append(&out, 1007, "", infos, infos_size);
        TIF_PSIR_record_append(&out, 1006, "", names, names_size);
        *block = block_out(tag, out);
        if (*block) *size = static_cast<uint32_t>(out.size());
    }
    if (names) KR_MEMM_FREE(tag, names);
    if (infos) KR_MEMM_FREE(tag, infos);
    return KR_error_check();
}

// Returns true and warns once when more than allowed IPTC entries are present; allowed = 1 warns
// at the second. *first points into the IFD's own entries, so it must not be used after the IFD
// has been reallocated.
bool TIF_IPTC_repeat_warn(TIF_IFD* ifd, uint32_t allowed, TIF_ENTRY** first) {
    if (first) *first = nullptr;
    if (!ifd) return false;
    uint32_t seen = 0;
    for (uint32_t i = 0; i < ifd->count; ++i) {
        if (ifd->entries[i].tag != TIF_TAG_IPTC) continue;
        if (first && !*first) *first = &ifd->entries[i];
        if (++seen > allowed) {
            TIFW_WARN(KR_E_TIFF_IFD_PROC_FAILED, i + 1, 0, "Repeated IPTC NAA tag found in the IFD.");
            return true;
        }
    }
    return false;
}

// Replaces the data of the first non-empty resource 1028 and keeps the records around it. The
// entry's count is taken as its length in bytes, so it must have a one-byte type. A block without
// such a record is left as it is; none is added.
int32_t TIF_PSIR_IPTC_replace(KR_memm_tag tag, TIF_ENTRY* entry, const uint8_t* iptc, uint32_t length) {
    if (!entry || !entry->value || !iptc) return KR_error_check();
    const auto* p = reinterpret_cast<const uint8_t*>(entry->value);
    const uint64_t total = entry->count;
    for (uint64_t at = 0; total - at >= 4 && std::memcmp(p + at, "8BIM", 4) == 0;) {
        // The shortest record is 12 bytes: signature 4, id 2, empty name 2, size 4.
        if (total - at < 12) break;
        const uint16_t id = load_be16(p + at + 4);
        // Length byte plus name, rounded up to even: a length of 3 gives 4, and 4 gives 6.
        const uint64_t name_bytes = (1 + uint64_t{p[at + 6]} + 1) & ~uint64_t{1};
        const uint64_t size_at = at + 6 + name_bytes;
        if (size_at + 4 > total) break;
        const uint32_t size = load_be32(p + size_at);
        const uint64_t data_at = size_at + 4;
        if (size > total - data_at) break;
        const uint64_t next = data_at + size + (size & 1);
        if (id == 1028 && size != 0) {
            // Everything up to the size field is copied, so the record keeps its id and name.
            std::vector<uint8_t> out(p, p + size_at);
            append_be32(out, length);
            out.insert(out.end(), iptc, iptc + length);
            if (length & 1) out.push_back(0);
            if (next < total) out.insert(out.end(), p + next, p + total);
            uint8_t* block = block_out(tag, out);
            if (!block) return KR_error_check();
            // The new block is complete before the old value is freed, because it was copied from
            // that value and a failed allocation must leave the entry usable.
            KR_MEMM_FREE(tag, reinterpret_cast<void*>(entry->value));
            entry->value = reinterpret_cast<uintptr_t>(block);
            entry->count = static_cast<uint32_t>(out.size());
            return KR_error_check();
        }
        at = next;
    }
    return KR_error_check();
}

// Brings the IPTC record inside tag 34377 into line with the IFD's own IPTC entry. Nothing changes
// when either entry is missing or when the IPTC tag is repeated, since it would not be clear which
// one counts.
int32_t TIF_IPTC_to_PSIR_sync(KR_memm_tag tag, TIF_IFD* ifd, uint32_t byte_order) {
    if (!ifd) return KR_error_check();
    TIF_ENTRY* iptc = nullptr;
    if (TIF_IPTC_repeat_warn(ifd, 1, &iptc)) return KR_error_check();
    TIF_ENTRY* resources = TIF_IFD_tag_find(ifd, 0, 34377);
    if (!iptc || !iptc->value || !resources) return KR_error_check();
    // The IPTC bytes: count values of the entry's type (ASCII or UNDEFINED as written, LONG as some
    // writers store them).
    const int32_t unit = std::max(TIF_type_size_get(iptc->type), 1);
    const uint64_t length = uint64_t{iptc->count} * static_cast<uint64_t>(unit);
    // The size field of a resource has 32 bits, so longer data cannot be stored.
    if (length == 0 || length > UINT32_MAX) return KR_error_check();
    // The resource block's bytes are its count only for byte types.
    if (TIF_type_size_get(resources->type) != 1) return KR_error_check();
    const auto* values = reinterpret_cast<const uint8_t*>(iptc->value);
    if (unit != 2 && unit != 4) return TIF_PSIR_IPTC_replace(tag, resources, values, static_cast<uint32_t>(length));
    // SHORT or LONG values are held in host order and written in the block's: the stream the
    // resource carries is the one a reader of the IPTC entry finds in the file.
    std::vector<uint8_t> stream(static_cast<size_t>(length));
    const bool big = byte_order == IO_BYTE_ORDER_MM;
    // The LONG 0x1C020000 becomes 1C 02 00 00 for an MM file and 00 00 02 1C for an II file,
    // whatever the host's order.
    for (size_t at = 0; at + static_cast<size_t>(unit) <= stream.size(); at += static_cast<size_t>(unit)) {
        if (unit == 2) {
            uint16_t v;
            std::memcpy(&v, values + at, 2);
            big ? store_be16(stream.data() + at, v) : store_le16(stream.data() + at, v);
        } else {
            uint32_t v;
            std::memcpy(&v, values + at, 4);
            big ? store_be32(stream.data() + at, v) : store_le32(stream.data() + at, v);
        }
    }
    return TIF_PSIR_IPTC_replace(tag, resources, stream.data(), static_cast<uint32_t>(length));
}
