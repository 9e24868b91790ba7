// A TIFF directory as identification reads it: the entry table through the TIFF family's bounded
// entry read (at most 1000 entries, in-line values only), and every other value read on demand
// from the stream at its position, so that a directory costs no allocation in proportion to the
// values it names.
#pragma once

#include <algorithm>
#include <cstring>

#include "dcraw_pvt.h"
#include "runtime/os_platform.h"

struct dc_dir {
    IO_context* io = nullptr;
    KR_memm_tag tag = 0;
    TIF_IFD* ifd = nullptr;
    int64_t position = 0;  // of the entry count
    int64_t base = 0;      // out-of-line offsets count from here

    dc_dir(IO_context* context, KR_memm_tag memory_tag, int64_t at, int64_t value_base)
        : io(context), tag(memory_tag), position(at), base(value_base) {
        const int32_t before = KR_error_check(), records = KR_err_count_get();
        if (!dc_seek(io, at) || TIF_IFD_entries_read(io, tag, nullptr, 0, &ifd, nullptr, DCRAW_ENTRIES_MAX) != before) {
            TIF_IFD_delete(tag, ifd);
            ifd = nullptr;
        }
        // A directory refused without a record of its own (too many entries) still says so.
        if (!ifd && KR_err_count_get() == records)
            dcraw_record(DCRAW_SOURCE, __LINE__, KR_E_INVALID_TIFF_IFD, 1, at, 0, "Directory not read");
    }
    ~dc_dir() { TIF_IFD_delete(tag, ifd); }
    dc_dir(const dc_dir&) = delete;
    dc_dir& operator=(const dc_dir&) = delete;

    bool ok() const { return ifd != nullptr; }
    uint32_t next() const { return ifd ? ifd->next_ifd_offset : 0; }

    const TIF_ENTRY* find(uint16_t number) const { return ifd ? TIF_IFD_tag_find(ifd, 0, number) : nullptr; }
    int64_t index_of(const TIF_ENTRY* e) const { return e - ifd->entries; }
    static bool in_line(const TIF_ENTRY* e) { return uint64_t{e->count} * TIF_type_size_get(e->type) <= 4; }
    // Where the entry's 32-bit value field lies.
    int64_t field_position(const TIF_ENTRY* e) const { return position + 2 + 12 * index_of(e) + 8; }
    // Where the entry's values lie.
    int64_t value_position(const TIF_ENTRY* e) const {
        return in_line(e) ? field_position(e) : base + static_cast<uint32_t>(e->value);
    }
    // The 32-bit value field as stored, in the stream's byte order.
    uint32_t field(const TIF_ENTRY* e) const {
        bool ok = true;
        if (!dc_seek(io, field_position(e))) return 0;
        return dc_get4(io, &ok);
    }
    // Value i of an integer entry (a rational gives its numerator); 0 past its values.
    int64_t value(const TIF_ENTRY* e, uint32_t i = 0) const {
        if (!e || i >= e->count) return 0;
        int64_t v = 0;
        if (in_line(e) && TIF_entry_value(e, i, &v)) return v;
        const int32_t unit = TIF_type_size_get(e->type);
        if (unit == 0 || !dc_seek(io, value_position(e) + int64_t{i} * unit)) return 0;
        bool ok = true;
        switch (e->type) {
            case TIF_SHORT: return dc_get2(io, &ok);
            case TIF_SSHORT: return static_cast<int16_t>(dc_get2(io, &ok));
            case TIF_LONG:
            case TIF_RATIONAL: return dc_get4(io, &ok);
            case TIF_SLONG:
            case TIF_SRATIONAL: return static_cast<int32_t>(dc_get4(io, &ok));
            default: {
                uint8_t b = 0;
                IO_read(io, &b, 1);
                return e->type == TIF_SBYTE ? static_cast<int8_t>(b) : b;
            }
        }
    }
    int64_t value(uint16_t number, uint32_t i = 0) const { return value(find(number), i); }
    // A rational value as a double (0 for a zero denominator).
    double rational(const TIF_ENTRY* e, uint32_t i) const {
        if (!e || i >= e->count || (e->type != TIF_RATIONAL && e->type != TIF_SRATIONAL)) return 0;
        if (!dc_seek(io, value_position(e) + 8 * int64_t{i})) return 0;
        bool ok = true;
        const uint32_t n = dc_get4(io, &ok), d = dc_get4(io, &ok);
        if (!ok || d == 0) return 0;
        return e->type == TIF_SRATIONAL ? static_cast<double>(static_cast<int32_t>(n)) / static_cast<int32_t>(d)
                                        : static_cast<double>(n) / d;
    }
    // Up to size - 1 bytes of the value as text, terminated; false when absent.
    bool text(uint16_t number, char* out, int32_t size) const {
        const TIF_ENTRY* e = find(number);
        std::memset(out, 0, static_cast<size_t>(size));
        if (!e || e->count == 0 || !dc_seek(io, value_position(e))) return false;
        const int32_t n = static_cast<int32_t>(std::min<uint32_t>(e->count, static_cast<uint32_t>(size - 1)));
        IO_read(io, out, n);
        return true;
    }
};
