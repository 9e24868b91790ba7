// Building an IFD in memory and putting it on disk: entries with owned host-order values, the
// known-tag slots kept in step with them, the on-disk size, a reserved place that the IFD is written
// into later (so strips whose offsets are not known yet can follow it), and the offset checks.
#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "tif_ifd.h"

namespace {

// Entries go into a growable TIF_IFD through TIF_IFD_entry_set, which copies each value into a
// buffer of its own and points the tag's slot at the entry. Slot indexes count from 1 and 0 means
// absent, so adding, removing or sorting entries has to move them too. On disk come a 16-bit
// count, 12 bytes per entry, a 32-bit next-IFD offset and then the values longer than 4 bytes,
// each at an even offset from base. The size, write and offset functions each walk this layout for
// themselves and must agree on it.
constexpr uint64_t kIfdLimit = uint64_t{1} << 31;

bool entry_sizable(const TIF_ENTRY& e) { return e.type >= 1 && e.type <= 12 && e.count > 0; }

// The count is widened before multiplying, so 0x40000000 LONGs give 4294967296 bytes instead of
// wrapping to 0.
uint64_t value_bytes(const TIF_ENTRY& e) {
    return uint64_t{e.count} * static_cast<uint64_t>(TIF_type_size_get(e.type));
}

void put16(std::vector<uint8_t>& out, uint16_t v, uint32_t order) {
    if (order == IO_BYTE_ORDER_MM) {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    } else {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
}

void put32(std::vector<uint8_t>& out, uint32_t v, uint32_t order) {
    for (int i = 0; i < 4; ++i) {
        const int shift = order == IO_BYTE_ORDER_MM ? 8 * (3 - i) : 8 * i;
        out.push_back(static_cast<uint8_t>(v >> shift));
    }
}

// The value of an entry in the stream's byte order, item by item.
void put_value(std::vector<uint8_t>& out, const TIF_ENTRY& e, uint32_t order) {
    const auto* p = reinterpret_cast<const uint8_t*>(e.value);
    const uint64_t n = value_bytes(e);
    // Zeros of the full size keep the offsets already given to later values right.
    if (!p) {
        out.insert(out.end(), n, 0);
        return;
    }
    switch (e.type) {
        case TIF_SHORT:
        case TIF_SSHORT:
            for (uint64_t i = 0; i < n; i += 2) {
                uint16_t v;
                std::memcpy(&v, p + i, 2);
                put16(out, v, order);
            }
            break;
        case TIF_LONG:
        case TIF_SLONG:
        case TIF_FLOAT:
        case TIF_RATIONAL:
        case TIF_SRATIONAL:
            // A rational is two 32-bit numbers swapped one by one, and a FLOAT is moved as its bit
            // pattern.
            for (uint64_t i = 0; i < n; i += 4) {
                uint32_t v;
                std::memcpy(&v, p + i, 4);
                put32(out, v, order);
            }
            break;
        case TIF_DOUBLE:
            for (uint64_t i = 0; i < n; i += 8) {
                uint64_t v;
                std::memcpy(&v, p + i, 8);
                const bool mm = order == IO_BYTE_ORDER_MM;
                put32(out, static_cast<uint32_t>(mm ? v >> 32 : v), order);
                put32(out, static_cast<uint32_t>(mm ? v : v >> 32), order);
            }
            break;
        default: out.insert(out.end(), p, p + n); break;
    }
}

uint32_t order_of(IO_context* io) {
    uint32_t order = IO_BYTE_ORDER_II;
    IO_byte_order_get(io, &order);
    return order;
}

// Slot 0 is not searched, because 0 is the answer for a tag without a slot.
int32_t slot_of(const TIF_IFD* ifd, uint16_t number) {
    for (int32_t s = 1; s < TIF_SLOT_COUNT; ++s) {
        if (ifd->slots[s].tag == number) return s;
    }
    return 0;
}

}  // namespace

int32_t TIF_IFD_create_with_slots(KR_memm_tag tag, TIF_IFD** out, const TIF_TAG_SLOT* table, int32_t rows,
                                  uint32_t capacity) {
    *out = nullptr;
    capacity = std::max<uint32_t>(capacity, 1);
    const uint64_t size = TIF_IFD_size(capacity);
    auto* ifd = static_cast<TIF_IFD*>(KR_MEMM_ALLOC(tag, size));
    if (!ifd) return TIFW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, static_cast<int64_t>(size), 0);
    std::memset(ifd, 0, size);
    ifd->capacity = capacity;
    if (table) {
        for (int32_t i = 0; i < std::min(rows, TIF_SLOT_COUNT); ++i) ifd->slots[i] = {table[i].tag, 0};
    }
    *out = ifd;
    return KR_error_check();
}

