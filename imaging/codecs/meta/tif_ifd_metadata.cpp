// The metadata of a TIFF page as items for the context's metadata callback: every tag of the
// page's IFD (and of its sub-IFDs) named from the tag dictionary, with the values that carry a
// format of their own handed to their readers: Photoshop image resources, IPTC-NAA datasets, XMP
// packets and the ICC profile (attached to the image being loaded).
#include <algorithm>
#include <cstring>

#include "colour/icc_profile.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "iptc.h"
#include "metadata/xmp_reader.h"
#include "platform/common/byte_order.h"
#include "runtime/gctrl.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "tif_ifd_metadata.h"

namespace {

// Walks the entries of an IFD and turns them into metadata items sent through one reporter, nested
// IFDs becoming groups inside the same stream. ifd_report and subifd_report call each other,
// carrying the depth, the name dictionary and the page description down unchanged except for the
// depth. The four tags here leave the plain path: their bytes, put back into file order where
// needed, go to a reader of their own, and ICC also stays a plain item. Photoshop blocks are
// walked record by record, and two of their resources fill fields of the page description. Group
// begins and ends must stay paired, on error paths too.
constexpr uint16_t kTagPhotoshop = 34377;
constexpr uint16_t kTagXmp = 700;
constexpr uint16_t kTagIcc = 34675;

struct reporter {
    IO_context* io;
    KR_memm_tag tag;
    const char* owner;
};

// Kind 1 opens a group, 3 closes it and 2 carries a value. A negative flag means the caller gave
// none: it becomes 0 for a value and 1 for a group begin or end.
int32_t item(const reporter& r, const char* name, int32_t id, int32_t kind, const void* value = nullptr,
             int32_t type = 0, int32_t count = 0, int32_t flag = -1) {
    if (flag < 0) flag = kind == 2 ? 0 : 1;
    return ORr_IO_metad_item_convert_get(r.io, r.tag, r.owner, name, id, kind, value, type, count, flag);
}

// The count an entry's value is reported with: text up to its first NUL, without the terminator.
int32_t item_count(const TIF_ENTRY& e) {
    if (e.type != TIF_ASCII) return static_cast<int32_t>(std::min<uint32_t>(e.count, INT32_MAX));
    if (e.count == 0 || !e.value) return 0;
    const auto* text = reinterpret_cast<const char*>(e.value);
    // The last byte is taken as the terminator and not searched. Six bytes "Canon" plus NUL give
    // 5, "ab", NUL, "cd", NUL give 2, and a text with no NUL at all gives count - 1.
    const uint32_t n = e.count - 1;
    const void* nul = std::memchr(text, 0, n);
    return static_cast<int32_t>(nul ? static_cast<const char*>(nul) - text : n);
}

// Bytes held by an entry's value (sub-IFD pointer arrays hold none a reader could use).
uint64_t value_bytes(const TIF_ENTRY& e) {
    // Widened to 64 bits before multiplying, since a 32-bit product could wrap for a large count.
    return uint64_t{e.count} * static_cast<uint64_t>(TIF_type_size_get(e.type));
}

// The bytes of a SHORT, LONG or DOUBLE value as a big-endian file holds them (a copy under tag),
// or null.
const uint8_t* file_order_copy(KR_memm_tag tag, const TIF_ENTRY& e) {
    const int32_t unit = TIF_type_size_get(e.type);
    const uint64_t size = value_bytes(e);
    // The extra byte keeps the request above zero when the entry has no elements.
    auto* copy = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, size + 1));
    if (!copy) {
        TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, static_cast<int64_t>(size + 1));
        return nullptr;
    }
    std::memcpy(copy, reinterpret_cast<const void*>(e.value), size);
    // Rationals are pairs of 32-bit values.
    const int32_t word = e.type == TIF_RATIONAL || e.type == TIF_SRATIONAL ? 4 : unit;
    // Reversing each word gives big-endian bytes from a little-endian host's values: a SHORT held
    // as 42 38 becomes 38 42, the "8B" that opens a Photoshop record.
    for (uint64_t at = 0; at + word <= size; at += word) std::reverse(copy + at, copy + at + word);
    return copy;
}

struct names {
    const TIF_TAG_NAME* dictionary;
    int32_t rows;
};

