// Tag-type codecs: each family decodes the bytes of one tag into a record, writes the record back
// (or only measures it) and frees it. Tag data is outside input: every count read from it is
// checked against the bytes that remain before anything is allocated for it.
#include "icc_tag_codecs.h"
#include "platform/common/byte_order.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>

#include "runtime/kr_err.h"

namespace {

// These are type signatures, the first four bytes of a tag's data, which select its layout. They
// are separate from the tag signatures in kCodecs even where the spelling is the same: a wtpt tag
// holds type XYZ, while a desc tag holds type desc.
constexpr icc_sig kMft1 = icc_sig_of("mft1");
constexpr icc_sig kMft2 = icc_sig_of("mft2");
constexpr icc_sig kXYZ = icc_sig_of("XYZ ");
constexpr icc_sig kCurv = icc_sig_of("curv");
constexpr icc_sig kDtim = icc_sig_of("dtim");
constexpr icc_sig kText = icc_sig_of("text");
constexpr icc_sig kDesc = icc_sig_of("desc");
constexpr icc_sig kCrdi = icc_sig_of("crdi");
constexpr icc_sig kDevs = icc_sig_of("devs");
constexpr icc_sig kMeas = icc_sig_of("meas");
constexpr icc_sig kNcl2 = icc_sig_of("ncl2");
constexpr icc_sig kSig = icc_sig_of("sig ");

// ---- errors --------------------------------------------------------------------------------------

int32_t record(int32_t line, int64_t code, int32_t level, int64_t v1, int64_t v2, const char* text) {
    // The line number is passed in so that the log points at the check that failed; __FILE__ can
    // be taken here because the callers are in this file.
    return static_cast<int32_t>(KR_err_record_set(__FILE__, line, code, level, v1, v2, text));
}

// Logs a tag that is too short, with the bytes available and the bytes needed as the two values of
// the record. It returns the code itself rather than the result of the recorder, so a decoder can
// return this call directly. The defaults give level 0 and code -1; text_decode and meas_decode
// pass level 1 and -4750 instead.
int32_t end_of_data(int32_t line, icc_sig tag, const char* type, int64_t available, int64_t needed, int32_t level = 0,
                    int64_t code = -1) {
    char text[160];
    // Signatures are printed as hexadecimal numbers, not as characters: wtpt appears as 77747074h.
    // The tests compare this text exactly.
    std::snprintf(text, sizeof(text), "Unexpected end of data while reading tag:%" PRIX32 "h, type:%s", tag, type);
    record(line, code, level, available, needed, text);
    return static_cast<int32_t>(code);
}

// Logs a failed allocation under code -1000. The decoder returns at once and leaves the partly
// filled record in its out parameter, so the release function can still free the blocks obtained
// before the failure.
int32_t no_memory(int32_t line, icc_sig tag, const char* type) {
    char text[160];
    std::snprintf(text, sizeof(text), "Out of memory while reading tag:%" PRIX32 "h, type:%s", tag, type);
    return record(line, -1000, 0, 0, 0, text);
}

// Shared by reading, writing and deleting; the action string completes the sentence in the log.
// Note the order of the first two signatures: the type found comes before the tag it was found in.
int32_t unexpected_sig(int32_t line, icc_sig type, icc_sig tag, const char* action, int32_t level, int64_t code) {
    char text[160];
    std::snprintf(text, sizeof(text), "Unexpected Sig %" PRIX32 "h detected while %s tag %" PRIX32 "h", type, action,
                  tag);
    record(line, code, level, type, tag, text);
    return static_cast<int32_t>(code);
}

// Macros rather than functions, so that __LINE__ expands to the line of the failing check and not
// to a line in a helper.
#define END_OF_DATA(...) end_of_data(__LINE__, __VA_ARGS__)
#define NO_MEMORY(tag, type) no_memory(__LINE__, (tag), (type))

// ---- memory --------------------------------------------------------------------------------------

void* block_new(KR_memm_tag memory, uint64_t size) {
    // A request for 0 bytes becomes one for 1 byte, so a null result means failure and cannot be
    // confused with an empty block.
    void* p = KR_memm_alloc(memory, size ? size : 1, __FILE__, __LINE__);
    // The zero fill is relied on throughout: a record or array that was only partly decoded has
    // null pointers and zero counts in the rest, so encoders and release functions can walk it
    // without special cases.
    if (p) std::memset(p, 0, size ? size : 1);
    return p;
}

void block_free(KR_memm_tag memory, void* p) {
    // Null is skipped here, so release functions can pass the pointers of empty or undecoded parts
    // without testing them.
    if (p) KR_memm_free(memory, p, __FILE__, __LINE__);
}

// Gives a zero-filled block used as a T; no constructor runs, so this fits only plain record types
// for which all-zero bytes are a valid empty state.
template <class T>
T* record_new(KR_memm_tag memory) {
    return static_cast<T*>(block_new(memory, sizeof(T)));
}

// ---- reading -------------------------------------------------------------------------------------

struct reader {
    // A big-endian cursor over the bytes of one tag. The read methods do not check bounds: the
    // caller must first ask has() for the full amount, otherwise p passes the end and left wraps
    // round to a huge value that makes later has() calls succeed.
    const uint8_t* p;
    uint32_t left;
    // Takes 64 bits so that callers can pass a product such as uint64_t{count} * 2 unreduced. In
    // 32 bits a count of 0x80000000 would double to 0 and appear to fit.
    bool has(uint64_t n) const { return n <= left; }
    uint8_t u8() {
        const uint8_t v = *p;
        ++p;
        --left;
        return v;
    }
    uint16_t u16() {
        const uint16_t v = load_be16(p);
        p += 2;
        left -= 2;
        return v;
    }
    uint32_t u32() {
        const uint32_t v = load_be32(p);
        p += 4;
        left -= 4;
        return v;
    }
    double s15() { return icc_s15f16_to_double(u32()); }
    void copy(void* out, uint32_t n) {
        // With n = 0 the memcpy is skipped, because its pointers must be valid even when nothing
        // is copied.
        if (n) std::memcpy(out, p, n);
        p += n;
        left -= n;
    }
};

// ---- writing -------------------------------------------------------------------------------------

struct writer {
    uint8_t* p;  // null: measuring only
    // Bytes produced so far. It advances in the same way whether or not p is null, which is what
    // makes the measured size equal to the size later written.
    uint32_t n = 0;
    void u8(uint32_t v) {
        // Only the store depends on p. There is no capacity check in these methods; encode_frame
        // compares the measured size with the capacity before it creates a writer that has an
        // output.
        if (p) p[n] = static_cast<uint8_t>(v);
        n += 1;
    }
    void u16(uint32_t v) {
        if (p) store_be16(p + n, v);
        n += 2;
    }
    void u32(uint32_t v) {
        if (p) store_be32(p + n, v);
        n += 4;
    }
    void s15(double v) { u32(icc_double_to_s15f16(v)); }
    void bytes(const void* b, uint32_t count) {
        // The count test matters because an empty part of a record has a null pointer, which must
        // not reach memcpy.
        if (p && count) std::memcpy(p + n, b, count);
        n += count;
    }
};

// Encoders run twice: first measuring, then writing into an output checked to be large enough.
template <class Body>
int32_t encode_frame(icc_sig tag, const icc_tag_base* base, icc_sig family, const char* type_name, uint8_t* output,
                     uint32_t capacity, uint32_t* size, Body body) {
    // Cleared first, so each failure return below leaves a size of 0; the real size is stored only
    // on success.
    if (size) *size = 0;
    if (!base) return -3330;
    // A family of 0 accepts whatever type the record holds. The lut codec uses that because it
    // serves two types and checks them itself, and the unknown codec because it has no fixed type.
    if (family != 0 && base->type != family) return unexpected_sig(__LINE__, base->type, tag, "writing", 0, -1);
    // The measuring pass runs even when an output is given. The body therefore runs twice and must
    // emit the same sequence each time, without changing the record or any captured state.
    writer measure{nullptr};
    measure.u32(base->type);
    measure.u32(0);
    body(measure);
    // A null output is a size query: the call succeeds and reports the bytes needed. Callers query
    // first, allocate that many bytes and then call again.
    if (output) {
        // Decided before the first byte is stored, so an output that is too small is left
        // untouched. The record carries the capacity and the size needed.
        if (measure.n > capacity) {
            char text[192];
            std::snprintf(text, sizeof(text),
                          "Invalid pointer to memory for writing tag:%" PRIX32 "h, type:%s, size:%u", tag, type_name,
                          measure.n);
            return record(__LINE__, -3330, 0, capacity, measure.n, text);
        }
        writer w{output};
        w.u32(base->type);
        w.u32(0);  // the reserved bytes read are never written back
        body(w);
    }
    // The size includes the 8-byte header: a signature tag reports 12, which is 4 for the type, 4
    // reserved and 4 for the value.
    if (size) *size = measure.n;
    return 0;
}

// Common decoder frame: the record, the tag header, the family's type signature.
template <class T, class Body>
int32_t decode_frame(const uint8_t* bytes, uint32_t size, icc_sig tag, KR_memm_tag memory, void** out, icc_sig family,
                     const char* type_name, Body body) {
    *out = nullptr;
    // Without 8 bytes there is no complete type signature and reserved field, so no record is
    // created and *out stays null.
    if (size < 8) return END_OF_DATA(tag, "icTagBase", size, 8);
    // From the assignment to *out onwards the caller owns the record, even when a later step
    // fails. A non-zero result with a non-null *out still has to go through the release function
    // of the codec.
    T* r = record_new<T>(memory);
    if (!r) return NO_MEMORY(tag, type_name);
    *out = r;
    // The reader starts at the type signature, so in.left is size - 8 when the body runs. Bodies
    // count what they need from there.
    reader in{bytes, size};
    r->base.type = in.u32();
    in.copy(r->base.reserved, 4);
    if (r->base.type != family) {
        // Accepts a text tag whose type repeats its tag signature, such as a cprt tag typed cprt.
        // The type is changed to text because encode_frame and deleter_frame compare it with the
        // family, and because it is the type written back.
        if (family == kText && r->base.type == tag) {
            r->base.type = kText;
        } else {
            // The record is kept with the foreign type and without any nested blocks, since the
            // body has not run. deleter_frame depends on this when it frees such a record with a
            // single call.
            return unexpected_sig(__LINE__, r->base.type, tag, "reading", 1, -4750);
        }
    }
    return body(*r, in);
}

// Copies n bytes into a block of their own (none for n = 0).
bool copy_block(reader& in, KR_memm_tag memory, uint32_t n, uint8_t** out) {
    *out = nullptr;
    // An empty block is represented by a null pointer and counts as success, so callers must look
    // at the return value and not at *out to detect a failed allocation.
    if (n == 0) return true;
    *out = static_cast<uint8_t*>(block_new(memory, n));
    if (!*out) return false;
    // Assumes the caller has already checked has(n); the allocation above is sized from the same
    // n.
    in.copy(*out, n);
    return true;
}

// Common start of the release functions. True means the type matches and the caller must free the
// nested blocks and then the record. False means nothing is left to do: the record was null or has
// been freed here, and *result holds the value to return.
bool deleter_frame(icc_sig tag, void* record, icc_sig family, KR_memm_tag memory, int32_t* result) {
    *result = 0;
    if (!record) {
        *result = -3330;
        KR_err_record_set(__FILE__, __LINE__, -3330, 0, 0, 0, nullptr);
        return false;
    }
    // Relies on the record types beginning with their icc_tag_base, so that the type can be read
    // before the real record type is known.
    const auto* base = static_cast<const icc_tag_base*>(record);
    // The same check guards the casts in the release functions: treating a record of another
    // layout as this family's would free values that are not pointers.
    if (family != 0 && base->type != family) {
        *result = unexpected_sig(__LINE__, base->type, tag, "deleting memory for", 1, -4750);
        // Only the outer block is freed, which is enough for a record that decode_frame rejected
        // by type, because its body was not decoded.
        block_free(memory, record);
        return false;
    }
    return true;
}

// ---- lut ---------------------------------------------------------------------------------------

// grid^inputs × outputs, or UINT64_MAX when it exceeds limit.
uint64_t clut_values(uint32_t grid, uint32_t inputs, uint32_t outputs, uint64_t limit) {
    // Starting from outputs gives the number of table values rather than grid nodes. For example,
    // grid 33 with 3 inputs and 3 outputs goes 3, 99, 3267, 107811.
    uint64_t v = outputs;
    for (uint32_t i = 0; i < inputs; ++i) {
        v *= grid;
        // Testing after each step keeps the product from overflowing: v is at most limit, or the
        // first 8-bit output count, when it is multiplied by a grid of at most 255. A lut8 with
        // grid 255, 15 inputs and 15 outputs and no table bytes stops at the first product, 3825.
        if (v > limit) return UINT64_MAX;
    }
    // Needed for 0 inputs, where the loop does not run and v is still the unchecked output count.
    return v > limit ? UINT64_MAX : v;
}

// Does its own framing instead of using decode_frame, because two types share one record and the
// type sets the width of the table values.
int32_t lut_decode(const uint8_t* bytes, uint32_t size, icc_sig tag, KR_memm_tag memory, void** out) {
    *out = nullptr;
    if (size < 8) return END_OF_DATA(tag, "icTagBase", size, 8);
    const icc_sig type = load_be32(bytes);
    // Checked before the allocation, so unlike decode_frame a wrong type here leaves *out null and
    // there is no record to release.
    if (type != kMft1 && type != kMft2) return unexpected_sig(__LINE__, type, tag, "reading", 1, -4750);
    const bool wide = type == kMft2;
    const char* name = wide ? "icLut16" : "icLut8";
    auto* r = record_new<icc_lut>(memory);
    if (!r) return NO_MEMORY(tag, wide ? "icLut16Type" : "icLut8Type");
    *out = r;
    reader in{bytes, size};
    r->base.type = in.u32();
    in.copy(r->base.reserved, 4);
    // The fixed part after the header is 40 bytes for mft1. It is 44 for mft2, which adds the two
    // 16-bit table lengths read below. This one check covers the reads up to the end of that part.
    if (!in.has(wide ? 44 : 40)) return END_OF_DATA(tag, name, in.left, 1);
    r->input_channels = in.u8();
    r->output_channels = in.u8();
    r->grid_points = in.u8();
    r->pad = in.u8();
    for (double& m : r->matrix) m = in.s15();
    if (wide) {
        r->input_entries = in.u16();
        r->output_entries = in.u16();
    } else {
        // mft1 stores no table lengths, so they are set to 256 here to let the size arithmetic
        // below treat both types alike.
        r->input_entries = r->output_entries = 256;
    }
    const uint64_t unit = wide ? 2 : 1;
    // The number of table values that the remaining bytes could hold at most. It bounds the clut
    // product, whose factors come straight from the tag.
    const uint64_t limit = in.left / unit;
    const uint64_t inputs = uint64_t{r->input_channels} * r->input_entries;
    const uint64_t clut = clut_values(r->grid_points, r->input_channels, r->output_channels, limit);
    const uint64_t outputs = uint64_t{r->output_channels} * r->output_entries;
    // The three tables must fit together, not just one by one. UINT64_MAX is tested first, because
    // adding to it would wrap to a small number. Bytes left over after the tables are accepted and
    // are not kept in the record.
    if (clut == UINT64_MAX || (inputs + clut + outputs) * unit > in.left)
        return END_OF_DATA(tag, name, in.left, clut == UINT64_MAX ? UINT32_MAX : (inputs + clut + outputs) * unit);
    struct part {
        uint64_t count;
        uint32_t* count_out;
        void** values;
        const char* what;
    };
    // The order here is the order of the tables in the tag, since the loop consumes the reader as
    // it goes: input tables, clut, output tables.
    const part parts[3] = {
        {inputs, &r->input_count, &r->input_tables, wide ? "icLut16.input_tables" : "icLut8.input_tables"},
        {clut, &r->clut_count, &r->clut, wide ? "icLut16.clut" : "icLut8.clut"},
        {outputs, &r->output_count, &r->output_tables, wide ? "icLut16.output_tables" : "icLut8.output_tables"},
    };
    for (const part& pt : parts) {
        // A table with no values still gets a 1-byte block from block_new, so a null result here
        // means failure.
        void* v = block_new(memory, pt.count * unit);
        if (!v) return NO_MEMORY(tag, pt.what);
        *pt.values = v;
        *pt.count_out = static_cast<uint32_t>(pt.count);
        if (wide) {
            // mft2 values are converted to host byte order in memory, while mft1 values are single
            // bytes and are copied as they are. lut_encode makes the same distinction when
            // writing.
            auto* w = static_cast<uint16_t*>(v);
            // No has() call is needed inside the loops, because the combined size of the three
            // tables was checked above.
            for (uint64_t i = 0; i < pt.count; ++i) w[i] = in.u16();
        } else {
            in.copy(v, static_cast<uint32_t>(pt.count));
        }
    }
    return 0;
}

int32_t lut_encode(icc_sig tag, const void* record, uint8_t* output, uint32_t capacity, uint32_t* size) {
    const auto* r = static_cast<const icc_lut*>(record);
    // Tested here because encode_frame is given family 0 below and so does not look at the type. A
    // null record passes through to encode_frame, which returns -3330 for it.
    if (r && r->base.type != kMft1 && r->base.type != kMft2) {
        if (size) *size = 0;
        return unexpected_sig(__LINE__, r->base.type, tag, "writing", 0, -1);
    }
    const bool wide = r && r->base.type == kMft2;
    return encode_frame(
        tag, r ? &r->base : nullptr, 0, wide ? "icLut16Type" : "icLut8Type", output, capacity, size, [&](writer& w) {
            w.u8(r->input_channels);
            w.u8(r->output_channels);
            w.u8(r->grid_points);
            // The pad byte is written as zero whatever value was read, so a tag with a non-zero
            // pad does not come back identical.
            w.u8(0);
            for (double m : r->matrix) w.s15(m);
            // Written for mft2 only. In an mft1 tag these four bytes would shift the tables, which
            // its reader expects directly after the matrix.
            if (wide) {
                w.u16(r->input_entries);
                w.u16(r->output_entries);
            }
            // Must keep the table order used by lut_decode. The counts come from the record as
            // decoded and are not recomputed from channels and grid, so code that edits a lut has
            // to update both.
            const std::pair<const void*, uint32_t> parts[3] = {
                {r->input_tables, r->input_count}, {r->clut, r->clut_count}, {r->output_tables, r->output_count}};
            for (const auto& [values, count] : parts) {
                if (wide) {
                    const auto* v = static_cast<const uint16_t*>(values);
                    for (uint32_t i = 0; i < count; ++i) w.u16(v[i]);
                } else {
                    w.bytes(values, count);
                }
            }
        });
}

int32_t lut_delete(icc_sig tag, KR_memm_tag memory, void* record) {
    int32_t result = 0;
    // The comma expression runs deleter_frame for its effect on result and then returns result;
    // the bool it gives is not needed, because a null record always ends there.
    if (!record) return deleter_frame(tag, record, 0, memory, &result), result;
    auto* r = static_cast<icc_lut*>(record);
    // With two valid types one family value cannot do the check, so it is done here first. kMft1
    // is passed only to make deleter_frame see a mismatch, log it and free the record.
    if (r->base.type != kMft1 && r->base.type != kMft2)
        return deleter_frame(tag, record, kMft1, memory, &result), result;
    block_free(memory, r->input_tables);
    block_free(memory, r->clut);
    block_free(memory, r->output_tables);
    block_free(memory, r);
    return 0;
}

// ---- XYZ -----------------------------------------------------------------------------------------

int32_t xyz_decode(const uint8_t* bytes, uint32_t size, icc_sig tag, KR_memm_tag memory, void** out) {
    return decode_frame<icc_xyz>(bytes, size, tag, memory, out, kXYZ, "icXYZType", [&](icc_xyz& r, reader& in) {
        // The tag stores no count, so it follows from the size. A 20-byte tag has 12 bytes after
        // the header and gives one number; an 8-byte tag gives none and still succeeds, with
        // numbers null.
        const uint32_t count = in.left / 12;
        if (count) {
            r.numbers = static_cast<icc_xyz_number*>(block_new(memory, uint64_t{count} * sizeof(icc_xyz_number)));
            if (!r.numbers) return NO_MEMORY(tag, "icXYZArray");
            // Set only once the array exists, so a failed allocation leaves a count of 0 that
            // matches the null pointer.
            r.count = count;
            for (uint32_t i = 0; i < count; ++i) {
                r.numbers[i].x = in.s15();
                r.numbers[i].y = in.s15();
                r.numbers[i].z = in.s15();
            }
        }
        // Whole numbers are decoded before leftover bytes are reported. A 26-byte tag has 18 bytes
        // after the header: one number is stored, 6 bytes remain, and the result is -1 with 6
        // available and 6 needed. The record still has to be released.
        if (in.left) return END_OF_DATA(tag, "icXYZArray", in.left, 12 - in.left);
        return 0;
    });
}

int32_t xyz_encode(icc_sig tag, const void* record, uint8_t* output, uint32_t capacity, uint32_t* size) {
    const auto* r = static_cast<const icc_xyz*>(record);
    return encode_frame(tag, r ? &r->base : nullptr, kXYZ, "icXYZType", output, capacity, size, [&](writer& w) {
        for (uint32_t i = 0; i < r->count; ++i) {
            w.s15(r->numbers[i].x);
            w.s15(r->numbers[i].y);
            w.s15(r->numbers[i].z);
        }
    });
}

int32_t xyz_delete(icc_sig tag, KR_memm_tag memory, void* record) {
    int32_t result = 0;
    if (!deleter_frame(tag, record, kXYZ, memory, &result)) return result;
    block_free(memory, static_cast<icc_xyz*>(record)->numbers);
    block_free(memory, record);
    return 0;
}

// ---- curv ----------------------------------------------------------------------------------------

int32_t curve_decode(const uint8_t* bytes, uint32_t size, icc_sig tag, KR_memm_tag memory, void** out) {
    return decode_frame<icc_curve>(bytes, size, tag, memory, out, kCurv, "icCurveType", [&](icc_curve& r, reader& in) {
        if (!in.has(4)) return END_OF_DATA(tag, "icCurve", in.left, 4);
        const uint32_t count = in.u32();
        // Checked before allocating, so a count the tag cannot hold does not lead to a large
        // request. A count of 256 with 2 bytes left is refused, since it needs 512.
        if (!in.has(uint64_t{count} * 2)) return END_OF_DATA(tag, "icCurve", in.left, uint64_t{count} * 2);
        if (count) {
            r.entries = static_cast<double*>(block_new(memory, uint64_t{count} * sizeof(double)));
            if (!r.entries) return NO_MEMORY(tag, "icCurve");
            r.count = count;
            // Each 16-bit value is read as 8 integer and 8 fraction bits: 0x0233 is 563, and 563 /
            // 256 gives 2.19921875. The division is exact in a double, which lets
            // curve_entry_value restore the same bits.
            for (uint32_t i = 0; i < count; ++i) r.entries[i] = in.u16() / 256.0;
        }
        return 0;
    });
}

// integer part × 256 + trunc(fraction × 256): restores the stored 16-bit value.
uint32_t curve_entry_value(double v) {
    // Written as a negated comparison so that NaN also ends here and becomes 0, along with
    // negative values. Converting either to an unsigned integer below would not be defined in
    // general.
    if (!(v >= 0.0)) return 0;
    // The largest value the format can hold is 255 + 255/256, stored as 0xFFFF. Larger input is
    // clamped to it instead of wrapping.
    if (v >= 256.0) return 0xFFFF;
    const auto whole = static_cast<uint32_t>(v);
    // For 2.19921875 the whole part is 2 and the fraction times 256 is 51, so the result is 512 +
    // 51 = 563, or 0x0233. Entries that are not multiples of 1/256 are rounded down.
    return whole * 256 + static_cast<uint32_t>((v - whole) * 256.0);
}

int32_t curve_encode(icc_sig tag, const void* record, uint8_t* output, uint32_t capacity, uint32_t* size) {
    const auto* r = static_cast<const icc_curve*>(record);
    return encode_frame(tag, r ? &r->base : nullptr, kCurv, "icCurveType", output, capacity, size, [&](writer& w) {
        // The count is written even when it is 0, which gives a 12-byte tag with no entries.
        w.u32(r->count);
        for (uint32_t i = 0; i < r->count; ++i) w.u16(curve_entry_value(r->entries[i]));
    });
}

int32_t curve_delete(icc_sig tag, KR_memm_tag memory, void* record) {
    int32_t result = 0;
    if (!deleter_frame(tag, record, kCurv, memory, &result)) return result;
    block_free(memory, static_cast<icc_curve*>(record)->entries);
    block_free(memory, record);
    return 0;
}

// ---- dtim ----------------------------------------------------------------------------------------

int32_t date_decode(const uint8_t* bytes, uint32_t size, icc_sig tag, KR_memm_tag memory, void** out) {
    return decode_frame<icc_date_time>(bytes, size, tag, memory, out, kDtim, "icDateTimeType",
                                       [&](icc_date_time& r, reader& in) {
                                           // 12 bytes hold the six 16-bit numbers of a date and
                                           // time. Their values are not range-checked, so a month
                                           // of 13 would be kept and written back.
                                           if (!in.has(12)) return END_OF_DATA(tag, "icDateTimeNumber", in.left, 12);
                                           for (uint16_t& v : r.values) v = in.u16();
                                           return 0;
                                       });
}

int32_t date_encode(icc_sig tag, const void* record, uint8_t* output, uint32_t capacity, uint32_t* size) {
    const auto* r = static_cast<const icc_date_time*>(record);
    return encode_frame(tag, r ? &r->base : nullptr, kDtim, "icDateTimeType", output, capacity, size, [&](writer& w) {
        for (uint16_t v : r->values) w.u16(v);
    });
}

// Release for records that own no other block. A record type that gains a pointer member needs its
// own release function instead, or the block it points to would leak.
int32_t plain_delete(icc_sig tag, KR_memm_tag memory, void* record, icc_sig family) {
    int32_t result = 0;
    if (!deleter_frame(tag, record, family, memory, &result)) return result;
    block_free(memory, record);
    return 0;
}

int32_t date_delete(icc_sig tag, KR_memm_tag memory, void* record) { return plain_delete(tag, memory, record, kDtim); }

// ---- text ----------------------------------------------------------------------------------------

int32_t text_decode(const uint8_t* bytes, uint32_t size, icc_sig tag, KR_memm_tag memory, void** out) {
    return decode_frame<icc_text>(bytes, size, tag, memory, out, kText, "icTextType", [&](icc_text& r, reader& in) {
        // An empty text is reported at level 1 with -4750 rather than as a -1 error. The record
        // exists with size 0 and a null pointer, and the caller still has to release it.
        if (in.left == 0) return END_OF_DATA(tag, "icText", 0, 1, 1, -4750);
        // The whole rest of the tag is kept, including anything after a zero byte. The bytes need
        // not end in zero, so they must be used together with size and not as a C string.
        const uint32_t n = in.left;
        if (!copy_block(in, memory, n, &r.bytes)) return NO_MEMORY(tag, "icText");
        r.size = n;
        return 0;
    });
}

int32_t text_encode(icc_sig tag, const void* record, uint8_t* output, uint32_t capacity, uint32_t* size) {
    const auto* r = static_cast<const icc_text*>(record);
    return encode_frame(tag, r ? &r->base : nullptr, kText, "icTextType", output, capacity, size, [&](writer& w) {
        // Up to and including the first zero byte; a text without one is written whole.
        const void* zero = r->size ? std::memchr(r->bytes, 0, r->size) : nullptr;
        // The + 1 includes the zero byte itself. The six bytes a, b, c, 0, x, y are written as
        // four, while a, b, c, d has no zero byte and is written in full.
        const uint32_t n = zero ? static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - r->bytes) + 1 : r->size;
        w.bytes(r->bytes, n);
    });
}

