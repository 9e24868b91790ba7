// Camera maker notes: recognising the layout from the note's first bytes, checking that what
// follows looks like an IFD whose values lie where its offsets say, and reading that IFD. The
// note's bytes are in memory when it is recognised, so every check is made against them before
// anything is read from the stream; a note that fails is kept only as its bytes.
#include <algorithm>
#include <cstring>

#include "platform/common/byte_order.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"
#include "xifread.h"

namespace {

// One row ties the opening bytes of a maker note to the layout that follows them. A note that
// matches no row is still tried as a plain IFD, so the table holds only layouts that need a prefix
// skipped.
struct signature {
    const char* bytes;
    // Given explicitly because some signatures contain zero bytes, at which a string length would
    // stop: "Nikon\0\1" counts 7, and its last byte is what separates it from the "Nikon\0\2" row.
    uint32_t length;
    uint32_t kind;
    // Bytes to skip before the directory, inner TIFF header or stored offset. It may exceed the
    // signature: "OLYMP" matches 5 bytes but skips 8.
    uint32_t prefix;
    // With 1, a value must also end inside the note; with 0, the upper end is not tested and no
    // entries are dropped when the note is read.
    uint32_t bounds_check;
};

// Compared in this order; the first match decides.
constexpr signature kSignatures[] = {
    {"OLYMP", 5, XIF_MAKERNOTE_PREFIX_IFD, 8, 0},
    {"Nikon\0\1", 7, XIF_MAKERNOTE_PREFIX_IFD, 8, 1},
    {"SANYO", 5, XIF_MAKERNOTE_PREFIX_IFD, 8, 1},
    {"EPSON", 5, XIF_MAKERNOTE_PREFIX_IFD, 8, 1},
    {"RICOH", 5, XIF_MAKERNOTE_PREFIX_IFD, 8, 1},
    {"Panasonic", 9, XIF_MAKERNOTE_PREFIX_IFD, 12, 1},
    {"SIGMA\0\0\0\1\0", 10, XIF_MAKERNOTE_PREFIX_IFD, 10, 1},
    {"FOVEON\0\0\1\0", 10, XIF_MAKERNOTE_PREFIX_IFD, 10, 1},
    {"AOC\0MM", 6, XIF_MAKERNOTE_PREFIX_IFD, 6, 1},
    {"LEICA", 5, XIF_MAKERNOTE_PREFIX_IFD, 8, 1},
    {"Nikon\0\2", 7, XIF_MAKERNOTE_PREFIX_TIFF, 10, 1},
    {"FUJIFILM", 8, XIF_MAKERNOTE_OFFSET_IFD, 8, 1},
};

}  // namespace

// Returns 1 only for a complete 8-byte header whose directory offset is usable. The outputs are
// filled as far as parsing gets, so byte_order may be set although the result is 0; and since 0
// also means little-endian, callers must go by the return value.
int32_t XIF_TIFF_header_check(const uint8_t* bytes, uint32_t length, uint32_t* byte_order, uint32_t* ifd_offset) {
    if (byte_order) *byte_order = 0;
    if (ifd_offset) *ifd_offset = 0;
    if (!bytes || length < 2) return 0;
    const bool mm = bytes[0] == 'M' && bytes[1] == 'M';
    if (!mm && !(bytes[0] == 'I' && bytes[1] == 'I')) return 0;
    if (byte_order) *byte_order = mm ? 1 : 0;
    const uint32_t order = mm ? IO_BYTE_ORDER_MM : IO_BYTE_ORDER_II;
    // The number 42 is read in the order just detected, so a header whose marker and contents
    // disagree is rejected.
    if (length < 4 || TIF_load16(bytes + 2, order) != 42) return 0;
    if (length < 8) return 0;
    const uint32_t offset = TIF_load32(bytes + 4, order);
    if (ifd_offset) *ifd_offset = offset;
    // The header itself takes bytes 0 to 7, so a directory can start at 8 at the earliest.
    return offset >= 8 ? 1 : 0;
}

