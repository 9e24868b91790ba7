// The TIFF structure of a page: detection, the header and the walk to a page's IFD, and the
// page's sub-IFD path. The IFD model itself is the metadata layer's (tif_ifd.h).
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "runtime/comm_manager.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"
#include "tiff_pvt.h"

// Answers 1 on the byte-order mark and the third byte alone; the full version word is left to
// TIF_header_read. The three-byte minimum covers the read of bytes[2].
int32_t TIF_detect(IO_context*, const uint8_t* bytes, int32_t length) {
    if (!bytes || length < 3) return 0;
    const bool ii = bytes[0] == 'I' && bytes[1] == 'I';
    const bool mm = bytes[0] == 'M' && bytes[1] == 'M';
    // A DICOM file may open its 128-byte preamble with a TIFF header; while the DICOM component is
    // attached, such a file is its.
    if (length >= 132 && std::memcmp(bytes + 128, "DICM", 4) == 0 && iPX_comm_comp_check("MED") == 1) return 0;
    // 0xBC after "II" marks a different format that shares the byte-order mark.
    return (ii || mm) && bytes[2] != 0xBC ? 1 : 0;
}

int32_t TIF_header_read(IO_context* io, TIF_INFO* info, int32_t page, bool* loops_back) {
    // The order set here is provisional: both bytes of a mark are equal, so II reads as 0x4949
    // under either order. The real order must be set before the version and offset are read.
    IO_byte_order_set(io, IO_BYTE_ORDER_II);
    uint16_t mark = 0, version = 0;
    uint32_t first = 0;
    int32_t got = IO_word_read(io, &mark);
    info->byte_order_mark = mark;
    info->byte_order = mark == 0x4949 ? IO_BYTE_ORDER_II : IO_BYTE_ORDER_MM;
    IO_byte_order_set(io, info->byte_order);
    // got adds up the bytes read, 2 + 2 + 4. A short read skips the later ones and ends at the
    // check for fewer than 8.
    if (got == 2) got += IO_word_read(io, &version);
    info->version = version;
    if (got == 4 && version == 43) {
        // The 64-bit variant has other header and entry sizes: refused, not misread.
        return TIF_ERR_TEXT(KR_E_INVALID_FILE_HEADER, 43, 0, "BigTIFF files are not supported");
    }
    if (got == 4) got += IO_dword_read(io, &first);
    info->first_ifd_offset = first;
    if (got < 8) return TIF_ERR(KR_E_CANT_READ_HEADER, 8, got);
    if (first == 0) return TIF_ERR(KR_E_SPECIFIED_PAGE_DOES_NOT_EXIST, page, 0);
    if (IO_seek(io, int64_t{info->base_offset} + first, OS_SEEK_BEGIN) < 0) {
        return TIF_ERR(KR_E_CANT_READ_HEADER, 0, first);
    }
    // A chain that comes back to an IFD it passed would be walked round for every page asked.
    std::unordered_set<uint32_t> visited{first};
    // Pages count from 1, and 0 or less means the first. Asking for page 5 of a three-page file
    // starts skip at 4 and meets the zero link at skip 2, the value the error carries.
    for (int32_t skip = std::max(page, 1) - 1; skip > 0; --skip) {
        uint16_t count = 0;
        uint32_t next = 0;
        if (IO_word_read(io, &count) != 2) return TIF_ERR(KR_E_CANT_READ_HEADER, 2, 0);
        // The link follows the 2-byte count and the 12-byte entries: with 10 entries it lies 122
        // bytes into the IFD.
        if (IO_seek(io, int64_t{count} * 12, OS_SEEK_CURRENT) < 0 || IO_dword_read(io, &next) != 4) {
            return TIF_ERR(KR_E_CANT_READ_HEADER, 4, 0);
        }
        if (next == 0) return TIF_ERR(KR_E_SPECIFIED_PAGE_DOES_NOT_EXIST, skip, 0);
        if (!visited.insert(next).second) {
            return TIF_ERR_TEXT(KR_E_CANT_READ_HEADER, 4, next, "The IFD chain of this file loops back on itself");
        }
        // Links are relative to base_offset, not to the start of the stream.
        if (IO_seek(io, int64_t{info->base_offset} + next, OS_SEEK_BEGIN) < 0) {
            return TIF_ERR(KR_E_SPECIFIED_PAGE_DOES_NOT_EXIST, skip, 0);
        }
    }
    if (loops_back) {
        const int64_t here = IO_tell(io);
        uint16_t count = 0;
        uint32_t next = 0;
        *loops_back = IO_word_read(io, &count) == 2 && IO_seek(io, int64_t{count} * 12, OS_SEEK_CURRENT) >= 0 &&
                      IO_dword_read(io, &next) == 4 && visited.count(next) != 0;
        // TIF_info_IFD_read passes on no IFD offset, so the stream must stand at the page's IFD
        // again after this look ahead.
        IO_seek(io, here, OS_SEEK_BEGIN);
    }
    return KR_error_check();
}

