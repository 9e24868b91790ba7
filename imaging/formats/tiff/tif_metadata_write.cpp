// The metadata a TIFF page is saved with: the caller's items (a "TIFF" group holding "IFD" 0, as
// the reader reports them) become entries of the page's IFD, tags the writer computes offered to
// the caller for a changed value, the ICC profile, and the caller's own tags.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "colour/icc_manager.h"
#include "colour/io_colour.h"
#include "io/fltrm_manager.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "iptc.h"
#include "model/dib_info.h"
#include "model/px_colorspace.h"
#include "metadata/xmp_reader.h"
#include "metadata/xmp_writer.h"
#include "runtime/gctrl.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "tif_metadata.h"

namespace {

constexpr int32_t kIptcGroup = 7168;

struct fetched {
    const char* name = nullptr;
    int32_t id = 0, level = 0, type = 0, count = 0, flag = 0, answer = 0;
    uint32_t size = 0;
    void* value = nullptr;
};

bool fetch(IO_context* io, KR_memm_tag tag, const char* owner, bool convert, fetched* f) {
    *f = fetched{};
    if (convert) {
        if (ORr_IO_metad_item_convert_add(io, tag, owner, &f->name, &f->id, &f->level, &f->value, &f->type, &f->count,
                                          &f->flag, &f->size, &f->answer) != 0)
            return false;
        return f->answer != 0;
    }
    IO_metad_item item{owner, nullptr, 0, 0, nullptr, 0, 0, 0};
    f->answer = IO_metad_item_add(io, &item);
    f->name = item.name;
    f->id = item.id;
    f->level = item.level;
    f->type = item.type;
    f->count = item.count;
    f->flag = item.flag;
    // Unconverted values stay the callback's: they are copied where they are used.
    f->value = const_cast<void*>(item.value);
    f->size =
        static_cast<uint32_t>(std::max<int64_t>(0, int64_t{item.count} * std::max(metad_value_size(item.type), 1)));
    return f->answer != 0;
}

void release(KR_memm_tag tag, fetched* f, bool convert) {
    if (convert && f->value) KR_MEMM_FREE(tag, f->value);
    f->value = nullptr;
}

bool is(const fetched& f, const char* name) { return f.name && std::strcmp(f.name, name) == 0; }

// Items up to the end of a group (same name and id), unconverted.
void group_skip(IO_context* io, KR_memm_tag tag, const char* owner, const std::string& name, int32_t id) {
    fetched f;
    for (int32_t depth = 0; fetch(io, tag, owner, false, &f);) {
        const bool same = f.name && name == f.name && f.id == id;
        if (f.level == 1 && same) ++depth;
        if (f.level == 3 && same) {
            if (depth == 0) return;
            --depth;
        }
    }
}

// TIFF field types of item value types, and back.
uint16_t tiff_type_of(int32_t value_type) {
    switch (value_type) {
        case METAD_INT8: return TIF_SBYTE;
        case METAD_UINT8: return TIF_BYTE;
        case METAD_INT16: return TIF_SSHORT;
        case METAD_UINT16: return TIF_SHORT;
        case METAD_INT32: return TIF_SLONG;
        case METAD_UINT32: return TIF_LONG;
        case METAD_ASCII: return TIF_ASCII;
        case METAD_RATIONAL_UINT32: return TIF_RATIONAL;
        case METAD_RATIONAL_INT32: return TIF_SRATIONAL;
        case METAD_FLOAT: return TIF_FLOAT;
        case METAD_DOUBLE: return TIF_DOUBLE;
        case METAD_UNDEFINED: return TIF_UNDEFINED;
        default: return 0;
    }
}

bool read_only(uint16_t number) {
    const TIF_TAG_NAME* row = TIF_tag_name_find(TIF_TIFF_TAG_NAMES, 171, -1, number);
    return row && row->tag == number && row->read_only != 0;
}

// A metadata update replaces the page's own values with the caller's; a save keeps the ones the
// writer made.
thread_local bool t_replace = false;

// An entry from an item's value, appended only where the IFD has none with that tag.
int32_t entry_append(KR_memm_tag tag, TIF_IFD** ifd, int32_t ifd_id, uint16_t number, uint16_t type, uint32_t count,
                     const void* bytes, uint32_t length) {
    if (!bytes || length == 0 || count == 0 || type == 0) return 0;
    // The TIFF dictionary speaks for IFD0 and IFD1 only; an EXIF, GPS or maker-note IFD numbers its
    // tags its own way, and its caller checks them against its own dictionary.
    if ((ifd_id == 0 || ifd_id == 1) && read_only(number)) return 0;
    if (TIF_IFD_tag_find(*ifd, 0, number)) {
        if (!t_replace) return 0;
        TIF_IFD_entry_remove(*ifd, number);
    }
    // Offsets into the source file mean nothing in the new one; the profile has its own road.
    if ((ifd_id == 0 || ifd_id == 1) && (number == 34665 || number == 34853 || number == 34675)) return 0;
    if (ifd_id == 34665 && number == 40965) return 0;
    return TIF_IFD_entry_set(tag, ifd, 0, number, type, count, bytes, length);
}

int32_t xmp_tag(IO_context* io, KR_memm_tag tag, TIF_IFD** ifd, int32_t ifd_id) {
    char* packet = nullptr;
    uint32_t length = 0;
    ORr_PX_XMP_write(io, tag, 0, &packet, &length);
    int32_t r = 0;
    if (packet && length > 0) r = entry_append(tag, ifd, ifd_id, 700, TIF_BYTE, length, packet, length);
    if (packet) ORr_PX_XMP_write_delete_buffer(packet);
    return r;
}

}  // namespace