int32_t TIF_writer_IFD_create(KR_memm_tag tag, TIF_IFD** out, uint32_t capacity) {
    return TIF_IFD_create_with_slots(tag, out, TIF_TIFF_TAG_SLOTS, TIF_SLOT_COUNT, capacity);
}

// With a valid slot, the slot's own tag replaces number and an entry found there is overwritten;
// otherwise the entry is appended, even if its tag is already present. The bytes must be count
// items of type in host order, since the writer takes that many from the buffer. Growth may move
// the IFD, so callers go on with *in_out and drop older pointers into it.
int32_t TIF_IFD_entry_set(KR_memm_tag tag, TIF_IFD** in_out, int32_t slot, uint16_t number, uint16_t type,
                          uint32_t count, const void* bytes, uint32_t length) {
    TIF_IFD* ifd = in_out ? *in_out : nullptr;
    if (!ifd || length == 0) return 0;
    if (slot >= 1 && slot < TIF_SLOT_COUNT) {
        number = ifd->slots[slot].tag;
        if (TIF_ENTRY* e = TIF_IFD_tag_find(ifd, slot, number)) {
            const uint64_t old = value_bytes(*e);
            void* buffer = reinterpret_cast<void*>(e->value);
            // An old value at least as long lends its buffer: 4 bytes over 8 stay in place, 8 over
            // 4 need a new one. That is allocated before the old one is freed, so a failure leaves
            // the entry intact.
            if (!buffer || old < length) {
                void* grown = KR_MEMM_ALLOC(tag, length);
                if (!grown) return TIFW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, length);
                if (buffer) KR_MEMM_FREE(tag, buffer);
                buffer = grown;
            }
            std::memcpy(buffer, bytes, length);
            e->type = type;
            e->count = count;
            e->value = reinterpret_cast<uintptr_t>(buffer);
            return KR_error_check();
        }
    }
    const uint32_t capacity = ifd->capacity ? ifd->capacity : ifd->count;
    if (ifd->count >= capacity) {
        // The entry count is written as 16 bits, so the capacity may not pass 65535.
        if (capacity + 10 > 0xFFFF) return TIFW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, capacity);
        const uint64_t size = TIF_IFD_size(capacity + 10);
        auto* grown = static_cast<TIF_IFD*>(KR_memm_realloc(tag, ifd, size, __FILE__, __LINE__));
        if (!grown) return TIFW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, static_cast<int64_t>(size));
        ifd = grown;
        std::memset(&ifd->entries[capacity], 0, sizeof(TIF_ENTRY) * 10);
        ifd->capacity = capacity + 10;
        *in_out = ifd;
    }
    void* buffer = KR_MEMM_ALLOC(tag, length);
    if (!buffer) return TIFW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, length);
    std::memcpy(buffer, bytes, length);
    TIF_ENTRY& e = ifd->entries[ifd->count];
    e = {number, type, count, reinterpret_cast<uintptr_t>(buffer)};
    ++ifd->count;
    const int32_t s = slot >= 1 && slot < TIF_SLOT_COUNT ? slot : slot_of(ifd, number);
    // The index is 1-based, so the count after the append is the new entry's index. A slot already
    // in use stays on the earlier entry when a tag repeats.
    if (s && ifd->slots[s].index <= 0) ifd->slots[s].index = static_cast<int16_t>(ifd->count);
    return KR_error_check();
}

int32_t TIF_IFD_entry_remove(TIF_IFD* ifd, uint16_t number) {
    if (!ifd) return 0;
    for (uint32_t i = 0; i < ifd->count; ++i) {
        if (ifd->entries[i].tag != number) continue;
        std::memmove(&ifd->entries[i], &ifd->entries[i + 1], sizeof(TIF_ENTRY) * (ifd->count - i - 1));
        --ifd->count;
        const auto removed = static_cast<int16_t>(i + 1);
        // Later entries have moved down by one. Removing the second of four clears a slot at 2 and
        // turns 3 and 4 into 2 and 3.
        for (TIF_TAG_SLOT& s : ifd->slots) {
            if (s.index == removed) {
                s.index = 0;
            } else if (s.index > removed) {
                --s.index;
            }
        }
        return 1;
    }
    return 0;
}

