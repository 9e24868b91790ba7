// The IFD model: entries with their values in host order, known-tag slots, sub-IFDs. Counts and
// offsets come from the file: every value is clamped to the bytes the stream still holds before it
// is allocated, and sub-IFDs are followed only to a bounded depth and number.
#include <algorithm>
#include <cstring>

#include "io/io_budget.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"
#include "tif_ifd.h"

namespace {

// Indexed by field type number. Index 0 is no type and has size 0, and the last index, 13, is the
// directory offset, four bytes like a LONG.
constexpr int32_t kTypeSizes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};

// Sub-IFDs one top-level read may still follow (a file can name the same IFD many times).
thread_local int32_t t_subifd_budget = 0;
// The depth limit alone would still let the number of reads multiply at each level. This budget is
// shared by all levels of one top-level read, which TIF_IFD_read_ex refills at depth 0.
constexpr int32_t kSubIFDBudget = 256;
// Stream positions of the IFDs a read is inside, from the top-level one down: a sub-IFD at one
// of them would read its own ancestors again.
thread_local int64_t t_subifd_path[TIF_SUBIFD_DEPTH_MAX + 1] = {};

// Compares only levels 0 to depth, because deeper slots can still hold positions from a branch
// already left. Two siblings naming the same offset are not caught here; the budget bounds those.
bool on_subifd_path(int64_t at, int32_t depth) {
    for (int32_t d = 0; d <= depth && d <= TIF_SUBIFD_DEPTH_MAX; ++d)
        if (t_subifd_path[d] == at) return true;
    return false;
}

// Picks the count cap in TIF_IFD_entries_read: types of one byte per value may have far longer
// values than the wider ones.
bool one_byte_type(uint32_t type) {
    return type == TIF_BYTE || type == TIF_ASCII || type == TIF_SBYTE || type == TIF_UNDEFINED;
}

uint32_t order_of(IO_context* io) {
    uint32_t order = 0;
    IO_byte_order_get(io, &order);
    return order;
}

// Converts count values of a type in place from the file's byte order to the host's.
void values_to_host(uint8_t* data, uint32_t type, uint64_t count, uint32_t order) {
    switch (type) {
        case TIF_SHORT:
        case TIF_SSHORT:
            for (uint64_t i = 0; i < count; ++i) {
                const uint16_t v = TIF_load16(data + 2 * i, order);
                std::memcpy(data + 2 * i, &v, 2);
            }
            break;
        case TIF_LONG:
        case TIF_SLONG:
        case TIF_FLOAT:
        case TIF_RATIONAL:
        case TIF_SRATIONAL: {
            // A rational is two 32-bit words, numerator then denominator, and each is converted on
            // its own: 3 rationals are 6 words, 24 bytes.
            const uint64_t words = (type == TIF_RATIONAL || type == TIF_SRATIONAL) ? 2 * count : count;
            for (uint64_t i = 0; i < words; ++i) {
                const uint32_t v = TIF_load32(data + 4 * i, order);
                std::memcpy(data + 4 * i, &v, 4);
            }
            break;
        }
        case TIF_DOUBLE:
            // Doubles are reversed for big-endian files only, which gives host order on a
            // little-endian host; little-endian data is already in place.
            if (order == IO_BYTE_ORDER_MM) {
                for (uint64_t i = 0; i < count; ++i) std::reverse(data + 8 * i, data + 8 * i + 8);
            }
            break;
        default: break;
    }
}

// An ASCII value ends with a NUL that count includes (one byte of room is always there).
void ascii_terminate(TIF_ENTRY* e, uint8_t* data) {
    // With no values there is no last byte to test, and count - 1 would wrap round.
    if (e->count == 0) return;
    if (data[e->count - 1] != 0) {
        // Writes one byte past the counted data, so a caller must have allocated size + 1. The
        // three bytes "abc" without a NUL become four, and count goes from 3 to 4.
        data[e->count] = 0;
        ++e->count;
    }
}

}  // namespace