int32_t TIF_IPTC_save_check(TIF_IFD* ifd, int32_t flag, int32_t* answer) {
    int32_t on = 0;
    ORb_fltrm_ctrl_get(FLTRM_KIND_FORMAT, 40, "SAVE_IPTC_NAA", 0, nullptr, nullptr, &on, sizeof on);
    *answer = on;
    // Items add an IPTC entry: one the IFD holds already would be repeated.
    if (on && flag == 0 && ifd && TIF_IPTC_repeat_warn(ifd, 0, nullptr)) *answer = 0;
    return KR_error_check();
}

int32_t TIF_metad_item_to_tag(IO_context* io, KR_memm_tag tag, int32_t group, TIF_IFD** ifd, int32_t ifd_id,
                              const char* name, int32_t kind, int32_t id, int32_t type, const void* value,
                              int32_t count, uint32_t size) {
    const char* owner = TIF_metad_owner(group);
    if (kind == 1) {
        const std::string group_name = name ? name : "";
        if (group_name == "IPTC" && id == kIptcGroup && ifd_id == 0) {
            int32_t on = 0;
            TIF_IPTC_save_check(*ifd, t_replace ? 1 : 0, &on);
            if (!on) {
                group_skip(io, tag, owner, group_name, id);
                return KR_error_check();
            }
            uint8_t* block = nullptr;
            uint64_t n = 0;
            int32_t more = 0;
            IPTC_block_create(io, tag, owner, -1, &block, &n, &more, 1);
            if (block && n > 0 && n <= UINT32_MAX)
                entry_append(tag, ifd, ifd_id, TIF_TAG_IPTC, TIF_ASCII, static_cast<uint32_t>(n), block,
                             static_cast<uint32_t>(n));
            return KR_error_check();
        }
        if (id == 34377 && ifd_id == 0) {
            // The resources follow the group's own TagType and TagCount.
            fetched f;
            while (fetch(io, tag, owner, true, &f) && (is(f, "TagType") || is(f, "TagCount"))) release(tag, &f, true);
            uint8_t* block = nullptr;
            uint32_t n = 0;
            int32_t more = 0;
            if (f.answer) {
                if (f.level == 3 && f.id == 34377) {
                    release(tag, &f, true);
                    return KR_error_check();
                }
                const std::string first = f.name ? f.name : "";
                release(tag, &f, true);
                TIF_PSIR_block_create(io, tag, group, 34377, f.id, first.c_str(), &block, &n, &more);
            }
            if (block && n > 0) entry_append(tag, ifd, ifd_id, 34377, TIF_BYTE, n, block, n);
            return KR_error_check();
        }
        group_skip(io, tag, owner, group_name, id);
        return KR_error_check();
    }
    if (kind != 2) {
        return TIFW_ERR_TEXT(KR_E_INCOMING_PARAMETER_INVALID_4880, kind, id, "Unexpected metadata");
    }
    const uint16_t tiff_type = tiff_type_of(type);
    if (tiff_type == 0 || id < 0 || id > 65535 || !value) return 0;
    if (tiff_type == TIF_ASCII) {
        // Text gets its terminating NUL.
        std::string text(static_cast<const char*>(value), std::min<size_t>(size, static_cast<size_t>(count)));
        text = text.c_str();
        const auto n = static_cast<uint32_t>(text.size() + 1);
        return entry_append(tag, ifd, ifd_id, static_cast<uint16_t>(id), TIF_ASCII, n, text.c_str(), n);
    }
    const uint32_t length = std::min<uint32_t>(size, static_cast<uint32_t>(count) * TIF_type_size_get(tiff_type));
    return entry_append(tag, ifd, ifd_id, static_cast<uint16_t>(id), tiff_type,
                        length / std::max(TIF_type_size_get(tiff_type), 1), value, length);
}

