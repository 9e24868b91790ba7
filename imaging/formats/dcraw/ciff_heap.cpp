// The Canon CIFF heap as in-memory TIFF directories, one a heap, so that the TIFF metadata
// reporter can report it, and its JPEG thumbnail. A heap's records, sub-heaps and values must lie
// inside the heap that holds them, sub-heaps nest at most eight deep, and nothing is allocated for
// a value before its bytes are known to be in its heap.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>

#include "dcraw_pvt.h"
#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "io/io_budget.h"
#include "io/metad_items.h"
#include "tif_ifd_metadata.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"

// Turns a heap into a TIFF directory in two stages. heap_read finds the record table through the
// heap's last four bytes, and records_read makes one entry a record, keeping small values at once
// and only the stream position of the others. values_load then follows those positions, calling
// heap_read again for sub-heaps, and splits some arrays into directories of their own.
// CIFF_metad_read asks for both stages and reports the result, while CIFF_thumbnail_read stops
// after the first and needs only a position. Blocks belong to one memory tag, which ciff_file
// frees on every way out.
const TIF_TAG_NAME CIFF_TAG_NAMES[52] = {
    {0xFFFF, "UNDEFINED", 0},
    {0x0000, "NullRecord", 0},
    {0x0001, "FreeBytes", 0},
    {0x0032, "CanonColorInfo1", 0},
    {0x0805, "CanonFileDescription", 0},
    {0x0805, "UserComment", 0},
    {0x080A, "CanonRawMakeModel", 0},
    {0x080B, "CanonFirmwareVersion", 0},
    {0x080C, "ComponentVersion", 0},
    {0x080D, "ROMOperationMode", 0},
    {0x0810, "OwnerName", 0},
    {0x0815, "CanonImageType", 0},
    {0x0816, "OriginalFileName", 0},
    {0x0817, "ThumbnailFileName", 0},
    {0x100A, "TargetImageType", 0},
    {0x1010, "ShutterReleaseMethod", 0},
    {0x1011, "ShutterReleaseTiming", 0},
    {0x1016, "ReleaseSetting", 0},
    {0x101C, "BaseISO", 0},
    {0x1029, "FocalLength", 0},
    {0x102A, "CanonShotInfo", 0},
    {0x102C, "CanonColorInfo2", 0},
    {0x102D, "CanonCameraSettings", 0},
    {0x1030, "WhiteSample", 0},
    {0x1031, "SensorInfo", 0},
    {0x1033, "CanonCustomFunctions", 0},
    {0x1038, "CanonPictureInfo", 0},
    {0x10A9, "WhiteBalanceTable", 0},
    {0x10AE, "ColorTemperature", 0},
    {0x10B4, "ColorSpace", 0},
    {0x1803, "ImageFormat", 0},
    {0x1804, "RecordID", 0},
    {0x1806, "SelfTimerTime", 0},
    {0x1807, "TargetDistanceSetting", 0},
    {0x180B, "SerialNumber", 0},
    {0x180E, "TimeStamp", 0},
    {0x1810, "ImageInfo", 0},
    {0x1813, "FlashInfo", 0},
    {0x1814, "MeasuredEV", 0},
    {0x1817, "FileNumber", 0},
    {0x1818, "ExposureInfo", 0},
    {0x1835, "DecoderTable", 0},
    {0x2005, "RawData", 0},
    {0x2007, "JpgFromRaw", 0},
    {0x2008, "ThumbnailImage", 0},
    {0x2804, "ImageDescription", 0},
    {0x2807, "CameraObject", 0},
    {0x3002, "ShootingRecord", 0},
    {0x3003, "MeasuredInfo", 0},
    {0x3004, "CameraSpecification", 0},
    {0x300A, "ImageProps", 0},
    {0x300B, "ExifInformation", 0},
};