// Row -1 asks for a search by tag. A tag the dictionary lacks takes the name and flag of row 0;
// "UNDEFINED" appears only when there is no dictionary or it has no rows.
void name_of(const names& n, uint16_t tag, const char** name, int32_t* flag) {
    const TIF_TAG_NAME* row = TIF_tag_name_find(n.dictionary, n.rows, -1, tag);
    *name = row ? row->name : "UNDEFINED";
    *flag = row ? static_cast<int32_t>(row->read_only) : 0;
}

// Sends the entry's value as it lies in memory, in host order. A field type without a metadata
// type, or an entry without a value, makes no item and returns 0.
int32_t plain_item(const reporter& r, const TIF_ENTRY& e, const char* name, int32_t flag) {
    int32_t type = 0, second = 0;
    TIF_metad_type_get(e.type, &type, &second);
    if (type == 0 || !e.value) return 0;
    return item(r, name, e.tag, 2, reinterpret_cast<const void*>(e.value), type, item_count(e), flag);
}

// Declared ahead because it and subifd_report call each other.
int32_t ifd_report(const reporter& r, int32_t format, TIF_IFD* ifd, const names& n, TIF_INFO* info, int32_t depth);

int32_t subifd_report(const reporter& r, int32_t format, const TIF_ENTRY& e, const char* name, const names& n,
                      TIF_INFO* info, int32_t depth) {
    int32_t result = 0;
    if (!e.value) return 0;
    // The value of such an entry is an array of count pointers to IFDs already read, not file
    // offsets. Each non-null one becomes a group of its own under the same name and tag.
    auto** subs = reinterpret_cast<TIF_IFD**>(e.value);
    for (uint32_t j = 0; j < e.count; ++j) {
        if (!subs[j]) continue;
        item(r, name, e.tag, 1);
        result = ifd_report(r, format, subs[j], n, info, depth + 1);
        item(r, name, e.tag, 3);
    }
    return result;
}

int32_t ifd_report(const reporter& r, int32_t format, TIF_IFD* ifd, const names& n, TIF_INFO* info, int32_t depth) {
    if (!ifd) return TIF_ERR_TEXT(KR_E_INTERNAL_ERROR_OCCURRED, 0, 0, "An internal error has occurred");
    int32_t result = 0;
    for (uint32_t i = 0; i < ifd->count; ++i) {
        const TIF_ENTRY& e = ifd->entries[i];
        const char* name = nullptr;
        int32_t flag = 0;
        name_of(n, e.tag, &name, &flag);
        // Tested before the value is looked at as bytes, because it holds pointers. At the depth
        // limit the entry is passed over without even an empty group.
        if (e.type == TIF_FIELD_SUBIFDS) {
            // The reader follows sub-IFDs a bounded number of levels; the report never goes deeper.
            if (depth < TIF_SUBIFD_DEPTH_MAX) result = subifd_report(r, format, e, name, n, info, depth);
            continue;
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(e.value);
        const uint64_t size = value_bytes(e);
        // Blocks of another format keep their own byte order: one a writer stored as SHORT or
        // LONG values was turned into host order when the IFD was read, and is turned back.
        if ((e.tag == kTagPhotoshop || e.tag == TIF_TAG_IPTC || e.tag == kTagXmp || e.tag == kTagIcc) && bytes &&
            info && info->byte_order == 1 && TIF_type_size_get(e.type) > 1) {
            // If the copy fails, bytes is null and the special readers are skipped: a Photoshop
            // group then holds just its type and count, and IPTC and XMP give nothing.
            bytes = file_order_copy(r.tag, e);
        }
        if (e.tag == kTagPhotoshop) {
            item(r, name, e.tag, 1);
            // Items take their value by address, so locals of exactly 16 and 32 bits are made to
            // match the types announced.
            const uint16_t field_type = e.type;
            const uint32_t count = e.count;
            item(r, "TagType", e.tag, 2, &field_type, METAD_UINT16, 1);
            item(r, "TagCount", e.tag, 2, &count, METAD_UINT32, 1);
            if (bytes) result = TIF_PSIR_metad_report(r.io, r.tag, format, bytes, size, 0, info);
            item(r, name, e.tag, 3);
            continue;
        }
        if (e.tag == TIF_TAG_IPTC) {
            // Writers store the block as BYTE, UNDEFINED or LONG: its bytes are what counts.
            if (bytes) IPTC_metad_report(r.io, bytes, size);
            continue;
        }
        // With XMP parsing switched off, the packet falls through to a plain item.
        if (e.tag == kTagXmp && ORr_PX_XMP_parse_on()) {
            if (!bytes || size == 0) continue;
            // A packet that does not parse (the reader has warned) goes on as its plain bytes, so a
            // save with these items writes back what the file carried; unless the damage came after
            // a whole rdf:RDF element, which stays reported and would make the bytes a second copy.
            bool reported = false;
            if (ORr_PX_XMP_read(r.io, r.tag, bytes, static_cast<int32_t>(std::min<uint64_t>(size, INT32_MAX)),
                                &reported) == 0 ||
                reported)
                continue;
        }
        // Reached by ordinary tags, by ICC and by an XMP packet that is kept as bytes. It reports
        // e.value, not the reordered copy.
        result = plain_item(r, e, name, flag);
        if (e.tag == kTagIcc && bytes) {
            const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
            // The size check decides only whether the profile is attached; the plain item has
            // already been sent, and result is not changed.
            if (icc_profile_size_check(bytes, count)) {
                IO_ICC_get(r.io, bytes, count);
            } else {
                TIF_WARN(KR_E_4750, 0, count, "Invalid ICC profile size.");
            }
        }
    }
    return result;
}

}  // namespace