int32_t TIF_metad_IFD_write(IO_context* io, KR_memm_tag tag, TIF_INFO* info, TIF_IFD** ifd, int32_t ifd_id,
                            int32_t* more) {
    (void)info;
    fetched f;
    *more = 0;
    while (KR_error_check() == 0 && fetch(io, tag, "TIFF", true, &f)) {
        *more = 1;
        if (f.level == 3 && is(f, "IFD") && f.id == ifd_id) {
            release(tag, &f, true);
            break;
        }
        const std::string name = f.name ? f.name : "";
        if (f.level == 1 && name == "IFD") {
            release(tag, &f, true);
            group_skip(io, tag, "TIFF", name, f.id);
        } else if (f.level == 1 && name == "XMP" && ORr_PX_XMP_parse_on()) {
            release(tag, &f, true);
            xmp_tag(io, tag, ifd, ifd_id);
        } else {
            TIF_metad_item_to_tag(io, tag, 40, ifd, ifd_id, f.name, f.level, f.id, f.type, f.value, f.count, f.size);
            release(tag, &f, true);
        }
    }
    return KR_error_check();
}

int32_t TIF_metad_write(IO_context* io, KR_memm_tag tag, TIF_INFO* info, int32_t flag) {
    struct replace_scope {
        explicit replace_scope(bool on) { t_replace = on; }
        ~replace_scope() { t_replace = false; }
    } scope(flag != 0);
    fetched f;
    bool found = false;
    while (KR_error_check() == 0 && fetch(io, tag, "TIFF", false, &f)) {
        if (is(f, "XMP") && ORr_PX_XMP_parse_on()) {
            if (f.level == 1) xmp_tag(io, tag, &info->ifd, 0);
            continue;
        }
        if (f.level == 1 && ((is(f, "TIFF") && f.id == 40) || (is(f, "EXIF") && f.id == 74))) {
            found = true;
            break;
        }
    }
    if (!found) return 0;
    while (KR_error_check() == 0 && fetch(io, tag, "TIFF", true, &f)) {
        const std::string name = f.name ? f.name : "";
        release(tag, &f, true);
        if (f.level == 3 && ((name == "TIFF" && f.id == 40) || (name == "EXIF" && f.id == 74))) break;
        if (f.level == 1 && name == "IFD") {
            if (f.id == 0) {
                int32_t more = 0;
                TIF_metad_IFD_write(io, tag, info, &info->ifd, 0, &more);
            } else {
                group_skip(io, tag, "TIFF", name, f.id);
            }
        }
    }
    return 1;
}