namespace {

// An in-heap value not loaded yet: its entry holds the stream position.
constexpr uint16_t kUnloaded = 0x1000;
// The sensor data's entry is kept with a count of zero, so values_load never allocates or reads
// them.
constexpr uint16_t kRawData = 0x2005;
// Looked for first by CIFF_thumbnail_read; kJpgFromRaw is the fallback.
constexpr uint16_t kThumbnail = 0x2008;
constexpr uint16_t kJpgFromRaw = 0x2007;
// Arrays whose elements are reported one by one: array_split turns each into a sub-directory with
// one entry a value.
constexpr uint16_t kSplitTags[] = {0x102D, 0x1029, 0x102A, 0x1038, 0x1810};

// element is the number of bytes that make one count, used to turn a record's byte size into
// e.count; type is the TIFF type of the values.
struct format_row {
    int32_t element;
    uint16_t type;
};
// Three bits of the type word choose the format; the two storage bits above them play no part. So
// 0x1031 gives 0x1000, SHORT, and 0x580E gives 0x1800, LONG, just as 0x180E would.
format_row format_of(uint16_t word) {
    switch (word & 0x3800) {
        case 0x0000: return {1, TIF_BYTE};
        case 0x0800: return {1, TIF_ASCII};
        case 0x1000: return {2, TIF_SHORT};
        case 0x1800: return {4, TIF_LONG};
        case 0x2000: return {1, TIF_UNDEFINED};
        // Both sub-heap formats count bytes, so until the heap is loaded e.count is its length.
        case 0x2800:
        case 0x3000: return {1, TIF_FIELD_SUBIFDS};
        // In a record this row gives a count of 8 / 7 = 1, so only one of the eight bytes is read
        // and the byte count in records_read refuses the table.
        default: return {7, TIF_UNDEFINED};
    }
}

// What stays the same through the whole recursion. stream_length bounds the root heap only; a
// sub-heap is bounded by the length in its record.
struct ciff_parse {
    IO_context* io;
    KR_memm_tag tag;
    int64_t stream_length;
};

// Frees a heap's directory; unloaded entries hold positions, not blocks.
void heap_delete(KR_memm_tag tag, TIF_IFD* ifd) {
    if (!ifd) return;
    for (uint32_t i = 0; i < ifd->count; ++i) {
        TIF_ENTRY& e = ifd->entries[i];
        // The position must not reach TIF_IFD_delete as if it were a pointer. Such entries remain
        // when values_load stops midway, or when the heap was read without loading.
        if (e.type & kUnloaded) e.value = 0;
        // Sub-heaps go first, depth first, and each slot is cleared so that no pointer to a freed
        // directory is left in the holder. A slot is null when its sub-heap was skipped.
        if (e.type == TIF_FIELD_SUBIFDS && e.value) {
            auto** holder = reinterpret_cast<TIF_IFD**>(e.value);
            for (uint32_t j = 0; j < e.count; ++j) {
                heap_delete(tag, holder[j]);
                holder[j] = nullptr;
            }
        }
    }
    TIF_IFD_delete(tag, ifd);
}

// count values into data: 16-bit words for SHORT and SSHORT, 32-bit for LONG, SLONG and FLOAT,
// bytes otherwise; the bytes actually read.
int32_t values_read(IO_context* io, uint16_t type, uint32_t count, uint8_t* data) {
    const int32_t unit = TIF_type_size_get(type);
    int32_t got = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Words and dwords go through the context's byte order, so the stored values are in the
        // machine's own order; other types are copied as bytes.
        if (type == TIF_SHORT || type == TIF_SSHORT) {
            uint16_t v = 0;
            const int32_t n = IO_word_read(io, &v);
            std::memcpy(data + 2 * i, &v, 2);
            got += std::max(n, 0);
            // Stops at the first short read. The rest of data stays as the caller prepared it,
            // which is why both callers zero the block first.
            if (n != 2) break;
        } else if (type == TIF_LONG || type == TIF_SLONG || type == TIF_FLOAT) {
            uint32_t v = 0;
            const int32_t n = IO_dword_read(io, &v);
            std::memcpy(data + 4 * i, &v, 4);
            got += std::max(n, 0);
            if (n != 4) break;
        } else {
            const int32_t n = IO_read(io, data + int64_t{i} * unit, unit);
            got += std::max(n, 0);
            if (n != unit) break;
        }
    }
    return got;
}