int32_t text_delete(icc_sig tag, KR_memm_tag memory, void* record) {
    int32_t result = 0;
    if (!deleter_frame(tag, record, kText, memory, &result)) return result;
    block_free(memory, static_cast<icc_text*>(record)->bytes);
    block_free(memory, record);
    return 0;
}

// ---- desc ----------------------------------------------------------------------------------------

int32_t desc_decode(const uint8_t* bytes, uint32_t size, icc_sig tag, KR_memm_tag memory, void** out) {
    return decode_frame<icc_text_description>(bytes, size, tag, memory, out, kDesc, "icTextDescriptionType",
                                              [&](icc_text_description& r, reader& in) {
                                                  // Each of the three parts is read only if it fits,
                                                  // and a part that does not fit stays zero instead of
                                                  // failing the tag. After the header, only a failed
                                                  // allocation makes this decoder return an error.
                                                  if (in.has(4)) {
                                                      const uint32_t n = in.u32();
                                                      // When the count is too large the reader stays just
                                                      // behind it, and the next bytes are taken as the
                                                      // language. With a count of 1000 followed by 7 and
                                                      // 2, the text is empty, the language is 7 and the
                                                      // Unicode count is 2.
                                                      if (n != 0 && in.has(n)) {
                                                          if (!copy_block(in, memory, n, &r.ascii))
                                                              return NO_MEMORY(tag, "icTextDescriptionType");
                                                          r.ascii_count = n;
                                                      }
                                                  }
                                                  if (in.has(8)) {
                                                      r.language = in.u32();
                                                      const uint32_t c = in.u32();
                                                      // The count is in 16-bit characters, hence the
                                                      // doubling. Once this check has passed, c * 2 fits
                                                      // in 32 bits, because it is no larger than the
                                                      // remaining size.
                                                      if (c != 0 && in.has(uint64_t{c} * 2)) {
                                                          // The characters stay as the big-endian bytes of the
                                                          // tag and are not converted to host order. That is
                                                          // why desc_encode can write them back with a plain
                                                          // byte copy.
                                                          if (!copy_block(in, memory, c * 2, &r.unicode))
                                                              return NO_MEMORY(tag, "icTextDescriptionType");
                                                          r.unicode_count = c;
                                                      }
                                                  }
                                                  // The last part has a fixed size of 70 bytes: 2 for
                                                  // the script code, 1 for the count and 67 for the
                                                  // text field, whatever the count says.
                                                  if (in.has(70)) {
                                                      r.script_code = in.u16();
                                                      r.mac_count = in.u8();
                                                      in.copy(r.mac, 67);
                                                  }
                                                  return 0;
                                              });
}