void TIF_IFD_tags_set(IO_context* io, TIF_IFD* ifd) {
    if (!ifd || !IO_tag_set_exists(io)) return;
    for (uint32_t i = 0; i < ifd->count; ++i) {
        const TIF_ENTRY& e = ifd->entries[i];
        if (e.type == TIF_FIELD_SUBIFDS) continue;  // pointers into this process, not values
        // Tag 700 becomes 10700, while 34675 keeps its number.
        const uint32_t number = e.tag < 10000 ? e.tag + 10000u : e.tag;
        const uint64_t size = value_bytes(e);
        IO_tag_set(io, number, e.type, reinterpret_cast<const void*>(e.value),
                   static_cast<int32_t>(std::min<uint64_t>(size, INT32_MAX)));
    }
}

// An unknown field type gives 0, which plain_item takes as "do not report". Either output pointer
// may be null.
void TIF_metad_type_get(uint32_t field_type, int32_t* value_type, int32_t* second) {
    int32_t t = 0;
    switch (field_type) {
        case TIF_BYTE: t = METAD_UINT8; break;
        case TIF_ASCII: t = METAD_ASCII; break;
        case TIF_SHORT: t = METAD_UINT16; break;
        case TIF_LONG: t = METAD_UINT32; break;
        case TIF_RATIONAL: t = METAD_RATIONAL_UINT32; break;
        case TIF_SBYTE: t = METAD_INT8; break;
        case TIF_UNDEFINED:
        case TIF_FIELD_SUBIFDS: t = METAD_UNDEFINED; break;
        case TIF_SSHORT: t = METAD_INT16; break;
        case TIF_SLONG: t = METAD_INT32; break;
        case TIF_SRATIONAL: t = METAD_RATIONAL_INT32; break;
        case TIF_FLOAT: t = METAD_FLOAT; break;
        case TIF_DOUBLE: t = METAD_DOUBLE; break;
        default: t = 0; break;
    }
    if (value_type) *value_type = t;
    if (second) *second = 1;
}

const TIF_TAG_NAME* TIF_tag_name_find(const TIF_TAG_NAME* dictionary, int32_t rows, int32_t row, uint16_t tag) {
    if (!dictionary || rows <= 0) return nullptr;
    // A valid row wins over the tag, which is then not compared. A negative or too large row falls
    // through to the search.
    if (row >= 0 && row < rows) return &dictionary[row];
    if (tag == 65535) return &dictionary[0];
    for (int32_t i = 0; i < rows; ++i)
        if (dictionary[i].tag == tag) return &dictionary[i];
    // Row 0 serves as the catch-all, so a dictionary must keep its generic entry there. With at
    // least one row the result is never null.
    return &dictionary[0];
}