// Judges whether bytes begins a believable directory, without touching the stream. The base
// argument is the position of bytes[0] in the numbering the entries' offsets use, so a wrong base
// makes good entries look misplaced.
int32_t XIF_makernote_IFD_check(const uint8_t* bytes, uint32_t available, int32_t big_endian, uint32_t base,
                                int32_t strict) {
    if (!bytes || available < 2) return 0;
    const uint32_t order = big_endian ? IO_BYTE_ORDER_MM : IO_BYTE_ORDER_II;
    const uint32_t count = TIF_load16(bytes, order);
    if (count == 0 || count > XIF_MAKERNOTE_ENTRY_LIMIT) return 0;
    const uint64_t directory = uint64_t{count} * 16 + 2;
    if (available == count * 16) strict = 0;
    uint32_t good = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = 2 + uint64_t{i} * 12;
        if (strict && (at > available || available - at < 16)) return 0;
        // Entries past the bytes given cannot be examined: the directory is not plausible.
        if (at + 12 > available) return 0;
        const uint8_t* e = bytes + at;
        const uint32_t type = TIF_load16(e + 2, order);
        if (type > 12) return 0;
        // Multiplied in 64 bits, because a count read from damaged data could wrap a 32-bit
        // product to a small size that passes the tests below.
        const uint64_t size = uint64_t{TIF_load32(e + 4, order)} * static_cast<uint32_t>(TIF_type_size_get(type));
        bool suspect = false;
        // Values of up to 4 bytes sit in the entry itself; only for larger ones is the last field
        // an offset that can be tested.
        if (size > 4) {
            const uint64_t offset = TIF_load32(e + 8, order);
            if (offset < base + directory) suspect = true;
            // With base 608 and 500 bytes available the end is 1108: an 8-byte value at 1100 fits,
            // while one at 1101 is suspect.
            if (strict && offset + size > uint64_t{available} + base) suspect = true;
        }
        if (!suspect) ++good;
    }
    // A few bad offsets are tolerated in a large directory: 12 good entries out of 40 pass, but a
    // directory of 3 needs all 3. An unknown type has already failed the whole directory above.
    return good == count || good >= 10 ? 1 : 0;
}

// The caller sets mn->byte_order to the surrounding block's order beforehand. It serves layouts
// that carry no order of their own, and is replaced only when a recognised layout supplies one.
void XIF_makernote_detect(const uint8_t* bytes, uint32_t length, uint32_t offset, XIF_MAKERNOTE* mn) {
    if (!mn) return;
    const uint32_t block_order = mn->byte_order;
    mn->kind = XIF_MAKERNOTE_NONE;
    mn->prefix_length = 0;
    mn->bounds_check = 0;
    // The longest prefix in the table is 12, so this test also keeps every length - prefix below
    // from wrapping.
    if (!bytes || length <= 12) return;
    const signature* match = nullptr;
    for (const signature& s : kSignatures) {
        if (length >= s.length && std::memcmp(bytes, s.bytes, s.length) == 0) {
            match = &s;
            break;
        }
    }
    const uint32_t kind = match ? match->kind : XIF_MAKERNOTE_IFD;
    const uint32_t prefix = match ? match->prefix : 0;
    const uint32_t strict = match ? match->bounds_check : 1;
    mn->byte_order = block_order;
    bool plausible = false;
    switch (kind) {
        case XIF_MAKERNOTE_IFD:
        case XIF_MAKERNOTE_PREFIX_IFD:
            plausible = XIF_makernote_IFD_check(bytes + prefix, length - prefix, block_order == 1, offset + prefix,
                                                static_cast<int32_t>(strict)) == 1;
            break;
        case XIF_MAKERNOTE_PREFIX_TIFF: {
            uint32_t inner_order = 0, ifd = 0;
            // The inner offset counts from the inner header. Requiring it to be less than the
            // remaining length keeps the subtraction in the next call from wrapping.
            if (XIF_TIFF_header_check(bytes + prefix, length - prefix, &inner_order, &ifd) == 1 &&
                ifd < length - prefix) {
                plausible = XIF_makernote_IFD_check(bytes + prefix + ifd, length - prefix - ifd, inner_order == 1, ifd,
                                                    static_cast<int32_t>(strict)) == 1;
                mn->byte_order = inner_order;
            }
            break;
        }
        case XIF_MAKERNOTE_OFFSET_IFD: {
            if (length - prefix < 4) break;
            const uint32_t ifd = load_le32(bytes + prefix);
            // This layout is read as little-endian whatever the surrounding block uses.
            mn->byte_order = 0;
            // The directory the stored offset names must begin inside the note.
            if (ifd < prefix + 4 || ifd > length - 2) break;
            plausible = XIF_makernote_IFD_check(bytes + prefix + 4, length - prefix - 4, 0, ifd,
                                                static_cast<int32_t>(strict)) == 1;
            break;
        }
        default: break;
    }
    // The cases above may already have changed the order, so a rejected note gets the block's
    // order back and keeps the kind NONE set at the start.
    if (!plausible) {
        mn->byte_order = block_order;
        return;
    }
    mn->kind = kind;
    mn->prefix_length = prefix;
    mn->bounds_check = strict;
}