int32_t desc_encode(icc_sig tag, const void* record, uint8_t* output, uint32_t capacity, uint32_t* size) {
    const auto* r = static_cast<const icc_text_description*>(record);
    return encode_frame(tag, r ? &r->base : nullptr, kDesc, "icTextDescriptionType", output, capacity, size,
                        [&](writer& w) {
                            // All three parts are written even if the tag that was read stopped
                            // early, so the result can be longer than its source. An empty
                            // description takes 90 bytes: 8 for the header, 4 + 4 + 4 for the
                            // counts and language, and 70 for the last part.
                            w.u32(r->ascii_count);
                            w.bytes(r->ascii, r->ascii_count);
                            w.u32(r->language);
                            w.u32(r->unicode_count);
                            w.bytes(r->unicode, r->unicode_count * 2);
                            w.u16(r->script_code);
                            w.u8(r->mac_count);
                            w.bytes(r->mac, 67);
                        });
}

int32_t desc_delete(icc_sig tag, KR_memm_tag memory, void* record) {
    int32_t result = 0;
    if (!deleter_frame(tag, record, kDesc, memory, &result)) return result;
    auto* r = static_cast<icc_text_description*>(record);
    block_free(memory, r->ascii);
    block_free(memory, r->unicode);
    block_free(memory, r);
    return 0;
}