namespace {

int32_t value_type_of(uint16_t tiff_type) {
    for (int32_t t : {METAD_INT8, METAD_UINT8, METAD_INT16, METAD_UINT16, METAD_INT32, METAD_UINT32, METAD_ASCII,
                      METAD_RATIONAL_UINT32, METAD_RATIONAL_INT32, METAD_FLOAT, METAD_DOUBLE, METAD_UNDEFINED})
        if (tiff_type_of(t) == tiff_type) return t;
    return 0;
}

// The profile the caller hands over for the page (IO_ICC_set), in place of any the IFD holds;
// false when the caller gives none.
bool caller_profile_apply(IO_context* io, KR_memm_tag tag, TIF_INFO* info) {
    const void* bytes = nullptr;
    int64_t length = 0;
    IO_ICC_set(io, &bytes, &length);
    if (!bytes || length <= 0 || length > UINT32_MAX) return false;
    TIF_IFD_entry_remove(info->ifd, 34675);
    TIF_IFD_entry_set(tag, &info->ifd, 0, 34675, TIF_UNDEFINED, static_cast<uint32_t>(length), bytes,
                      static_cast<uint32_t>(length));
    return true;
}

}  // namespace

int32_t TIF_tag_metad_apply(IO_context* io, KR_memm_tag tag, int32_t group, TIF_IFD** ifd, int32_t slot,
                            int32_t force_read_only) {
    if (!ifd || !*ifd) return 0;
    TIF_ENTRY* e = TIF_IFD_tag_find(*ifd, slot, 0);
    if (!e || !e->value) return 0;
    const int32_t type = value_type_of(e->type);
    if (type == 0) return 0;
    const TIF_TAG_NAME* row = TIF_tag_name_find(TIF_TIFF_TAG_NAMES, 171, -1, e->tag);
    const char* name = row && row->tag == e->tag ? row->name : "UNDEFINED";
    const int32_t locked = force_read_only || (row && row->tag == e->tag && row->read_only);
    const int32_t count =
        e->type == TIF_ASCII && e->count > 0 ? static_cast<int32_t>(e->count - 1) : static_cast<int32_t>(e->count);
    void* value = nullptr;
    int32_t out_type = 0, out_count = 0, answer = 0;
    uint32_t out_size = 0;
    ORr_IO_metad_item_convert_set(io, tag, TIF_metad_owner(group), name, e->tag, 2,
                                  reinterpret_cast<const void*>(e->value), type, count, locked, &value, &out_type,
                                  &out_count, &out_size, &answer);
    if (answer && value && !locked && out_size > 0) {
        // The entry keeps its type; text gets its terminating NUL.
        const uint16_t number = e->tag, field = e->type;
        std::string text;
        const void* bytes = value;
        uint32_t length = out_size;
        uint32_t n = static_cast<uint32_t>(out_count);
        if (out_type == METAD_ASCII) {
            text.assign(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), out_size));
            bytes = text.c_str();
            n = length = static_cast<uint32_t>(text.size() + 1);
        }
        // A reply of another type keeps the entry's: the count never reaches past the bytes given.
        n = std::min<uint32_t>(n, length / static_cast<uint32_t>(std::max(TIF_type_size_get(field), 1)));
        if (n > 0) TIF_IFD_entry_set(tag, ifd, slot, number, field, n, bytes, length);
    }
    if (value) KR_MEMM_FREE(tag, value);
    return KR_error_check();
}

int32_t TIF_user_tags_apply(IO_context* io, KR_memm_tag tag, TIF_INFO* info) {
    if (!IO_tag_user_get_exists(io)) return 0;
    // A caller's tag replaces the page's own of the same number unless the writer computes that
    // tag; a tag is never written twice.
    const auto apply = [&](uint32_t number, int32_t type, const uint8_t* bytes, int32_t size) {
        if (number == 0 || number > 65535 || size <= 0 || type < 1 || type > 12) return;
        const auto n16 = static_cast<uint16_t>(number);
        if (read_only(n16) || n16 == 273 || n16 == 279 || n16 == 324 || n16 == 325) return;
        const int32_t unit = std::max(TIF_type_size_get(static_cast<uint32_t>(type)), 1);
        const uint32_t count = static_cast<uint32_t>(size / unit);
        if (count == 0) return;
        TIF_IFD_entry_remove(info->ifd, n16);
        TIF_IFD_entry_set(tag, &info->ifd, 0, n16, static_cast<uint16_t>(type), count, bytes,
                          count * static_cast<uint32_t>(unit));
    };
    // Each callback is asked for a tag's size (no buffer), then for its bytes; the instance's one
    // once, the save callback until it has no more.
    const auto ask = [&](int32_t flags) {
        uint32_t number = 0;
        int32_t type = 0, size = 0;
        if (!IO_tag_user_CB_get(io, &number, &type, nullptr, &size, flags) || size <= 0 || size > (1 << 24))
            return false;
        std::vector<uint8_t> buffer(static_cast<size_t>(size));
        int32_t got = 0;
        if (!IO_tag_user_CB_get(io, &number, &type, buffer.data(), &got, flags)) return false;
        if (got > 0 && got <= size) apply(number, type, buffer.data(), got);
        return true;
    };
    ask(2);
    for (int32_t k = 0; k < 65536 && KR_error_check() == 0 && ask(1); ++k) {
    }
    return KR_error_check();
}