// The range is 1-based and inclusive; one that leaves the IFD or holds fewer than two entries is
// ignored. Slots are not updated here, so use TIF_IFD_sort when they are read afterwards.
void TIF_IFD_entries_sort(TIF_IFD* ifd, int32_t first, int32_t last) {
    if (!ifd || first < 1 || last > ifd->count || first >= last) return;
    std::sort(ifd->entries + first - 1, ifd->entries + last,
              [](const TIF_ENTRY& a, const TIF_ENTRY& b) { return a.tag < b.tag; });
}

void TIF_IFD_sort(TIF_IFD* ifd, int32_t first, int32_t last) {
    TIF_IFD_entries_sort(ifd, first, last);
    if (!ifd) return;
    for (uint32_t i = 0; i < ifd->count; ++i) {
        const int32_t s = slot_of(ifd, ifd->entries[i].tag);
        if (s) ifd->slots[s].index = static_cast<int16_t>(i + 1);
    }
}

// placed, when given, has one offset per entry; a non-zero one marks a value already in the
// stream, which costs only its 12-byte entry. On false, *size lacks the values of the bad entries.
bool TIF_IFD_disk_size(const TIF_IFD* ifd, uint64_t* size, const uint32_t* placed) {
    // Count 2, entries 12 each, next-IFD offset 4: three entries make 42.
    uint64_t total = 12 * uint64_t{ifd->count} + 6;
    bool ok = true;
    for (uint32_t i = 0; i < ifd->count; ++i) {
        const TIF_ENTRY& e = ifd->entries[i];
        if (!entry_sizable(e)) {
            TIFW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, e.tag, e.type);
            ok = false;
            continue;
        }
        const uint64_t n = value_bytes(e);
        // A 5-byte value adds 6; a 4-byte one sits inside its entry and adds nothing.
        if (n > 4 && !(placed && placed[i])) total += (n + 1) & ~uint64_t{1};
    }
    *size = total;
    return ok;
}

// Fills the IFD's future place with zeros so that other data can follow it at once. *offset counts
// from base, while *end is an absolute stream position. Types and counts must be final by now: an
// IFD that grew later would run over what follows it.
int32_t TIF_IFD_space_reserve(IO_context* io, KR_memm_tag, TIF_IFD* ifd, uint32_t base, uint32_t* size,
                              uint32_t* offset, uint32_t* end, const uint32_t* placed) {
    int64_t position = IO_tell(io);
    uint64_t relative = static_cast<uint64_t>(position) - base;
    if (relative & 1) {
        // IFDs start on a word boundary.
        const uint8_t zero = 0;
        if (IO_write(io, &zero, 1) != 1) return TIFW_ERR_TEXT(KR_E_CANT_WRITE_HEADER, 1, 0, nullptr);
        ++relative;
        ++position;
    }
    if (relative >= kIfdLimit)
        return TIFW_ERR_TEXT(KR_E_CANT_WRITE_HEADER, static_cast<int64_t>(relative), 0, TIFW_TOO_BIG_IFD);
    uint64_t bytes = 0;
    if (!TIF_IFD_disk_size(ifd, &bytes, placed)) return KR_error_check();
    if (relative + bytes >= kIfdLimit) {
        return TIFW_ERR_TEXT(KR_E_CANT_WRITE_HEADER, static_cast<int64_t>(relative + bytes), 0, TIFW_TOO_BIG_IFD);
    }
    const std::vector<uint8_t> zeros(bytes, 0);
    const int32_t written = IO_write(io, zeros.data(), static_cast<int32_t>(bytes));
    if (written != static_cast<int64_t>(bytes))
        return TIFW_ERR(KR_E_CANT_WRITE_HEADER, static_cast<int64_t>(bytes), written);
    if (size) *size = static_cast<uint32_t>(bytes);
    if (offset) *offset = static_cast<uint32_t>(relative);
    if (end) *end = static_cast<uint32_t>(position + static_cast<int64_t>(bytes));
    return KR_error_check();
}