// ---- crdi ----------------------------------------------------------------------------------------

int32_t crdi_decode(const uint8_t* bytes, uint32_t size, icc_sig tag, KR_memm_tag memory, void** out) {
    static const char* const kCounts[5] = {"icCrdInfo.prod_name_count", "icCrdInfo.ri_crd0_count",
                                           "icCrdInfo.ri_crd1_count", "icCrdInfo.ri_crd2_count",
                                           "icCrdInfo.ri_crd3_count"};
    // Used for the data of a string, while kCounts is used for its length field, so the log shows
    // which of the two was cut off.
    static const char* const kNames[5] = {"icCrdInfo.prod_name", "icCrdInfo.ri_crd0", "icCrdInfo.ri_crd1",
                                          "icCrdInfo.ri_crd2", "icCrdInfo.ri_crd3"};
    return decode_frame<icc_crd_info>(bytes, size, tag, memory, out, kCrdi, "icCrdInfoType",
                                      [&](icc_crd_info& r, reader& in) {
                                          // Five strings follow each other, each with its own
                                          // 32-bit length in front. There are no offsets, so a bad
                                          // length makes the position of the later strings unknown
                                          // and decoding stops there.
                                          for (int i = 0; i < 5; ++i) {
                                              if (!in.has(4)) return END_OF_DATA(tag, kCounts[i], in.left, 4);
                                              const uint32_t n = in.u32();
                                              if (!in.has(n)) return END_OF_DATA(tag, kNames[i], in.left, n);
                                              if (!copy_block(in, memory, n, &r.strings[i]))
                                                  return NO_MEMORY(tag, kNames[i]);
                                              // Set after the copy succeeded, so a length is not
                                              // recorded for a string that has no block.
                                              r.counts[i] = n;
                                          }
                                          return 0;
                                      });
}