// The bound is the table's last index. The in-memory type TIF_FIELD_SUBIFDS (99) therefore has
// size 0, as unknown types do.
int32_t TIF_type_size_get(uint32_t type) { return type <= TIF_IFD_OFFSET ? kTypeSizes[type] : 0; }

TIF_IFD* TIF_IFD_create(KR_memm_tag tag, uint32_t count) {
    const uint64_t size = TIF_IFD_size(count);
    auto* ifd = static_cast<TIF_IFD*>(KR_MEMM_ALLOC(tag, size));
    if (!ifd) return nullptr;
    // The zeros carry meaning: each slot reads as not looked up yet, and each entry has type 0 and
    // a null value, which TIF_IFD_delete passes over.
    std::memset(ifd, 0, size);
    ifd->count = static_cast<uint16_t>(count);
    return ifd;
}

// Frees the value buffers, then the block, all under the one tag, so sub-IFDs must have been
// allocated under the same tag as their parent. Null is accepted, which lets sub-IFD arrays have
// gaps.
void TIF_IFD_delete(KR_memm_tag tag, TIF_IFD* ifd) {
    if (!ifd) return;
    for (uint32_t i = 0; i < ifd->count; ++i) {
        TIF_ENTRY& e = ifd->entries[i];
        if (!e.value) continue;
        if (e.type == TIF_FIELD_SUBIFDS) {
            auto** subs = reinterpret_cast<TIF_IFD**>(e.value);
            // The sub-IFDs go before the array that holds their pointers. For this type count is
            // the array's length, gaps included.
            for (uint32_t j = 0; j < e.count; ++j) TIF_IFD_delete(tag, subs[j]);
        }
        KR_MEMM_FREE(tag, reinterpret_cast<void*>(e.value));
        e.value = 0;
    }
    KR_MEMM_FREE(tag, ifd);
}