int32_t TIF_metadata_tags_set(IO_context* io, KR_memm_tag tag, TIF_INFO* info, const TiffControlBlock*) {
    // The page's extra channels as Photoshop resources, before the items (a resource group among
    // them then finds the tag present).
    const PXDIB* source = io ? io->saved_info : nullptr;
    if (source && info->extra_count > 0) {
        PXExtraChannelInfo** channels = nullptr;
        const int64_t count = DIB_extra_channel_info_count_get(source);
        if (count > 0 && DIB_extra_channel_info_pointer_get(source, &channels) == 0 && channels) {
            const int32_t alpha = (DIB_colorspace_get(source) & (PX_COLORSPACE_ALPHA | PX_COLORSPACE_PALPHA)) ? 1 : 0;
            uint8_t* block = nullptr;
            uint32_t size = 0;
            TIF_PSIR_channels_block_create(tag, channels, static_cast<int32_t>(std::min<int64_t>(count, 64)), alpha,
                                           &block, &size);
            if (block && size > 0) TIF_IFD_entry_set(tag, &info->ifd, 0, 34377, TIF_BYTE, size, block, size);
        }
    }
    // Tags the writer computed, offered to the caller for a value of its own.
    for (int32_t slot : std::initializer_list<int32_t>{
             TIF_SLOT_FILL_ORDER, TIF_SLOT_RESOLUTION_UNIT, TIF_SLOT_X_RESOLUTION, TIF_SLOT_Y_RESOLUTION,
             TIF_SLOT_PAGE_NUMBER, TIF_SLOT_SOFTWARE, TIF_SLOT_DATE_TIME, TIF_SLOT_ARTIST, TIF_SLOT_DOCUMENT_NAME}) {
        TIF_tag_metad_apply(io, tag, 40, &info->ifd, slot, 0);
    }
    // The profile: one the caller hands over, else the page's own.
    if (KR_error_check() == 0 && !caller_profile_apply(io, tag, info)) {
        CPH* profile = nullptr;
        IO_ICC_output_profile_get(io, &profile);
        void* exported = nullptr;
        uint32_t size = 0;
        if (profile && ORr_cph_profile_export(profile, tag, &exported, &size) == 0 && exported && size > 0)
            TIF_IFD_entry_set(tag, &info->ifd, 0, 34675, TIF_UNDEFINED, size, exported, size);
    }
    if (KR_error_check() == 0 && TIF_metad_write(io, tag, info, 0) == 0 && KR_error_check() == 0)
        TIF_user_tags_apply(io, tag, info);
    return KR_error_check();
}

int32_t TIF_metadata_tags_set_update(IO_context* io, KR_memm_tag tag, TIF_INFO* info, const TiffControlBlock*) {
    for (int32_t slot : std::initializer_list<int32_t>{TIF_SLOT_RESOLUTION_UNIT, TIF_SLOT_X_RESOLUTION,
                                                       TIF_SLOT_Y_RESOLUTION, TIF_SLOT_SOFTWARE, TIF_SLOT_DATE_TIME,
                                                       TIF_SLOT_ARTIST, TIF_SLOT_DOCUMENT_NAME}) {
        TIF_tag_metad_apply(io, tag, 40, &info->ifd, slot, 0);
    }
    // A profile the caller hands over replaces the page's.
    if (KR_error_check() == 0) caller_profile_apply(io, tag, info);
    if (KR_error_check() == 0) TIF_metad_write(io, tag, info, 1);
    return KR_error_check();
}