int32_t crdi_encode(icc_sig tag, const void* record, uint8_t* output, uint32_t capacity, uint32_t* size) {
    const auto* r = static_cast<const icc_crd_info*>(record);
    return encode_frame(tag, r ? &r->base : nullptr, kCrdi, "icCrdInfoType", output, capacity, size, [&](writer& w) {
        for (int i = 0; i < 5; ++i) {
            w.u32(r->counts[i]);
            w.bytes(r->strings[i], r->counts[i]);
        }
    });
}

int32_t crdi_delete(icc_sig tag, KR_memm_tag memory, void* record) {
    int32_t result = 0;
    if (!deleter_frame(tag, record, kCrdi, memory, &result)) return result;
    auto* r = static_cast<icc_crd_info*>(record);
    // Strings that were empty or not reached are null and are skipped by block_free, so a record
    // from a failed decode can be released in the same way.
    for (uint8_t* s : r->strings) block_free(memory, s);
    block_free(memory, r);
    return 0;
}

// ---- devs ----------------------------------------------------------------------------------------

int32_t devs_decode(const uint8_t* bytes, uint32_t size, icc_sig tag, KR_memm_tag memory, void** out) {
    return decode_frame<icc_device_settings>(
        bytes, size, tag, memory, out, kDevs, "icDeviceSettingsType", [&](icc_device_settings& r, reader& in) {
            if (!in.has(4)) return END_OF_DATA(tag, "icDeviceSettings", in.left, 4);
            // The data is a tree of platforms, combinations and settings, each level starting with
            // a count. Every count is first checked against the smallest size its entries can
            // have: 12 bytes per platform, 8 per combination and 12 per setting.
            const uint32_t platforms = in.u32();
            // Each platform needs 12 bytes: a count the bytes cannot hold is refused before allocating.
            if (!in.has(uint64_t{platforms} * 12)) return END_OF_DATA(tag, "icPlatformEntry", in.left, 12);
            if (platforms == 0) return 0;
            r.platforms =
                static_cast<icc_device_platform*>(block_new(memory, uint64_t{platforms} * sizeof(icc_device_platform)));
            if (!r.platforms) return NO_MEMORY(tag, "icDeviceSettings.platforms");
            // Set as soon as the zero-filled array exists and before its entries are read. If a
            // later entry fails, devs_delete walks the full array and finds null pointers and zero
            // counts in the entries not reached.
            r.platform_count = platforms;
            for (uint32_t p = 0; p < platforms; ++p) {
                // Has to be repeated for each platform, because the check above counted only the
                // fixed 12 bytes and the combinations of earlier platforms have used up part of
                // what was left.
                if (!in.has(12)) return END_OF_DATA(tag, "icPlatformEntry", in.left, 12);
                icc_device_platform& pl = r.platforms[p];
                pl.signature = in.u32();
                // The stored size is read past and not compared with the contents. devs_encode
                // calculates it again from the record.
                in.u32();  // size
                const uint32_t combinations = in.u32();
                if (!in.has(uint64_t{combinations} * 8)) return END_OF_DATA(tag, "icCombination", in.left, 8);
                // The entry keeps its null pointer and zero count, and the next platform is read
                // from the current position.
                if (combinations == 0) continue;
                pl.combinations = static_cast<icc_device_combination*>(
                    block_new(memory, uint64_t{combinations} * sizeof(icc_device_combination)));
                if (!pl.combinations) return NO_MEMORY(tag, "icPlatformEntry.combinations");
                pl.combination_count = combinations;
                for (uint32_t c = 0; c < combinations; ++c) {
                    if (!in.has(8)) return END_OF_DATA(tag, "icCombination", in.left, 8);
                    icc_device_combination& co = pl.combinations[c];
                    in.u32();  // size
                    const uint32_t settings = in.u32();
                    if (!in.has(uint64_t{settings} * 12)) return END_OF_DATA(tag, "icSettings", in.left, 12);
                    if (settings == 0) continue;
                    co.settings = static_cast<icc_device_setting*>(
                        block_new(memory, uint64_t{settings} * sizeof(icc_device_setting)));
                    if (!co.settings) return NO_MEMORY(tag, "icCombination.settings");
                    co.setting_count = settings;
                    for (uint32_t s = 0; s < settings; ++s) {
                        if (!in.has(12)) return END_OF_DATA(tag, "icSettings", in.left, 12);
                        icc_device_setting& st = co.settings[s];
                        st.signature = in.u32();
                        st.bytes_per_value = in.u32();
                        st.value_count = in.u32();
                        // Multiplied in 64 bits, since both factors come from the tag and their
                        // product can exceed 32 bits. After the check below it is known to fit the
                        // remaining size.
                        const uint64_t n = uint64_t{st.bytes_per_value} * st.value_count;
                        if (!in.has(n)) {
                            // Both factors are cleared because setting_bytes derives the length of
                            // values from them. Otherwise the record would claim bytes for a
                            // setting whose pointer is null, and encoding it would read through
                            // that pointer.
                            st.bytes_per_value = st.value_count = 0;
                            return END_OF_DATA(tag, "icSetting.values", in.left, n);
                        }
                        if (!copy_block(in, memory, static_cast<uint32_t>(n), &st.values)) {
                            st.bytes_per_value = st.value_count = 0;
                            return NO_MEMORY(tag, "icSettings.values");
                        }
                    }
                }
            }
            return 0;
        });
}