// First step of a read, from the stream's current position: the table itself and the values that
// fit inside an entry. Larger values are left as file offsets for TIF_IFD_values_read. The result
// is the error count, and *out can be set even when it is not zero, so a caller has to look at
// both.
int32_t TIF_IFD_entries_read(IO_context* io, KR_memm_tag tag, const TIF_TAG_SLOT* table, int32_t rows, TIF_IFD** out,
                             int32_t* end, uint32_t limit) {
    *out = nullptr;
    if (end) *end = 0;
    uint16_t count = 0;
    const int32_t got = IO_word_read(io, &count);
    if (got != 2) return TIF_ERR(KR_E_CANT_READ_HEADER, 2, got);
    // Too many entries record no error here; *out just stays null. A zero result alone therefore
    // does not prove that there is an IFD.
    if (count > limit) return KR_error_check();
    TIF_IFD* ifd = TIF_IFD_create(tag, count);
    if (!ifd) return TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, static_cast<int64_t>(TIF_IFD_size(count)));
    if (table) {
        // The table is copied because TIF_IFD_tag_find stores its lookup results in the slots;
        // each IFD needs its own. Rows past TIF_SLOT_COUNT are ignored.
        for (int32_t i = 0; i < std::min(rows, TIF_SLOT_COUNT); ++i) ifd->slots[i] = table[i];
    }
    const uint32_t order = order_of(io);
    for (uint32_t i = 0; i < count; ++i) {
        TIF_ENTRY& e = ifd->entries[i];
        uint8_t raw[12];
        if (IO_read(io, raw, 12) != 12) {
            TIF_ERR(KR_E_CANT_READ_HEADER, 12, i);
            break;
        }
        e.tag = TIF_load16(raw, order);
        uint32_t type = TIF_load16(raw + 2, order);
        // TIF_SubIFDs_read follows LONG entries only, so this mapping is also what makes it follow
        // sub-IFDs written with the directory type.
        if (type == TIF_IFD_OFFSET) type = TIF_LONG;
        uint32_t n = TIF_load32(raw + 4, order);
        // The caps also keep byte sizes small enough for the 32-bit length given to IO_read:
        // 1048575 values of 8 bytes are 8388600 bytes.
        const uint32_t most = one_byte_type(type) ? 16777215u : 1048575u;
        if (n > most) {
            TIF_WARN(KR_E_CANT_READ_HEADER, e.tag, 1, "Tag value count is too big, skipping this tag");
            continue;  // type 0, count 0, no value
        }
        if (e.tag == TIF_TAG_IPTC && type == TIF_LONG) {
            // Held as the byte stream it was written from.
            type = TIF_BYTE;
            // Five LONGs become 20 bytes, and as BYTE they escape the swap in values_to_host,
            // which would scramble the stream. The cap was tested on the LONG count, so the result
            // is at most 4194300.
            n *= 4;
        }
        if (type == 0 || type > 12 || n == 0) {
            e.type = type > 12 ? 0 : static_cast<uint16_t>(type);
            e.count = type > 12 ? 0 : n;
            continue;
        }
        e.type = static_cast<uint16_t>(type);
        e.count = n;
        const uint64_t size = uint64_t{n} * static_cast<uint64_t>(TIF_type_size_get(type));
        // The entry has four bytes for its value: two SHORTs fit, three (6 bytes) do not, and then
        // the field is an offset relative to base.
        if (size > 4) {
            e.value = TIF_load32(raw + 8, order);
            continue;
        }
        // The extra byte is the room ascii_terminate relies on.
        auto* data = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, size + 1));
        if (!data) {
            TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, static_cast<int64_t>(size + 1));
            break;
        }
        std::memcpy(data, raw + 8, size);
        data[size] = 0;
        values_to_host(data, type, n, order);
        e.value = reinterpret_cast<uintptr_t>(data);
        if (type == TIF_ASCII) ascii_terminate(&e, data);
    }
    uint32_t next = 0;
    const int32_t next_got = IO_dword_read(io, &next);
    // A table cut off just before the next-IFD offset is still usable, so this is a warning and
    // the chain ends here with offset 0.
    if (next_got != 4) {
        TIF_WARN(KR_E_CANT_READ_HEADER, 4, next_got, "Unexpected end of IFD table");
        next = 0;
    }
    ifd->next_ifd_offset = next;
    *out = ifd;
    if (end) *end = static_cast<int32_t>(std::min<int64_t>(IO_tell(io), INT32_MAX));
    return KR_error_check();
}

// Second step: replaces the parked offsets with owned, host-order buffers. It seeks from value to
// value and does not restore the stream position. If end is given it must already hold a value,
// since it is only ever raised.
int32_t TIF_IFD_values_read(IO_context* io, KR_memm_tag tag, uint32_t base, TIF_IFD* ifd, int32_t* end) {
    if (!ifd) return KR_error_check();
    const int64_t length = IO_stream_length_get(io);
    const uint32_t order = order_of(io);
    for (uint32_t i = 0; i < ifd->count; ++i) {
        TIF_ENTRY& e = ifd->entries[i];
        if (e.type < 1 || e.type > 12 || e.count == 0) continue;
        const int32_t unit = TIF_type_size_get(e.type);
        if (uint64_t{e.count} * unit <= 4) continue;
        const int64_t at = int64_t{base} + static_cast<uint32_t>(e.value);
        // Clears the offset first, so an entry whose count is cut to 0 does not keep a number that
        // would later be taken for a pointer.
        e.value = 0;
        // A count the stream cannot hold is cut to what it does hold.
        const int64_t left = length < 0 ? int64_t{e.count} * unit : std::max<int64_t>(0, length - at);
        // Only whole values are kept: 10 rationals at position 950 of a 1000-byte stream have 50
        // bytes left, and 50 / 8 cuts the count to 6. With an unknown (negative) length the count
        // stays as it is.
        e.count = static_cast<uint32_t>(std::min<int64_t>(e.count, left / unit));
        if (e.count == 0) continue;
        const uint64_t size = uint64_t{e.count} * unit;
        auto* data = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, size + 1));
        if (!data) {
            TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, static_cast<int64_t>(size + 1));
            e.count = 0;
            break;
        }
        // A failed seek or a short read is not reported; the part that was not read stays zero.
        std::memset(data, 0, size + 1);
        if (IO_seek(io, at, OS_SEEK_BEGIN) >= 0) IO_read(io, data, static_cast<int32_t>(size));
        values_to_host(data, e.type, e.count, order);
        e.value = reinterpret_cast<uintptr_t>(data);
        if (e.type == TIF_ASCII) ascii_terminate(&e, data);
        if (end) *end = static_cast<int32_t>(std::max<int64_t>(*end, std::min<int64_t>(IO_tell(io), INT32_MAX)));
    }
    return KR_error_check();
}