int32_t TIF_IFD_metad_report(IO_context* io, KR_memm_tag tag, int32_t format, TIF_IFD* ifd,
                             const TIF_TAG_NAME* dictionary, int32_t rows, TIF_INFO* info) {
    const reporter r{io, tag, TIF_metad_owner(format)};
    return ifd_report(r, format, ifd, names{dictionary, rows}, info, 0);
}

int32_t TIF_SubIFD_metad_report(IO_context* io, KR_memm_tag tag, int32_t format, const TIF_ENTRY* entry,
                                const char* name, const TIF_TAG_NAME* dictionary, int32_t rows, TIF_INFO* info) {
    // An entry of another type holds no IFD pointers and must not reach subifd_report, which casts
    // the value without checking.
    if (!entry || entry->type != TIF_FIELD_SUBIFDS) return 0;
    const reporter r{io, tag, TIF_metad_owner(format)};
    return subifd_report(r, format, *entry, name, names{dictionary, rows}, info, 0);
}

// Unlike ifd_report, it sends Photoshop, IPTC, XMP and ICC values as ordinary items in host order,
// and attaches or parses nothing.
int32_t TIF_IFD_plain_metad_report(IO_context* io, KR_memm_tag tag, int32_t format, TIF_IFD* ifd,
                                   const TIF_TAG_NAME* dictionary, int32_t rows) {
    if (!ifd) return TIF_ERR_TEXT(KR_E_INTERNAL_ERROR_OCCURRED, 0, 0, "An internal error has occurred");
    const reporter r{io, tag, TIF_metad_owner(format)};
    const names n{dictionary, rows};
    int32_t result = 0;
    for (uint32_t i = 0; i < ifd->count; ++i) {
        const TIF_ENTRY& e = ifd->entries[i];
        if (e.type == TIF_FIELD_SUBIFDS) continue;
        const char* name = nullptr;
        int32_t flag = 0;
        name_of(n, e.tag, &name, &flag);
        result = plain_item(r, e, name, flag);
    }
    return result;
}

int32_t TIF_PSIR_metad_report(IO_context* io, KR_memm_tag tag, int32_t format, const uint8_t* block, uint64_t length,
                              int64_t offset, TIF_INFO* info) {
    (void)offset;  // the block is in memory: IPTC datasets are read from it, not from the stream
    if (!block || length < 5) return 0;
    const reporter r{io, tag, TIF_metad_owner(format)};
    int32_t sum = 0;
    uint64_t at = 0;
    while (length - at >= 5 && std::memcmp(block + at, "8BIM", 4) == 0) {
        if (length - at < 12) break;  // "8BIM", id, a name byte, padding and a size at the least
        const uint16_t id = load_be16(block + at + 4);
        const uint64_t name_at = at + 6;
        const uint8_t name_length = block[name_at];
        // The length byte and the name together are padded to even: an empty name takes 2 bytes, 3
        // characters take 4, and 4 take 6.
        const uint64_t name_bytes = (1 + uint64_t{name_length} + 1) & ~uint64_t{1};
        // Must pass before the size is read. It also keeps length - data_at below from wrapping.
        if (name_at + name_bytes + 4 > length) break;
        const uint32_t size = load_be32(block + name_at + name_bytes);
        const uint64_t data_at = name_at + name_bytes + 4;
        if ((size & 0x80000000u) || size > length - data_at) break;
        const uint8_t* data = block + data_at;

        item(r, "PhotoshopImageResource", id, 1);
        if (name_length > 0) {
            // The length is one byte, so 255 characters and the terminator just fit.
            char name[256];
            std::memcpy(name, block + name_at + 1, name_length);
            name[name_length] = 0;
            sum += item(r, "Comment", id, 2, name, METAD_ASCII, name_length, 0);
        }
        sum += item(r, "PhotoshopImageResourceSize", id, 2, &size, METAD_UINT32, 1, 0);
        // IPTC data goes to its reader in place of a "DATA" item, and adds nothing to the sum.
        if (id == 1028) {
            IPTC_metad_report(io, data, size);
        } else {
            auto* copy = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, uint64_t{size} + 1));
            if (!copy) {
                TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, int64_t{size} + 1);
                // Closes the group opened above before leaving the loop, so begin and end stay
                // paired.
                item(r, "PhotoshopImageResource", id, 3);
                break;
            }
            std::memcpy(copy, data, size);
            copy[size] = 0;
            // The first resource that yields names is kept; a later 1006 does not replace the
            // array. The display infos below follow the same rule.
            if (info && id == 1006 && !info->channel_names) {
                info->channel_names = TIF_pascal_strings_split(tag, copy, size, &info->channel_name_count);
            } else if (info && id == 1007 && !info->display_infos) {
                info->display_infos = TIF_display_info_swap(tag, copy, size, &info->display_info_count);
            }
            sum += item(r, "DATA", id, 2, copy, METAD_UNDEFINED, static_cast<int32_t>(size), 0);
            // Can be freed here because both helpers build their results in allocations of their
            // own.
            KR_MEMM_FREE(tag, copy);
        }
        item(r, "PhotoshopImageResource", id, 3);
        // Data is padded to even. A record at 0 with an empty name has its size at 8 and data at
        // 12; with 5 data bytes the next record starts at 18.
        at = data_at + size + (size & 1);
        // The padding can carry at one past the end, where length - at in the loop condition would
        // wrap to a huge number.
        if (at >= length) break;
    }
    return sum;
}