// The 32-bit product cannot wrap for a decoded record, because devs_decode accepts it only when it
// fits in the tag. Code that fills in settings by hand has to keep to the same limit.
uint32_t setting_bytes(const icc_device_setting& s) { return s.bytes_per_value * s.value_count; }

uint32_t combination_size(const icc_device_combination& c) {
    // The size counts the combination's own 8 bytes, which are the size field and the setting
    // count. A single setting of two 4-byte values takes 12 + 8 = 20 bytes, so the combination is
    // 28.
    uint32_t n = 8;
    for (uint32_t i = 0; i < c.setting_count; ++i) n += 12 + setting_bytes(c.settings[i]);
    return n;
}

uint32_t platform_size(const icc_device_platform& p) {
    // Again includes the entry's own fixed part: signature, size and combination count. With one
    // combination of 28 bytes the platform size is 40.
    uint32_t n = 12;
    for (uint32_t i = 0; i < p.combination_count; ++i) n += combination_size(p.combinations[i]);
    return n;
}

int32_t devs_encode(icc_sig tag, const void* record, uint8_t* output, uint32_t capacity, uint32_t* size) {
    const auto* r = static_cast<const icc_device_settings*>(record);
    return encode_frame(tag, r ? &r->base : nullptr, kDevs, "icDeviceSettingsType", output, capacity, size,
                        [&](writer& w) {
                            w.u32(r->platform_count);
                            for (uint32_t p = 0; p < r->platform_count; ++p) {
                                const icc_device_platform& pl = r->platforms[p];
                                w.u32(pl.signature);
                                // The size comes before the contents it covers, so it is
                                // calculated from the record in advance. platform_size and
                                // combination_size must change together with the fields written in
                                // these loops.
                                w.u32(platform_size(pl));
                                w.u32(pl.combination_count);
                                for (uint32_t c = 0; c < pl.combination_count; ++c) {
                                    const icc_device_combination& co = pl.combinations[c];
                                    w.u32(combination_size(co));
                                    w.u32(co.setting_count);
                                    for (uint32_t s = 0; s < co.setting_count; ++s) {
                                        const icc_device_setting& st = co.settings[s];
                                        w.u32(st.signature);
                                        w.u32(st.bytes_per_value);
                                        w.u32(st.value_count);
                                        w.bytes(st.values, setting_bytes(st));
                                    }
                                }
                            }
                        });
}

int32_t devs_delete(icc_sig tag, KR_memm_tag memory, void* record) {
    int32_t result = 0;
    if (!deleter_frame(tag, record, kDevs, memory, &result)) return result;
    auto* r = static_cast<icc_device_settings*>(record);
    // Freed from the inside outwards, since each array holds the pointers to the level below it.
    // The counts may include entries that were not decoded; those are all zero and free nothing.
    for (uint32_t p = 0; p < r->platform_count; ++p) {
        icc_device_platform& pl = r->platforms[p];
        for (uint32_t c = 0; c < pl.combination_count; ++c) {
            icc_device_combination& co = pl.combinations[c];
            for (uint32_t s = 0; s < co.setting_count; ++s) block_free(memory, co.settings[s].values);
            block_free(memory, co.settings);
        }
        block_free(memory, pl.combinations);
    }
    block_free(memory, r->platforms);
    block_free(memory, r);
    return 0;
}