// Third step: turns the LONG offsets of the sub-IFD tag into an array of loaded IFDs, calling
// TIF_IFD_read_ex one level deeper for each. The caller's stream position is put back at the end.
int32_t TIF_SubIFDs_read(IO_context* io, KR_memm_tag tag, uint32_t base, const TIF_TAG_SLOT* table, int32_t rows,
                         TIF_IFD** ifd, int32_t* end, uint32_t limit, int64_t start, int32_t depth) {
    if (!ifd || !*ifd) return KR_error_check();
    TIF_ENTRY* e = TIF_IFD_tag_find(*ifd, 0, TIF_TAG_SUBIFDS);
    if (!e || !e->value || e->type != TIF_LONG) return KR_error_check();
    // Deeper levels, and sub-IFDs past the read's budget, stay as offsets.
    if (depth >= TIF_SUBIFD_DEPTH_MAX || t_subifd_budget <= 0) return KR_error_check();
    const int64_t saved = IO_tell(io);
    auto** subs = static_cast<TIF_IFD**>(KR_MEMM_ALLOC(tag, sizeof(TIF_IFD*) * e->count));
    if (!subs) return TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, static_cast<int64_t>(sizeof(TIF_IFD*) * e->count));
    std::memset(subs, 0, sizeof(TIF_IFD*) * e->count);
    const auto* offsets = reinterpret_cast<const uint32_t*>(e->value);
    int32_t result = 0;
    for (uint32_t j = 0; j < e->count && t_subifd_budget > 0; ++j) {
        const int64_t at = int64_t{base} + offsets[j];
        // TIF_IFD_read_ex has already put start on the path; the separate test covers a call that
        // did not come through it.
        if (at == start || on_subifd_path(at, depth)) {
            TIF_WARN(KR_E_CANT_READ_HEADER, offsets[j], 0, "IFD offset points at an IFD already read - skipped.");
            continue;
        }
        // Spent before the seek, so offsets that lead nowhere use up the budget too.
        --t_subifd_budget;
        if (IO_seek(io, at, OS_SEEK_BEGIN) < 0) continue;
        const int32_t before = KR_error_check();
        result = TIF_IFD_read_ex(io, tag, base, table, rows, &subs[j], end, limit, depth + 1);
        // A broken sub-IFD does not spoil the page it hangs from.
        if (result != before) {
            KR_err_errors_drop_to(before);
        }
    }
    // The array replaces the offsets only if the first sub-IFD was read; later slots may then be
    // null, and users must test each. Otherwise the ones that did load are freed and the entry
    // keeps its offsets as LONG.
    if (subs[0]) {
        KR_MEMM_FREE(tag, reinterpret_cast<void*>(e->value));
        e->value = reinterpret_cast<uintptr_t>(subs);
        e->type = TIF_FIELD_SUBIFDS;
    } else {
        for (uint32_t j = 0; j < e->count; ++j) TIF_IFD_delete(tag, subs[j]);
        KR_MEMM_FREE(tag, subs);
    }
    IO_seek(io, saved, OS_SEEK_BEGIN);
    return KR_error_check();
}