// Builds the whole IFD in memory, entries first and long values behind them, and writes it with
// one call at the current position. placed works both ways: non-zero offsets are used as they are,
// and offsets chosen here are stored in it, relative to base.
int32_t TIF_IFD_write(IO_context* io, TIF_IFD* ifd, uint32_t, uint32_t base, uint32_t* end, uint32_t* placed) {
    const uint32_t order = order_of(io);
    // The entries whose values are already in the stream, before the others' places are filled in.
    std::vector<bool> elsewhere;
    // The second pass needs this copy: by then placed[i] is also set for values this call places,
    // and testing it would leave their bytes unwritten.
    if (placed)
        for (uint32_t i = 0; i < ifd->count; ++i) elsewhere.push_back(placed[i] != 0);
    const int64_t position = IO_tell(io);
    // First place for a long value: an IFD of three entries at offset 8 gives 8 + 42 = 50. After 5
    // bytes there the next value goes to 56.
    uint64_t v = static_cast<uint64_t>(position - base) + 12 * uint64_t{ifd->count} + 6;
    std::vector<uint8_t> out;
    put16(out, ifd->count, order);
    bool bad = false;
    for (uint32_t i = 0; i < ifd->count; ++i) {
        const TIF_ENTRY& e = ifd->entries[i];
        if (!entry_sizable(e)) {
            TIFW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, e.tag, e.type);
            bad = true;
            continue;
        }
        put16(out, e.tag, order);
        put16(out, e.type, order);
        put32(out, e.count, order);
        const uint64_t n = value_bytes(e);
        if (n > 4 && placed && elsewhere[i]) {
            put32(out, placed[i], order);
        } else if (n > 4) {
            // The pad byte in the second pass follows the same rule; if the two differed, offsets
            // would miss their values.
            v = (v + 1) & ~uint64_t{1};
            put32(out, static_cast<uint32_t>(v), order);
            if (placed) placed[i] = static_cast<uint32_t>(v);
            v += n;
        } else {
            const size_t at = out.size();
            put_value(out, e, order);
            // Short values fill the 4-byte field from its start in either byte order: one SHORT,
            // then two zero bytes.
            out.resize(at + 4, 0);
        }
    }
    put32(out, ifd->next_ifd_offset, order);
    const uint64_t fixed = 12 * uint64_t{ifd->count} + 6;
    // A skipped entry leaves the table 12 bytes short; the error returns before anything reaches
    // the stream.
    if (bad || out.size() != fixed)
        return TIFW_ERR(KR_E_CANT_WRITE_HEADER, static_cast<int64_t>(fixed), static_cast<int64_t>(out.size()));
    for (uint32_t i = 0; i < ifd->count; ++i) {
        const TIF_ENTRY& e = ifd->entries[i];
        if (value_bytes(e) <= 4 || (placed && elsewhere[i])) continue;
        if ((position + static_cast<int64_t>(out.size()) - base) & 1) out.push_back(0);
        put_value(out, e, order);
    }
    // No pad follows the last value, so after an odd one this is a byte less than
    // TIF_IFD_disk_size counts.
    const int32_t written = IO_write(io, out.data(), static_cast<int32_t>(out.size()));
    if (written != static_cast<int64_t>(out.size())) {
        return TIFW_ERR(KR_E_CANT_WRITE_HEADER, static_cast<int64_t>(out.size()), written);
    }
    const int64_t after = position + written;
    if (static_cast<uint64_t>(after - base) >= kIfdLimit) {
        return TIFW_ERR_TEXT(KR_E_CANT_WRITE_HEADER, after - base, 0, TIFW_TOO_BIG_IFD);
    }
    if (end) *end = static_cast<uint32_t>(after);
    return KR_error_check();
}

// Repeats the layout of TIF_IFD_write to tell where a tag's value lies. There is no placed list,
// so the answer fits only an IFD whose long values all follow it. *value_offset stays 0 for an
// absent tag or a value held in its entry; of repeated tags the last counts.
int32_t TIF_IFD_value_offset_get(TIF_IFD* ifd, uint32_t ifd_offset, uint16_t number, uint32_t* value_offset) {
    *value_offset = 0;
    uint64_t v = uint64_t{ifd_offset} + 12 * uint64_t{ifd->count} + 6;
    for (uint32_t i = 0; i < ifd->count; ++i) {
        const TIF_ENTRY& e = ifd->entries[i];
        if (!entry_sizable(e)) {
            TIFW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, e.tag, e.type);
            return TIFW_ERR(KR_E_CANT_WRITE_HEADER, static_cast<int64_t>(12 * uint64_t{ifd->count} + 6), i);
        }
        const uint64_t n = value_bytes(e);
        if (n <= 4) continue;
        v = (v + 1) & ~uint64_t{1};
        if (e.tag == number) *value_offset = static_cast<uint32_t>(v);
        v += n;
    }
    return KR_error_check();
}

// TIFF offsets are 32-bit: 4294967295 passes with 0, while 4294967296 records an error and returns
// 1.
int32_t TIF_strip_offset_check(uint64_t offset) {
    if (offset < (uint64_t{1} << 32)) return 0;
    TIFW_ERR_TEXT(KR_E_CANT_WRITE_PIXEL_DATA, static_cast<int64_t>(offset), 0, TIFW_TOO_BIG_STRIP);
    return 1;
}