// ---- meas ----------------------------------------------------------------------------------------

int32_t meas_decode(const uint8_t* bytes, uint32_t size, icc_sig tag, KR_memm_tag memory, void** out) {
    return decode_frame<icc_measurement>(bytes, size, tag, memory, out, kMeas, "icMeasurementType",
                                         [&](icc_measurement& r, reader& in) {
                                             // The fields have a fixed total of 28 bytes, so one
                                             // check covers them. A shorter tag is reported at
                                             // level 1 with -4750, and its record keeps the type
                                             // but has zero in the fields.
                                             if (!in.has(28))
                                                 return END_OF_DATA(tag, "icMeasurement", in.left, 28, 1, -4750);
                                             r.observer = in.u32();
                                             for (double& b : r.backing) b = in.s15();
                                             r.geometry = in.u32();
                                             r.flare = in.u32();
                                             r.illuminant = in.u32();
                                             return 0;
                                         });
}

int32_t meas_encode(icc_sig tag, const void* record, uint8_t* output, uint32_t capacity, uint32_t* size) {
    const auto* r = static_cast<const icc_measurement*>(record);
    return encode_frame(tag, r ? &r->base : nullptr, kMeas, "icMeasurementType", output, capacity, size,
                        [&](writer& w) {
                            w.u32(r->observer);
                            for (double b : r->backing) w.s15(b);
                            w.u32(r->geometry);
                            w.u32(r->flare);
                            w.u32(r->illuminant);
                        });
}

int32_t meas_delete(icc_sig tag, KR_memm_tag memory, void* record) { return plain_delete(tag, memory, record, kMeas); }

// ---- ncl2 ----------------------------------------------------------------------------------------

int32_t ncl2_decode(const uint8_t* bytes, uint32_t size, icc_sig tag, KR_memm_tag memory, void** out) {
    return decode_frame<icc_named_color2>(
        bytes, size, tag, memory, out, kNcl2, "icNamedColor2Type", [&](icc_named_color2& r, reader& in) {
            // The fixed part is 76 bytes: three 32-bit fields, then a prefix and a suffix of 32
            // bytes each. It is present even when the tag lists no colours.
            if (!in.has(76)) return END_OF_DATA(tag, "icNamedColor2", in.left, 76);
            r.vendor_flags = in.u32();
            const uint32_t count = in.u32();
            const uint32_t n = in.u32();
            in.copy(r.prefix, 32);
            in.copy(r.suffix, 32);
            const uint64_t per_colour = 32 + (uint64_t{n} + 3) * 2;
            if (!in.has(per_colour * count))
                return END_OF_DATA(tag, "icNamedColor2Coords", in.left, per_colour * count);
            // Stored before the return for an empty list, so that a tag without colours is still
            // written back with the coordinate count it was read with.
            r.device_coords = n;
            if (count == 0) return 0;
            r.colors = static_cast<icc_named_color*>(block_new(memory, uint64_t{count} * sizeof(icc_named_color)));
            if (!r.colors) return NO_MEMORY(tag, "icNamedColor2");
            // Set before the coordinate blocks are allocated. If one of those allocations fails,
            // the remaining entries have null coords, which ncl2_delete passes to block_free
            // without harm.
            r.count = count;
            for (uint32_t i = 0; i < count; ++i) {
                icc_named_color& c = r.colors[i];
                in.copy(c.root, 32);
                c.coords = static_cast<uint16_t*>(block_new(memory, (uint64_t{n} + 3) * 2));
                if (!c.coords) return NO_MEMORY(tag, "icNamedColor2Coords");
                for (uint32_t k = 0; k < n + 3; ++k) c.coords[k] = in.u16();
            }
            return 0;
        });
}

int32_t ncl2_encode(icc_sig tag, const void* record, uint8_t* output, uint32_t capacity, uint32_t* size) {
    const auto* r = static_cast<const icc_named_color2*>(record);
    return encode_frame(tag, r ? &r->base : nullptr, kNcl2, "icNamedColor2Type", output, capacity, size,
                        [&](writer& w) {
                            w.u32(r->vendor_flags);
                            w.u32(r->count);
                            w.u32(r->device_coords);
                            // The prefix, the suffix and the root names are fixed 32-byte fields
                            // copied unchanged, so nothing here depends on a terminating zero.
                            // Only the coordinates were converted to host order, and they go
                            // through u16.
                            w.bytes(r->prefix, 32);
                            w.bytes(r->suffix, 32);
                            for (uint32_t i = 0; i < r->count; ++i) {
                                w.bytes(r->colors[i].root, 32);
                                for (uint32_t k = 0; k < r->device_coords + 3; ++k) w.u16(r->colors[i].coords[k]);
                            }
                        });
}

int32_t ncl2_delete(icc_sig tag, KR_memm_tag memory, void* record) {
    int32_t result = 0;
    if (!deleter_frame(tag, record, kNcl2, memory, &result)) return result;
    auto* r = static_cast<icc_named_color2*>(record);
    // The coordinate blocks must go before the colors array, which holds the only pointers to
    // them.
    for (uint32_t i = 0; i < r->count; ++i) block_free(memory, r->colors[i].coords);
    block_free(memory, r->colors);
    block_free(memory, r);
    return 0;
}

// ---- sig -----------------------------------------------------------------------------------------

int32_t sig_decode(const uint8_t* bytes, uint32_t size, icc_sig tag, KR_memm_tag memory, void** out) {
    return decode_frame<icc_signature_tag>(bytes, size, tag, memory, out, kSig, "icSignatureType",
                                           [&](icc_signature_tag& r, reader& in) {
                                               // Only the first 4 bytes after the header are used.
                                               // Bytes beyond them are ignored, so a longer tag is
                                               // written back as 12 bytes.
                                               if (!in.has(4)) return END_OF_DATA(tag, "icSignature", in.left, 4);
                                               r.signature = in.u32();
                                               return 0;
                                           });
}

int32_t sig_encode(icc_sig tag, const void* record, uint8_t* output, uint32_t capacity, uint32_t* size) {
    const auto* r = static_cast<const icc_signature_tag*>(record);
    return encode_frame(tag, r ? &r->base : nullptr, kSig, "icSignatureType", output, capacity, size,
                        [&](writer& w) { w.u32(r->signature); });
}

int32_t sig_delete(icc_sig tag, KR_memm_tag memory, void* record) { return plain_delete(tag, memory, record, kSig); }

// ---- unknown ---------------------------------------------------------------------------------------