// Must run after the entries are read but before their values are, while e.value still holds an
// offset. A value has to lie within lower to upper, the end excluded: with upper 400, 8 bytes at
// 392 stay and 8 bytes at 393 are dropped.
int32_t XIF_makernote_misplaced_drop(TIF_IFD* ifd, uint32_t lower, uint32_t upper) {
    if (!ifd) return KR_error_check();
    for (uint32_t i = 0; i < ifd->count; ++i) {
        TIF_ENTRY& e = ifd->entries[i];
        if (e.type < 1 || e.type > 12 || e.count == 0) continue;
        const uint64_t size = uint64_t{e.count} * static_cast<uint32_t>(TIF_type_size_get(e.type));
        if (size <= 4) continue;
        const uint64_t at = static_cast<uint32_t>(e.value);
        if (at >= lower && at + size <= upper) continue;
        XIF_WARN(KR_E_INVALID_TIFF_TAG, e.tag, e.count, "Misplaced tag in makernote - skipped.");
        // The entry is blanked in place, so the count and the positions of the other entries do
        // not change during the loop.
        e.type = 0;
        e.count = 0;
        e.value = 0;
    }
    return KR_error_check();
}

// Fills mn->header_ifd with the note's kind, bytes and prefix, then mn->ifd with its entries if
// the layout was recognised. An EXIF directory without a maker note is not an error and leaves mn
// untouched.
int32_t XIF_makernote_read(IO_context* io, KR_memm_tag tag, uint32_t header_offset, TIF_IFD* exif_ifd,
                           XIF_MAKERNOTE* mn) {
    if (!io || !mn) return XIF_ERR(KR_E_INTERNAL_ERROR_OCCURRED, 0, 0);
    TIF_ENTRY* entry = TIF_IFD_tag_find(exif_ifd, 0, XIF_TAG_MAKERNOTE);
    if (!entry) return KR_error_check();
    // Errors recorded before this call are not failures of this one, so later steps compare
    // against this value instead of zero.
    const int32_t base_errors = KR_error_check();
    if (TIF_IFD_create_with_slots(tag, &mn->header_ifd, XIF_MAKERNOTE_TAG_SLOTS, XIF_MAKERNOTE_ROWS,
                                  XIF_MAKERNOTE_HEADER_CAPACITY) != base_errors)
        return KR_error_check();
    uint32_t order = 0;
    IO_byte_order_get(io, &order);
    mn->byte_order = order == IO_BYTE_ORDER_MM ? 1 : 0;
    // The note's length is its count, whatever type the camera gave it; the bytes are the value.
    auto* bytes = reinterpret_cast<uint8_t*>(entry->value);
    // A missing value or an unknown type gives length 0, which detection turns into NONE.
    const uint32_t length = bytes && entry->type >= 1 && entry->type <= 12 ? entry->count : 0;
    XIF_makernote_detect(bytes, length, mn->offset, mn);

    const uint16_t kind = static_cast<uint16_t>(mn->kind);
    TIF_IFD_entry_set(tag, &mn->header_ifd, XIF_SLOT_MN_TYPE, XIF_TAG_MAKERNOTE_TYPE, TIF_SHORT, 1, &kind, 2);
    if (length > 0)
        TIF_IFD_entry_set(tag, &mn->header_ifd, XIF_SLOT_MN_BINARY, XIF_TAG_MAKERNOTE_BINARY, TIF_UNDEFINED, length,
                          bytes, length);
    // Reported in its own group, not as an EXIF value. The bytes stay until the note is read.
    TIF_IFD_entry_remove(exif_ifd, XIF_TAG_MAKERNOTE);
    // Every exit after the entry's removal must go through here: the directory no longer holds the
    // bytes, so they are freed here, and the stream's order may have been changed.
    const auto done = [&] {
        if (bytes) KR_MEMM_FREE(tag, bytes);
        IO_byte_order_set(io, order);
        return KR_error_check();
    };
    if (KR_error_check() != base_errors || mn->kind == XIF_MAKERNOTE_NONE) return done();

    const uint32_t prefix = mn->prefix_length;
    if (mn->kind != XIF_MAKERNOTE_IFD) {
        TIF_IFD_entry_set(tag, &mn->header_ifd, XIF_SLOT_MN_PREFIX, XIF_TAG_MAKERNOTE_PREFIX, TIF_UNDEFINED, prefix,
                          bytes, prefix);
    }
    // Where the directory starts in the note, and what its offsets count from.
    const int64_t note = int64_t{header_offset} + mn->offset;
    // These defaults suit a directory whose offsets count from the outer TIFF header. With
    // header_offset 12, mn->offset 600 and prefix 8, the note is at 612, start is 620 and base is
    // 12.
    int64_t start = note + prefix;
    int64_t base = header_offset;
    uint32_t remaining = length - prefix;
    if (mn->kind == XIF_MAKERNOTE_PREFIX_TIFF) {
        uint32_t inner_order = 0, ifd = 0;
        // The result can be ignored because detection accepted these same bytes. With the note at
        // 612, prefix 10 and inner offset 8, base becomes 622 and start 630.
        XIF_TIFF_header_check(bytes + prefix, length - prefix, &inner_order, &ifd);
        base = note + prefix;
        start = base + ifd;
        remaining = length - prefix - ifd;
    } else if (mn->kind == XIF_MAKERNOTE_OFFSET_IFD) {
        // Detection has limited this offset to length - 2, so the remaining length cannot wrap.
        const uint32_t ifd = load_le32(bytes + prefix);
        base = note;
        start = note + ifd;
        remaining = length - ifd;
    }
    IO_byte_order_set(io, mn->byte_order == 1 ? IO_BYTE_ORDER_MM : IO_BYTE_ORDER_II);
    if (IO_seek(io, start, OS_SEEK_BEGIN) < 0) {
        XIF_ERR(KR_E_CANT_READ_HEADER, static_cast<int64_t>(start), 0);
        return done();
    }
    TIF_IFD_entries_read(io, tag, nullptr, 0, &mn->ifd, nullptr, XIF_MAKERNOTE_ENTRY_LIMIT);
    if (mn->ifd && KR_error_check() == base_errors) {
        // The directory's position in the numbering of its own offsets; adding remaining gives the
        // end of the note in that numbering for every layout.
        const uint64_t from_base = static_cast<uint64_t>(start - base);
        if (mn->bounds_check == 1) {
            // Values may begin only after the 2-byte count and the 12-byte entries: from 608 with
            // 20 entries, that is 850.
            const uint64_t lower = from_base + 2 + 12 * uint64_t{mn->ifd->count};
            const uint64_t upper = from_base + remaining;
            // Limits beyond 32 bits are clamped, since plain truncation would turn them into small
            // numbers and misjudge the entries.
            XIF_makernote_misplaced_drop(mn->ifd, static_cast<uint32_t>(std::min<uint64_t>(lower, UINT32_MAX)),
                                         static_cast<uint32_t>(std::min<uint64_t>(upper, UINT32_MAX)));
        }
        if (KR_error_check() == base_errors)
            TIF_IFD_values_read(io, tag, static_cast<uint32_t>(base), mn->ifd, nullptr);
    }
    return done();
}