// Only a repeated offset counts as a loop: links 8, 200, 8 give true at the third insert. A zero
// link, a failed read or TIF_PAGE_MAX distinct IFDs end the walk with false. The caller's stream
// position is put back.
bool TIF_chain_loops(IO_context* io, const TIF_INFO* info) {
    const int64_t saved = IO_tell(io);
    std::unordered_set<uint32_t> visited;
    bool loops = false;
    for (uint32_t offset = info->first_ifd_offset; offset != 0 && visited.size() < TIF_PAGE_MAX;) {
        if (!visited.insert(offset).second) {
            loops = true;
            break;
        }
        uint16_t count = 0;
        uint32_t next = 0;
        if (IO_seek(io, int64_t{info->base_offset} + offset, OS_SEEK_BEGIN) < 0 || IO_word_read(io, &count) != 2 ||
            IO_seek(io, int64_t{count} * 12, OS_SEEK_CURRENT) < 0 || IO_dword_read(io, &next) != 4) {
            break;
        }
        offset = next;
    }
    IO_seek(io, saved, OS_SEEK_BEGIN);
    return loops;
}

int32_t TIF_info_IFD_read(IO_context* io, KR_memm_tag tag, TIF_INFO* info) {
    int32_t end = static_cast<int32_t>(info->ifd_data_end);
    const int32_t rc = TIF_IFD_read_ex(io, tag, info->base_offset, TIF_TIFF_TAG_SLOTS, TIF_SLOT_COUNT, &info->ifd, &end,
                                       TIF_ENTRY_LIMIT);
    // A negative end would turn into a huge unsigned offset; TIF_info_from_IFD may take this field
    // as the place of the strip data.
    info->ifd_data_end = static_cast<uint32_t>(std::max(end, 0));
    return rc;
}

// Searches the current IFD, which is a sub-IFD once TIF_SubIFD_select has run. Callers pass either
// a slot with tag 0 or slot 0 with a tag.
TIF_ENTRY* TIF_info_tag_find(TIF_INFO* info, int32_t slot, uint16_t tag) {
    return info ? TIF_IFD_tag_find(info->ifd, slot, tag) : nullptr;
}

void* _TIF_tag_data_get(TIF_INFO* info, int32_t slot, uint16_t tag, uint32_t* type, uint32_t* count, uint32_t* size) {
    return TIF_IFD_tag_data_get(info ? info->ifd : nullptr, slot, tag, type, count, size);
}

int32_t _TIF_tag_val_return(TIF_INFO* info, int32_t slot, uint16_t tag, void* buffer, uint32_t length,
                            uint32_t* copied) {
    return TIF_IFD_tag_val_return(info ? info->ifd : nullptr, slot, tag, buffer, length, copied);
}

// Takes the first run of digits, so "a12b7" gives 12. The result 0 stands for null, empty,
// overlong or digitless text as well as for a written 0.
int32_t TIF_path_number_get(int32_t, const char* text) {
    if (!text) return 0;
    const size_t n = strnlen(text, 257);
    if (n == 0 || n > 255) return 0;
    size_t i = 0;
    while (i < n && (text[i] < '0' || text[i] > '9')) ++i;
    int64_t value = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), INT32_MAX);
    return static_cast<int32_t>(value);
}

int32_t TIF_SubIFD_select(TIF_INFO* info, int32_t n) {
    TIF_ENTRY* e = TIF_info_tag_find(info, 0, TIF_TAG_SUBIFDS);
    // The type check must precede the cast below, which treats the value as an array of IFD
    // pointers. n counts from 1.
    if (!e || e->type != TIF_FIELD_SUBIFDS || n < 1 || static_cast<uint32_t>(n) > e->count) return -1;
    TIF_IFD* sub = reinterpret_cast<TIF_IFD**>(e->value)[n - 1];
    if (!sub) return -1;
    // Set once, so that a second selection keeps the page's own IFD; TIF_info_free releases the
    // page through it.
    if (!info->ifd_root) info->ifd_root = info->ifd;
    info->ifd = sub;
    return 0;
}

// A path without a number, or with number 0, returns 0 and leaves the current IFD in place. Only a
// number that selects no sub-IFD gives -1, which TIF_info_from_IFD reports as a missing page.
int32_t TIF_SubIFD_path_apply(IO_context* io, TIF_INFO* info, const char* path) {
    const int64_t saved = IO_tell(io);
    int32_t result = 0;
    const size_t n = path ? strnlen(path, 257) : 0;
    if (n > 0 && n <= 255 && std::any_of(path, path + n, [](char c) { return c >= '0' && c <= '9'; })) {
        const int32_t number = TIF_path_number_get(1, path);
        if (number != 0) result = TIF_SubIFD_select(info, number);
    }
    IO_seek(io, saved, OS_SEEK_BEGIN);
    return result;
}