// Reads one IFD at the current position, in the order entries, values, sub-IFDs, and calls itself
// through TIF_SubIFDs_read. On an entry error *out is null and *end is left alone. Otherwise *end
// is raised to the furthest byte read, so the caller must initialise it.
int32_t TIF_IFD_read_ex(IO_context* io, KR_memm_tag tag, uint32_t base, const TIF_TAG_SLOT* table, int32_t rows,
                        TIF_IFD** out, int32_t* end, uint32_t limit, int32_t depth) {
    if (depth == 0) t_subifd_budget = kSubIFDBudget;
    const int64_t start = IO_tell(io);
    if (depth >= 0 && depth <= TIF_SUBIFD_DEPTH_MAX) t_subifd_path[depth] = start;
    int32_t local_end = 0;
    TIF_IFD* ifd = nullptr;
    if (TIF_IFD_entries_read(io, tag, table, rows, &ifd, &local_end, limit) != 0) {
        TIF_IFD_delete(tag, ifd);
        *out = nullptr;
        return KR_error_check();
    }
    if (ifd) {
        TIF_IFD_values_read(io, tag, base, ifd, &local_end);
        // Has to follow the values: more than one sub-IFD offset does not fit in the entry, so
        // three of them (12 bytes) are themselves an out-of-line value.
        TIF_SubIFDs_read(io, tag, base, table, rows, &ifd, &local_end, limit, start, depth);
    }
    *out = ifd;
    if (end) *end = std::max(*end, local_end);
    return KR_error_check();
}

int32_t TIF_IFD_read(IO_context* io, KR_memm_tag tag, uint32_t base, const TIF_TAG_SLOT* table, int32_t rows,
                     TIF_IFD** out, int32_t* end) {
    // Leaves depth at its default 0, which starts a new sub-IFD budget.
    return TIF_IFD_read_ex(io, tag, base, table, rows, out, end, TIF_ENTRY_LIMIT);
}

// With a slot from 1 to TIF_SLOT_COUNT - 1 the slot's own tag is searched and the tag argument is
// ignored; any other slot means a plain scan for tag. Either way the first of several equal tags
// wins.
TIF_ENTRY* TIF_IFD_tag_find(TIF_IFD* ifd, int32_t slot, uint16_t tag) {
    if (!ifd) return nullptr;
    if (slot >= 1 && slot < TIF_SLOT_COUNT) {
        TIF_TAG_SLOT& s = ifd->slots[slot];
        // The search runs once per slot, and absence is remembered as -1. Code that adds, removes
        // or reorders entries must reset the slots, or they point at the wrong entry.
        if (s.index == 0) {
            s.index = -1;
            for (uint32_t i = 0; i < ifd->count; ++i) {
                if (ifd->entries[i].tag == s.tag) {
                    s.index = static_cast<int16_t>(i + 1);
                    break;
                }
            }
        }
        return s.index > 0 ? &ifd->entries[s.index - 1] : nullptr;
    }
    for (uint32_t i = 0; i < ifd->count; ++i) {
        if (ifd->entries[i].tag == tag) return &ifd->entries[i];
    }
    return nullptr;
}

// Hands out the entry's own buffer, not a copy, so it lives no longer than the IFD. For loaded
// sub-IFDs the pointer is set but the size is 0.
void* TIF_IFD_tag_data_get(TIF_IFD* ifd, int32_t slot, uint16_t tag, uint32_t* type, uint32_t* count, uint32_t* size) {
    const TIF_ENTRY* e = TIF_IFD_tag_find(ifd, slot, tag);
    if (type) *type = e ? e->type : 0;
    if (count) *count = e ? e->count : 0;
    if (size) *size = e && e->type <= 12 ? e->count * static_cast<uint32_t>(TIF_type_size_get(e->type)) : 0;
    return e ? reinterpret_cast<void*>(e->value) : nullptr;
}