int32_t unknown_decode(const uint8_t* bytes, uint32_t size, icc_sig tag, KR_memm_tag memory, void** out) {
    *out = nullptr;
    if (size < 8) return END_OF_DATA(tag, "icTagBase", size, 8);
    // Used for tags whose contents are not interpreted. Any type signature is accepted and kept in
    // the record, and everything after the header is copied as one block, so the tag is written
    // back unchanged except for its reserved bytes.
    auto* r = record_new<icc_unknown>(memory);
    if (!r) return NO_MEMORY(tag, "icUnknownType");
    *out = r;
    reader in{bytes, size};
    r->base.type = in.u32();
    in.copy(r->base.reserved, 4);
    const uint32_t n = in.left;
    if (!copy_block(in, memory, n, &r->body)) return NO_MEMORY(tag, "icUnknownType");
    // Set after the copy, so size is non-zero only when body points to that many bytes.
    r->size = n;
    return 0;
}

int32_t unknown_encode(icc_sig tag, const void* record, uint8_t* output, uint32_t capacity, uint32_t* size) {
    const auto* r = static_cast<const icc_unknown*>(record);
    return encode_frame(tag, r ? &r->base : nullptr, 0, "icUnknownType", output, capacity, size,
                        [&](writer& w) { w.bytes(r->body, r->size); });
}

int32_t unknown_delete(icc_sig tag, KR_memm_tag memory, void* record) {
    int32_t result = 0;
    // Family 0 switches off the type comparison, leaving a null record as the one case that
    // returns here.
    if (!deleter_frame(tag, record, 0, memory, &result)) return result;
    block_free(memory, static_cast<icc_unknown*>(record)->body);
    block_free(memory, record);
    return 0;
}

// Each macro supplies the three functions of a family in the order an icc_tag_codec takes them
// after its tag: decode, encode, release. Macros ignore the namespace, so these short names are
// replaced wherever they appear as whole words further down.
#define LUT lut_decode, lut_encode, lut_delete
#define XYZ xyz_decode, xyz_encode, xyz_delete
#define CURVE curve_decode, curve_encode, curve_delete
#define DATE date_decode, date_encode, date_delete
#define TEXT text_decode, text_encode, text_delete
#define CRDI crdi_decode, crdi_encode, crdi_delete
#define DESC desc_decode, desc_encode, desc_delete
#define DEVS devs_decode, devs_encode, devs_delete
#define MEAS meas_decode, meas_encode, meas_delete
#define NCL2 ncl2_decode, ncl2_encode, ncl2_delete
#define SIG sig_decode, sig_encode, sig_delete
#define UNKNOWN unknown_decode, unknown_encode, unknown_delete

// Maps a tag signature to the family that handles it, with several tags sharing one family. The
// length is written out: an extra entry does not compile until it is raised, while raising it
// without adding an entry leaves a zeroed codec that would match tag 0 with null functions.
const icc_tag_codec kCodecs[45] = {
    {icc_sig_of("A2B0"), LUT},     {icc_sig_of("A2B1"), LUT},     {icc_sig_of("A2B2"), LUT},
    {icc_sig_of("bXYZ"), XYZ},     {icc_sig_of("bTRC"), CURVE},   {icc_sig_of("B2A0"), LUT},
    {icc_sig_of("B2A1"), LUT},     {icc_sig_of("B2A2"), LUT},     {icc_sig_of("calt"), DATE},
    {icc_sig_of("targ"), TEXT},    {icc_sig_of("cprt"), TEXT},    {icc_sig_of("crdi"), CRDI},
    {icc_sig_of("dmnd"), DESC},    {icc_sig_of("dmdd"), DESC},    {icc_sig_of("devs"), DEVS},
    {icc_sig_of("gamt"), LUT},     {icc_sig_of("kTRC"), CURVE},   {icc_sig_of("gXYZ"), XYZ},
    {icc_sig_of("gTRC"), CURVE},   {icc_sig_of("lumi"), XYZ},     {icc_sig_of("meas"), MEAS},
    {icc_sig_of("bkpt"), XYZ},     {icc_sig_of("wtpt"), XYZ},     {icc_sig_of("ncol"), UNKNOWN},
    {icc_sig_of("ncl2"), NCL2},    {icc_sig_of("resp"), UNKNOWN}, {icc_sig_of("pre0"), LUT},
    {icc_sig_of("pre1"), LUT},     {icc_sig_of("pre2"), LUT},     {icc_sig_of("desc"), DESC},
    {icc_sig_of("pseq"), UNKNOWN}, {icc_sig_of("psd0"), UNKNOWN}, {icc_sig_of("psd1"), UNKNOWN},
    {icc_sig_of("psd2"), UNKNOWN}, {icc_sig_of("psd3"), UNKNOWN}, {icc_sig_of("ps2s"), UNKNOWN},
    {icc_sig_of("ps2i"), UNKNOWN}, {icc_sig_of("rXYZ"), XYZ},     {icc_sig_of("rTRC"), CURVE},
    {icc_sig_of("scrd"), DESC},    {icc_sig_of("scrn"), UNKNOWN}, {icc_sig_of("tech"), SIG},
    {icc_sig_of("bfd "), UNKNOWN}, {icc_sig_of("vued"), DESC},    {icc_sig_of("view"), UNKNOWN},
};

}  // namespace

const icc_tag_codec* icc_tag_codec_find(icc_sig tag) {
    // A linear search, with the tags listed once each, so their order does not affect the result.
    // The returned pointer refers to the static table, so it stays valid and must not be freed.
    for (const icc_tag_codec& c : kCodecs)
        if (c.tag == tag) return &c;
    // Null tells the caller that the tag has no codec. Such a tag is different from those mapped
    // to UNKNOWN, which are carried through as raw bytes.
    return nullptr;
}

double icc_s15f16_to_double(uint32_t v) {
    // The upper half is signed and the lower half is always added as a positive fraction. So
    // 0x00018000 is 1 + 0.5 = 1.5, and 0xFFFF8000 is -1 + 0.5 = -0.5.
    return static_cast<int16_t>(static_cast<uint16_t>(v >> 16)) + (v & 0xFFFF) / 65536.0;
}

uint32_t icc_double_to_s15f16(double v) {
    // NaN is the one value that differs from itself. It has to be caught before the range tests,
    // which are both false for it, and before the integer conversion, which is undefined for it.
    if (!(v == v)) return 0;
    // Out-of-range values are clamped to the ends of the format. The lower test is strict because
    // -32768 itself can be represented and comes out of the arithmetic below as 0x80000000.
    if (v >= 32768.0) return 0x7FFFFFFF;
    if (v < -32768.0) return 0x80000000u;
    const double whole = static_cast<double>(static_cast<int64_t>(v));  // truncated toward zero
    const auto integer = static_cast<int16_t>(static_cast<int64_t>(whole));
    // The fraction has the same sign as v, because whole was cut toward zero. Digits beyond
    // 1/65536 are dropped, not rounded: 0.9642 gives 63189 from 63189.8.
    const auto fraction = static_cast<int64_t>((v - whole) * 65536.0);
    // Adding the signed parts before the cast gives the two's complement form. For -1.25 that is
    // -65536 - 16384 = -81920, or 0xFFFEC000, which icc_s15f16_to_double reads as -2 + 0.75.
    // Values that came from that function are restored exactly.
    return static_cast<uint32_t>(static_cast<int64_t>(integer) * 65536 + fraction);
}