// Declared ahead because values_load and heap_read call each other.
int32_t heap_read(const ciff_parse& p, int64_t start, int64_t length, bool load, int32_t depth, TIF_IFD** out);

// Expects the stream to stand at the record table: a count word, then ten bytes a record. start is
// the heap's first byte, to which the records' offsets are added. On failure the directory is
// freed and *out stays null.
int32_t records_read(const ciff_parse& p, int64_t start, TIF_IFD** out) {
    *out = nullptr;
    uint16_t n = 0;
    if (IO_word_read(p.io, &n) != 2) return CIFF_ERR(KR_E_CANT_READ_FILE, start, 2);
    // Checked before the directory is allocated, so the count word alone cannot ask for a larger
    // one.
    if (n > DCRAW_ENTRIES_MAX) return CIFF_ERR(KR_E_INVALID_TIFF_IFD, n, DCRAW_ENTRIES_MAX);
    TIF_IFD* ifd = TIF_IFD_create(p.tag, n);
    if (!ifd) return CIFF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, p.tag, static_cast<int64_t>(TIF_IFD_size(n)));
    // Reads in the loop are not checked one by one; the total is compared once at the end.
    int64_t bytes = 2;
    for (uint32_t k = 0; k < n; ++k) {
        TIF_ENTRY& e = ifd->entries[k];
        uint16_t word = 0;
        bytes += std::max(IO_word_read(p.io, &word), 0);
        const format_row f = format_of(word);
        // Drops the storage bits, so a value has the same tag wherever it is stored: 0x580E
        // becomes 0x180E.
        e.tag = word & 0x3FFF;
        e.type = f.type;
        // 0 means the value is in the heap, 1 that it is in the record's own eight bytes. For 2
        // and 3 nothing more is read, so the total falls short and the table is refused.
        const int storage = word >> 14;
        if (storage == 0) {
            e.type |= kUnloaded;
            uint32_t size = 0, offset = 0;
            bytes += std::max(IO_dword_read(p.io, &size), 0);
            bytes += std::max(IO_dword_read(p.io, &offset), 0);
            // A remainder is dropped: 10 bytes of LONG give a count of 2.
            e.count = size / static_cast<uint32_t>(f.element);
            e.value = static_cast<uintptr_t>(start + offset);
        } else if (storage == 1) {
            // As many elements as eight bytes hold: 2 for LONG, 4 for SHORT, 8 for bytes and text.
            e.count = static_cast<uint32_t>(8 / f.element);
            auto* data = static_cast<uint8_t*>(KR_MEMM_ALLOC(p.tag, 8));
            if (!data) {
                heap_delete(p.tag, ifd);
                return CIFF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, p.tag, 8);
            }
            std::memset(data, 0, 8);
            e.value = reinterpret_cast<uintptr_t>(data);
            if (f.type == TIF_FIELD_SUBIFDS) {
                // A sub-heap cannot live in a record: its bytes are kept as bytes.
                e.type = TIF_UNDEFINED;
            }
            bytes += values_read(p.io, e.type, e.count, data);
        }
    }
    // Two bytes for the count and ten a record. One record with storage bits 2 gives 2 + 2 = 4
    // instead of 12.
    if (bytes != 10 * int64_t{n} + 2) {
        heap_delete(p.tag, ifd);
        return CIFF_ERR(KR_E_CANT_READ_HEADER, bytes, 10 * int64_t{n});
    }
    *out = ifd;
    return 0;
}