// Two passes over length-prefixed strings, one to count and one to copy, which must step alike.
// The bytes 03 "Red" 00 give two strings, "Red" and an empty one. The array and each string are
// separate allocations under tag.
char** TIF_pascal_strings_split(KR_memm_tag tag, const uint8_t* data, uint64_t length, int32_t* count) {
    *count = 0;
    if (!data) return nullptr;
    int32_t n = 0;
    for (uint64_t at = 0; at < length; at += 1 + uint64_t{data[at]}) ++n;
    if (n == 0) return nullptr;
    auto** texts = static_cast<char**>(KR_MEMM_ALLOC(tag, sizeof(char*) * static_cast<uint64_t>(n)));
    if (!texts) {
        TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, static_cast<int64_t>(sizeof(char*)) * n);
        return nullptr;
    }
    uint64_t at = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint64_t wanted = data[at];
        // A last string that claims more than is left is cut: a length of 5 with 2 bytes remaining
        // gives 2 characters.
        const uint64_t have = std::min<uint64_t>(wanted, length - at - 1);
        texts[i] = static_cast<char*>(KR_MEMM_ALLOC(tag, have + 1));
        if (!texts[i]) {
            // Only the first i pointers are set at this point, so the count handed back covers
            // just those.
            TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, static_cast<int64_t>(have + 1));
            *count = i;
            return texts;
        }
        std::memcpy(texts[i], data + at + 1, have);
        texts[i][have] = 0;
        at += 1 + wanted;
    }
    *count = n;
    return texts;
}

uint8_t* TIF_display_info_swap(KR_memm_tag tag, const uint8_t* data, uint64_t length, int32_t* count) {
    *count = 0;
    // A trailing partial record is dropped: 30 bytes give 2 records.
    const uint64_t records = length / TIF_DISPLAY_INFO_SIZE;
    if (!data || records == 0) return nullptr;
    auto* copy = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, records * TIF_DISPLAY_INFO_SIZE));
    if (!copy) {
        TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, static_cast<int64_t>(records * TIF_DISPLAY_INFO_SIZE));
        return nullptr;
    }
    std::memcpy(copy, data, records * TIF_DISPLAY_INFO_SIZE);
    for (uint64_t i = 0; i < records; ++i) {
        uint8_t* rec = copy + i * TIF_DISPLAY_INFO_SIZE;
        // The first six fields, 12 bytes, are 16-bit and become host order in place; the last two
        // bytes of the record are single values and stay as copied.
        for (int w = 0; w < 6; ++w) {
            const uint16_t v = load_be16(rec + 2 * w);
            std::memcpy(rec + 2 * w, &v, 2);
        }
    }
    *count = static_cast<int32_t>(std::min<uint64_t>(records, INT32_MAX));
    return copy;
}

// Returns string literals, so a reporter can hold the pointer without owning it.
const char* TIF_metad_owner(int32_t group) {
    switch (group) {
        case 21: return "JFIF";
        case 71:
        case TIF_CALLER_EXIF_TIFF: return "EXIF";
        case 104: return "DCRAW";
        case 107: return "CIFF";
        default: return "TIFF";
    }
}