// Returns 1 whenever the tag is present, even if nothing was copied; copied tells how much
// arrived. A 12-byte value in an 8-byte buffer is cut to 8 without any other sign.
int32_t TIF_IFD_tag_val_return(TIF_IFD* ifd, int32_t slot, uint16_t tag, void* buffer, uint32_t length,
                               uint32_t* copied) {
    uint32_t size = 0;
    const TIF_ENTRY* e = TIF_IFD_tag_find(ifd, slot, tag);
    if (copied) *copied = 0;
    if (!e) return 0;
    const void* data = TIF_IFD_tag_data_get(ifd, slot, tag, nullptr, nullptr, &size);
    const uint32_t n = data && buffer ? std::min(size, length) : 0;
    if (n) std::memcpy(buffer, data, n);
    if (copied) *copied = n;
    return 1;
}

// Rationals, floating-point values and loaded sub-IFDs give false, and *out is then untouched. The
// 64-bit result keeps both signs apart: the same four bytes are 4294967295 as LONG and -1 as
// SLONG.
bool TIF_entry_value(const TIF_ENTRY* e, uint32_t i, int64_t* out) {
    if (!e || !e->value || i >= e->count) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(e->value);
    switch (e->type) {
        case TIF_BYTE:
        case TIF_UNDEFINED:
        case TIF_ASCII: *out = p[i]; return true;
        case TIF_SBYTE: *out = static_cast<int8_t>(p[i]); return true;
        case TIF_SHORT: *out = reinterpret_cast<const uint16_t*>(p)[i]; return true;
        case TIF_SSHORT: *out = reinterpret_cast<const int16_t*>(p)[i]; return true;
        case TIF_LONG: *out = reinterpret_cast<const uint32_t*>(p)[i]; return true;
        case TIF_SLONG: *out = reinterpret_cast<const int32_t*>(p)[i]; return true;
        default: return false;
    }
}

bool TIF_entry_first_value(const TIF_ENTRY* e, int64_t* out) { return TIF_entry_value(e, 0, out); }

// Looks up one tag straight from the stream without building an IFD, leaving the position behind
// the table.
int32_t TIF_IFD_tag_value_scan(IO_context* io, uint16_t tag, uint32_t* out) {
    uint16_t count = 0;
    if (IO_word_read(io, &count) != 2) {
        *out = 0;
        TIF_WARN(KR_E_CANT_READ_HEADER, 2, 0, "");
        return KR_error_check();
    }
    if (count > TIF_ENTRY_LIMIT) return KR_error_check();
    uint32_t found = 0;
    const uint32_t order = order_of(io);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t raw[12];
        if (IO_read(io, raw, 12) != 12) {
            TIF_WARN(KR_E_CANT_READ_HEADER, 12, i, "");
            *out = found;
            return KR_error_check();
        }
        if (TIF_load16(raw, order) != tag) continue;
        uint32_t type = TIF_load16(raw + 2, order);
        if (type > TIF_IFD_OFFSET) type = 0;
        // Takes the entry's last four bytes as one 32-bit number whatever the type, which suits a
        // LONG or an offset. The loop does not stop at a match, so the last of several equal tags
        // counts, unlike in TIF_IFD_tag_find.
        found = type >= 1 && TIF_load32(raw + 4, order) > 0 ? TIF_load32(raw + 8, order) : 0;
    }
    uint32_t next = 0;
    // The offset itself is not used; the read moves past it, and failing here still leaves the
    // found value valid.
    if (IO_dword_read(io, &next) != 4) TIF_WARN(KR_E_CANT_READ_HEADER, 4, 0, "");
    *out = found;
    return KR_error_check();
}