// Replaces an array with a directory whose tags are the value's indexes, so six LONGs become
// entries 0 to 5. Sub-heaps, unloaded entries and empty values are left alone, which also covers
// values that values_load skipped.
int32_t array_split(const ciff_parse& p, TIF_ENTRY& e) {
    if (e.type == TIF_FIELD_SUBIFDS || (e.type & kUnloaded) || !e.value || e.count == 0) return 0;
    const int32_t unit = TIF_type_size_get(e.type);
    TIF_IFD* sub = TIF_IFD_create(p.tag, e.count);
    if (!sub) return CIFF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, p.tag, static_cast<int64_t>(TIF_IFD_size(e.count)));
    auto** holder = static_cast<TIF_IFD**>(KR_MEMM_ALLOC(p.tag, 8));
    if (!holder) {
        TIF_IFD_delete(p.tag, sub);
        return CIFF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, p.tag, 8);
    }
    const auto* values = reinterpret_cast<const uint8_t*>(e.value);
    for (uint32_t i = 0; i < e.count; ++i) {
        TIF_ENTRY& s = sub->entries[i];
        s.tag = static_cast<uint16_t>(i);
        s.type = e.type;
        s.count = 1;
        // One byte more than the value, set to zero below, so that a single character is also a
        // terminated string.
        auto* one = static_cast<uint8_t*>(KR_MEMM_ALLOC(p.tag, static_cast<uint64_t>(unit) + 1));
        if (!one) {
            TIF_IFD_delete(p.tag, sub);
            KR_MEMM_FREE(p.tag, holder);
            return CIFF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, p.tag, unit);
        }
        std::memcpy(one, values + int64_t{i} * unit, static_cast<size_t>(unit));
        one[unit] = 0;
        s.value = reinterpret_cast<uintptr_t>(one);
    }
    // The entry changes only from here on, after the last allocation that can fail. Until then it
    // still owns its array, and the caller's heap_delete finds it whole.
    KR_MEMM_FREE(p.tag, reinterpret_cast<void*>(e.value));
    holder[0] = sub;
    e.value = reinterpret_cast<uintptr_t>(holder);
    e.type = TIF_FIELD_SUBIFDS;
    e.count = 1;
    return 0;
}

// A sub-heap or value outside its heap, or a heap too deep: a warning, and it stays empty.
void heap_warning(int64_t start, int64_t length) {
    CIFF_WARN(KR_E_INVALID_TIFF_IFD, start, length, "Invalid heap skipped");
}

// Works in two passes, loading and then splitting, because array_split needs values in memory. On
// an error the directory is left half loaded, in a state heap_delete can free; heap_read does so.
int32_t values_load(const ciff_parse& p, TIF_IFD* ifd, int64_t heap_start, int64_t heap_end, int32_t depth) {
    for (uint32_t k = 0; k < ifd->count; ++k) {
        TIF_ENTRY& e = ifd->entries[k];
        if (!(e.type & kUnloaded)) continue;
        // The mark and the position are cleared before anything can fail, so the entry never shows
        // a position as a pointer.
        e.type &= static_cast<uint16_t>(~kUnloaded);
        const auto position = static_cast<int64_t>(e.value);
        e.value = 0;
        if (e.tag == kRawData) {
            e.count = 0;
            continue;
        }
        // Taken from the count, not from the record's size, so a dropped remainder is not read
        // either.
        const int64_t size = int64_t{e.count} * (e.type == TIF_FIELD_SUBIFDS ? 1 : TIF_type_size_get(e.type));
        // Comparing size with the room left comes before any allocation. A size field of
        // 0xFFFFFFFF for SHORT gives 2147483647 values, 4294967294 bytes, and a small heap refuses
        // it here.
        const bool inside = position >= heap_start && size <= heap_end - position && position <= heap_end;
        if (e.type == TIF_FIELD_SUBIFDS) {
            auto** holder = static_cast<TIF_IFD**>(KR_MEMM_ALLOC(p.tag, 8));
            if (!holder) return CIFF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, p.tag, 8);
            holder[0] = nullptr;
            e.value = reinterpret_cast<uintptr_t>(holder);
            e.count = 1;  // the holder's one slot, from here on, a failure below included
            // A sub-heap must be smaller than the heap around it. One that covers the same span
            // would lead back to the same table, again and again.
            const bool strictly = inside && size > 0 && !(position == heap_start && position + size == heap_end);
            // The root is at depth 0, so heaps are read only at depths below DCRAW_DEPTH_MAX.
            if (!strictly || depth + 1 >= DCRAW_DEPTH_MAX) {
                heap_warning(position, size);
            } else {
                // The result goes straight into the holder's slot, so the parent's heap_delete
                // reaches it if a later record fails.
                const int32_t code = heap_read(p, position, size, true, depth + 1, &holder[0]);
                // This is the code for a table with too many records. Other codes, such as a table
                // that fails its byte count, end the whole parse.
                if (code == KR_E_INVALID_TIFF_IFD) {
                    // The error becomes a warning: the sub-heap stays empty.
                    KR_err_records_drop_to(KR_err_count_get() - 1);
                    CIFF_WARN(KR_E_INVALID_TIFF_IFD, position, size, nullptr);
                } else if (code != 0) {
                    return code;
                }
            }
            continue;
        }
        if (!inside) {
            heap_warning(position, size);
            e.count = 0;
            continue;
        }
        // The extra byte stays zero and terminates text values.
        auto* data = static_cast<uint8_t*>(KR_MEMM_ALLOC(p.tag, static_cast<uint64_t>(size) + 1));
        if (!data) return CIFF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, p.tag, size + 1);
        std::memset(data, 0, static_cast<size_t>(size) + 1);
        e.value = reinterpret_cast<uintptr_t>(data);
        // Every value seeks for itself, since loading a sub-heap moves the stream. A failed seek
        // or short read is no error here: the unread part stays zero.
        if (IO_seek(p.io, position, OS_SEEK_BEGIN) >= 0) values_read(p.io, e.type, e.count, data);
    }
    // Runs over all records, so values held in the record are split like those from the heap.
    for (uint32_t k = 0; k < ifd->count; ++k) {
        TIF_ENTRY& e = ifd->entries[k];
        if (std::find(std::begin(kSplitTags), std::end(kSplitTags), e.tag) == std::end(kSplitTags)) continue;
        if (const int32_t code = array_split(p, e)) return code;
    }
    return 0;
}

// A heap is its data, then its record table, then four bytes with the table's offset from the
// heap's start. For a heap from 26 to 50 holding one eight-byte value, the dword at 46 is 8 and
// the table is at 34. With load false, in-heap entries keep their positions.
int32_t heap_read(const ciff_parse& p, int64_t start, int64_t length, bool load, int32_t depth, TIF_IFD** out) {
    *out = nullptr;
    // A negative length stands for the root heap, which runs to the end of the stream.
    const int64_t end = length < 0 ? p.stream_length : start + length;
    uint32_t offset = 0;
    // The first test refuses a heap shorter than four bytes before any seek.
    if (end - 4 < start || IO_seek(p.io, end - 4, OS_SEEK_BEGIN) < 0 || IO_dword_read(p.io, &offset) != 4)
        return CIFF_ERR(KR_E_CANT_READ_HEADER, end - 4, 4);
    // The record table lies inside the heap, before its last four bytes.
    if (int64_t{offset} > end - 4 - start) return CIFF_ERR(KR_E_CANT_READ_HEADER, offset, end - start);
    if (IO_seek(p.io, start + offset, OS_SEEK_BEGIN) < 0) return CIFF_ERR(KR_E_CANT_READ_HEADER, start + offset, 0);
    TIF_IFD* ifd = nullptr;
    if (const int32_t code = records_read(p, start, &ifd)) return code;
    if (load) {
        if (const int32_t code = values_load(p, ifd, start, end, depth)) {
            heap_delete(p.tag, ifd);
            return code;
        }
    }
    *out = ifd;
    return 0;
}

// Owns the tag and the directory for one call and frees them on each return, failed parses
// included. It is handed on by pointer, because a copy's destructor would free the same directory
// again.
struct ciff_file {
    KR_memm_tag tag = 0;
    TIF_IFD* root = nullptr;
    ~ciff_file() {
        // A tag of 0 means that file_open stopped before anything was allocated.
        if (tag) {
            heap_delete(tag, root);
            KR_memm_free_all(tag, __FILE__, __LINE__);
        }
    }
};

int32_t file_open(IO_context* io, bool load, ciff_file* f) {
    uint8_t mark[2] = {};
    if (IO_read(io, mark, 2) != 2) return CIFF_ERR(KR_E_CANT_READ_HEADER, 2, 0);
    // Must come before the first dword is read. Both bytes of the mark are equal, so the order in
    // which they are loaded does not matter; a mark other than MM is taken as II.
    IO_byte_order_set(io, load_le16(mark) == 0x4D4D ? IO_BYTE_ORDER_MM : IO_BYTE_ORDER_II);
    uint32_t header = 0;
    if (IO_dword_read(io, &header) != 4) return CIFF_ERR(KR_E_CANT_READ_HEADER, 4, 0);
    // Set before the parse, so the destructor also cleans up after a parse that fails.
    f->tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    const ciff_parse p{io, f->tag, IO_stream_length_get(io)};
    // The root heap must begin before the stream's end; a stream of unknown length is refused too.
    if (p.stream_length < 0 || header >= p.stream_length)
        return CIFF_ERR(KR_E_CANT_READ_HEADER, header, p.stream_length);
    return heap_read(p, header, -1, load, 0, &f->root);
}

int32_t group_item(IO_context* io, KR_memm_tag tag, int32_t kind) {
    return ORr_IO_metad_item_convert_get(io, tag, CIFF_GROUP_NAME, CIFF_GROUP_NAME, CIFF_GROUP, kind, nullptr, 0, 0, 1);
}

}  // namespace

int32_t CIFF_metad_read(IO_context* io) {
    ciff_file f;
    // A file that fails to parse returns its own code here, before a group is opened.
    if (const int32_t code = file_open(io, true, &f)) return code;
    group_item(io, f.tag, 1);
    // 52 is the size of CIFF_TAG_NAMES and must change with it.
    const int32_t result = TIF_IFD_metad_report(io, f.tag, CIFF_GROUP, f.root, CIFF_TAG_NAMES, 52, nullptr);
    // The group is closed even when the report failed, so that the opening item keeps its partner.
    group_item(io, f.tag, 3);
    return result != 0 ? -1 : 0;
}

int32_t CIFF_thumbnail_read(IO_context* io, int32_t page) {
    ciff_file f;
    // Nothing is loaded, so sub-heaps are not followed and the preview is looked for in the root
    // heap alone.
    if (const int32_t code = file_open(io, false, &f)) return code;
    const TIF_ENTRY* e = TIF_IFD_tag_find(f.root, 0, kThumbnail);
    if (!e) e = TIF_IFD_tag_find(f.root, 0, kJpgFromRaw);
    if (!e) return CIFF_ERR(KR_E_IMAGE_DOES_NOT_CONTAIN_THUMBNAIL, 0, 0);
    // A preview held in its record's own eight bytes is no JPEG stream.
    if (!(e->type & kUnloaded)) return CIFF_ERR(KR_E_IMAGE_DOES_NOT_CONTAIN_THUMBNAIL, e->tag, 0);
    // The value is still a stream position. The JPEG reader starts from where the stream stands,
    // so the seek must come first.
    if (IO_seek(io, static_cast<int64_t>(e->value), OS_SEEK_BEGIN) < 0)
        return CIFF_ERR(KR_E_CANT_READ_FILE, static_cast<int64_t>(e->value), 0);
    (void)page;
    return ORb_fltrm_READ_call_param(FLTRM_KIND_FORMAT, FMT_JPG, io, 1, 0, nullptr, nullptr);
}
