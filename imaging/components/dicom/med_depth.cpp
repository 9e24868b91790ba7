// Medical pixel depth operations. Samples of 9 to 16 bits sit in 16-bit words, of 17 to 32 bits
// in 32-bit words, in the machine's byte order.
#include "med_depth.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dataset.h"
#include "image_dataset.h"
#include "med_core.h"
#include "med_record.h"
#include "tagutils.h"

namespace med {

namespace {

// Tags carry the group in the upper 16 bits and the element in the lower, so 0x00280100 is
// (0028,0100). The functions below rewrite these four when they change how samples sit in their
// words.
constexpr uint32_t kBitsAllocated = 0x00280100u;
constexpr uint32_t kBitsStored = 0x00280101u;
constexpr uint32_t kHighBit = 0x00280102u;
constexpr uint32_t kPixelRepresentation = 0x00280103u;

// The handle as an error record's value: the low 32 bits, sign-extended, so on a 64-bit build it
// need not equal the whole pointer.
int64_t handle_value(HIORRA image) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(image)); }

// The image's data set, or null when it has none. The flag starts at 0, so a query that leaves it
// untouched also reads as no data set.
DCM_DS* data_set_of(HIORRA image) {
    int32_t exists = 0;
    iMED_DCM_DS_exists(image, &exists);
    return exists ? static_cast<DCM_DS*>(p_ORb_image_info_get(image)) : nullptr;
}

void insert_us(DCM_DS* ds, uint32_t tag, uint16_t value) { iMED_DCM_DS_DE_insert(ds, tag, DCM_VR_US, &value, 2); }

// The row is null when the core gives no pointer, which the loops below test before they touch a
// sample. T must match the depth: bytes for 8 bits, 16-bit words for 9 to 16, 32-bit words above.
template <class T>
T* row_of(HIORRA image, int64_t y) {
    return static_cast<T*>(p_ORb_image_row_pointer_get(image, y));
}

bool is_signed(HIORRA image) {
    int32_t s = 0;
    p_iPX_image_is_signed_get(image, &s);
    return s != 0;
}

// The new 8-bit raster of a downshift: the image's size, resolution and memory tag.
HIORRA grey8_like(HIORRA image) {
    // Both descriptions belong to this function and are deleted on every path. The caller owns the
    // returned image; null means a step failed, and no error is recorded here.
    PXDIB* info = nullptr;
    PXDIB* source = nullptr;
    if (p_ORb_DIB_info_get(image, &source) != 0) source = nullptr;
    HIORRA out = nullptr;
    if (p_DIB_info_create_equal_channels(&info, p_ORb_width_get(image), p_ORb_height_get(image), PX_COLORSPACE_GY, 1,
                                         8) == 0 &&
        info) {
        // Without a source description the raster is still made, just without the resolution
        // carried over.
        if (source) {
            PXResolution resolution{};
            p_DIB_resolution_get(source, &resolution);
            p_DIB_resolution_set(info, &resolution);
        }
        if (p_ORb_image_create_with_memtag(p_ORb_image_mem_tag_get(image), info, &out) != 0) out = nullptr;
    }
    if (info) p_DIB_info_delete(info);
    if (source) p_DIB_info_delete(source);
    return out;
}

}  // namespace

// Works out where the stored bits sit in a word. For 12 bits stored in 16 with high bit 15, shift
// is 4 and mask 0xFFF; signed samples add sign 0x800. Word sizes other than 8 and 16, and
// impossible stored counts, give back the default-constructed value.
med_sample_bits med_sample_bits_of(uint32_t word_bits, uint32_t bits_stored, uint32_t high_bit,
                                   uint32_t pixel_representation) {
    med_sample_bits b;
    if (word_bits != 8 && word_bits != 16) return b;
    // This check has to come first: a stored count of 0 would wrap in the subtractions below, and
    // one above the word size would give clamp a lower bound above its upper one.
    if (bits_stored == 0 || bits_stored > word_bits) return b;
    // A high bit too low for the stored count is raised until the sample fits: 12 stored bits with
    // high bit 7 are read as if it were 11, giving shift 0.
    const uint32_t top = std::clamp(high_bit, bits_stored - 1, word_bits - 1);
    b.shift = top + 1 - bits_stored;
    b.mask = (1u << bits_stored) - 1u;
    b.sign = pixel_representation == 1 ? 1u << (bits_stored - 1) : 0u;
    // Signed samples that fill their word read as they are stored.
    b.active = b.shift != 0 || bits_stored < word_bits;
    return b;
}

// One expression for both widths, without a branch per sample, so that the loops run on vectors:
// (v >> shift & mask) ^ sign) - sign is the stored value, sign-extended when sign is its top bit.
void med_samples_mask(const med_sample_bits& bits, uint16_t* words, int64_t count) {
    const uint32_t shift = bits.shift;
    const auto mask = static_cast<uint16_t>(bits.mask), sign = static_cast<uint16_t>(bits.sign);
    for (int64_t x = 0; x < count; ++x)
        words[x] = static_cast<uint16_t>(((static_cast<uint16_t>(words[x] >> shift) & mask) ^ sign) - sign);
}

// The same for bytes: 6 signed bits with high bit 7 have shift 2, mask 0x3F and sign 0x20, so 0xFC
// becomes 0x3F, then 0x1F, then 0xFF, which is -1.
void med_samples_mask(const med_sample_bits& bits, uint8_t* bytes, int64_t count) {
    const uint32_t shift = bits.shift;
    const auto mask = static_cast<uint8_t>(bits.mask), sign = static_cast<uint8_t>(bits.sign);
    for (int64_t x = 0; x < count; ++x)
        bytes[x] = static_cast<uint8_t>(((static_cast<uint8_t>(bytes[x] >> shift) & mask) ^ sign) - sign);
}

// Builds a separate 8-bit raster and swaps it into the image only after the row loop. The result
// is the error count, and it is 0 for an invalid image too.
int32_t MED_IP_reduce_depth_with_downshift(HIORRA image, uint32_t shift) {
    if (!entry_ready(image)) return 0;
    const int64_t depth = p_ORb_bit_depth_get(image);
    if (depth < 9 || depth > 16) {
        MED_ERR(22110, handle_value(image), depth);
        return error_count();
    }
    HIORRA out = grey8_like(image);
    if (!out) {
        // An error is added only if the failed creation recorded none, so the caller gets a
        // nonzero count either way.
        if (error_count() == 0) MED_ERR(-1000, 0, 0);
        return error_count();
    }
    settings_status_fn status = nullptr;
    void* user = nullptr;
    p_ORr_status_callback_get(&status, &user);
    const int64_t width = p_ORb_width_get(image), height = p_ORb_height_get(image);
    const uint32_t by = shift & 31u;
    for (int64_t y = 0; y < height; ++y) {
        const uint16_t* from = row_of<const uint16_t>(image, y);
        uint8_t* to = row_of<uint8_t>(out, y);
        if (!from || !to) break;
        // The word is shifted as unsigned and its low 8 bits are kept. A 12-bit 4095 shifted by 4
        // gives 255; shifted by only 2, 1024 becomes 256 and is stored as 0.
        for (int64_t x = 0; x < width; ++x) to[x] = static_cast<uint8_t>(uint32_t{from[x]} >> by);
        // The callback gets the rows still to do, from height - 1 down to 0, and a return of 0
        // stops the work.
        if (status && status(user, height - y - 1, height) == 0) {
            // A stop keeps the image as it was: raster and data set.
            MED_ERR(-2113, height - y - 1, height);
            p_iPX_image_delete(out);
            return error_count();
        }
    }
    if (p_ORb_image_replace_DIB(image, out) != 0) return error_count();
    // The data set is changed only once the new raster is in place, so a failed replacement leaves
    // it describing the old samples.
    if (DCM_DS* ds = data_set_of(image)) {
        DCM_DS_bits_set(ds, 8, 8, 7, 1);
        insert_us(ds, kBitsAllocated, 8);
        insert_us(ds, kBitsStored, 8);
        insert_us(ds, kHighBit, 7);
        insert_us(ds, kPixelRepresentation, 0);
    }
    return error_count();
}

int32_t MED_IP_promote_to_16_gray(HIORRA image, uint16_t depth, uint16_t) {
    if (!entry_ready(image)) return 0;
    const int64_t current = p_ORb_bit_depth_get(image);
    if (current != 8) {
        MED_ERR(22110, handle_value(image), current);
        return error_count();
    }
    // The pixel module is refreshed only when the core reports success and the error stack is
    // empty, so a failed promotion leaves the data set alone.
    if (p_ORb_IP_color_promote_to_16g(image, depth) != 0 || error_count() != 0) return error_count();
    DCM_DS_pixel_module_refresh(image);
    return error_count();
}

// Shifts all samples by one offset so that the smallest becomes target, and leaves the page
// unsigned. With a minimum of -1000 and target 0, -1000 becomes 0 and 500 becomes 1500. Results
// wrap at the word size, so target plus the sample range has to fit in it.
int32_t MED_IP_normalize(HIORRA image, uint32_t target) {
    if (!entry_ready(image)) return 0;
    const int64_t depth = p_ORb_bit_depth_get(image);
    const int64_t width = p_ORb_width_get(image), height = p_ORb_height_get(image);
    if (depth < 8 || depth > 32) {
        MED_ERR(22110, target, depth);
        return error_count();
    }
    if (depth <= 16) {
        int32_t lo = 0, hi = 0, sign = 0;
        p_ORb_IP_min_max_16g(image, nullptr, &lo, &hi, &sign);
        if (error_count() != 0) return error_count();
        const int64_t s = static_cast<int64_t>(target) - lo;
        if (depth == 8) {
            // Bytes need no signed case because the sum is taken modulo 256: for a minimum of -10
            // and target 0, the byte 246 plus 10 is stored as 0.
            for (int64_t y = 0; y < height; ++y) {
                uint8_t* row = row_of<uint8_t>(image, y);
                for (int64_t x = 0; row && x < width; ++x) row[x] = static_cast<uint8_t>(s + row[x]);
            }
        } else {
            // Read before the signed flag is cleared at the end; the samples and the table below
            // both depend on the old meaning.
            const bool signed_samples = is_signed(image);
            for (int64_t y = 0; y < height; ++y) {
                uint16_t* row = row_of<uint16_t>(image, y);
                for (int64_t x = 0; row && x < width; ++x) {
                    const int64_t v = signed_samples ? int64_t{static_cast<int16_t>(row[x])} : int64_t{row[x]};
                    row[x] = static_cast<uint16_t>(s + v);
                }
            }
            // The display table is indexed by sample pattern, so it has to move with the samples
            // or the page would change its look. It is rewritten through the pointer the core
            // returned.
            uint8_t* table = nullptr;
            p_iPX_display_option_get(image, 2, &table);
            if (table) {
                // The copy is needed because entries are read at a distance from where they are
                // written; in place, some would be overwritten before use.
                const std::vector<uint8_t> old(table, table + 65536);
                for (int64_t u = 0; u < 65536; ++u) {
                    // The value that pattern u had before the shift. With s = 1000 on signed
                    // samples, u = 0 was -1000 and takes old entry 64536, while u = 40000 would
                    // have been 39000, beyond 32767, and gets 255.
                    const int64_t w = u - s;
                    const int64_t low = signed_samples ? -32768 : 0, high = signed_samples ? 32767 : 65535;
                    table[u] = w < low ? 0 : w > high ? 255 : old[static_cast<uint16_t>(w)];
                }
            }
        }
    } else {
        int64_t lo = 0, hi = 0;
        int32_t sign = 0;
        p_ORb_IP_min_max_32g(image, nullptr, &lo, &hi, &sign);
        if (error_count() != 0) return error_count();
        // Arithmetic modulo 2^32 serves signed and unsigned samples alike: for a minimum of -5 and
        // target 0, s is 5 and 0xFFFFFFFB becomes 0.
        const uint32_t s = target - static_cast<uint32_t>(lo);
        for (int64_t y = 0; y < height; ++y) {
            uint32_t* row = row_of<uint32_t>(image, y);
            for (int64_t x = 0; row && x < width; ++x) row[x] += s;
        }
    }
    p_iPX_image_is_signed_set(image, 0);
    // The samples are unsigned now: the data set says so, or a file written from it would have
    // them read as signed again.
    if (DCM_DS* ds = data_set_of(image)) insert_us(ds, kPixelRepresentation, 0);
    return error_count();
}

// Moves the samples within their words so that their top bit lands on new_high_bit. The stored bit
// count stays as it was.
int32_t MED_IP_high_bit_transform(HIORRA image, uint32_t new_high_bit) {
    if (!entry_ready(image)) return 0;
    const int64_t depth = p_ORb_bit_depth_get(image);
    DCM_DS* ds = data_set_of(image);
    // Without a data set the samples are taken to fill the page's depth from bit 0: a 12-bit page
    // has high bit 11. The data set is asked before the range check because the error reports the
    // stored count.
    int16_t allocated = 0, stored = static_cast<int16_t>(depth), high = static_cast<int16_t>(depth - 1), samples = 0;
    if (ds) DCM_DS_bits_get(ds, &allocated, &stored, &high, &samples);
    if (new_high_bit < 8 || new_high_bit > 15) {
        MED_ERR(22048, std::min<int64_t>(stored, int64_t{new_high_bit} + 1), new_high_bit);
        return error_count();
    }
    if (depth < 9 || depth > 16) {
        MED_ERR(22110, 0, depth);
        return error_count();
    }
    // Positive moves down, negative up: from high bit 11 to 15, d is -4 and words shift left by 4.
    // Bits pushed out of the 16-bit word are lost, and zeros fill the other end.
    const int64_t d = high - static_cast<int64_t>(new_high_bit);
    const uint32_t by = static_cast<uint32_t>(d > 0 ? d : -d) & 31u;
    const int64_t width = p_ORb_width_get(image), height = p_ORb_height_get(image);
    for (int64_t y = 0; y < height; ++y) {
        uint16_t* row = row_of<uint16_t>(image, y);
        for (int64_t x = 0; row && x < width; ++x)
            row[x] = static_cast<uint16_t>(d > 0 ? uint32_t{row[x]} >> by : uint32_t{row[x]} << by);
    }
    // The high bit is updated both in the data set's own bit fields and in its element, so that
    // the two agree.
    if (ds) {
        DCM_DS_bits_get(ds, &allocated, &stored, &high, &samples);
        DCM_DS_bits_set(ds, allocated, stored, static_cast<int16_t>(new_high_bit), samples);
        insert_us(ds, kHighBit, static_cast<uint16_t>(new_high_bit));
    }
    return error_count();
}

// Exchanges the two bytes of each word, 0x1234 becoming 0x3412. The data set is not touched, and a
// second call restores the samples.
int32_t MED_IP_swap_bytes(HIORRA image) {
    if (!entry_ready(image)) return 0;
    const int64_t depth = p_ORb_bit_depth_get(image);
    if (depth < 9 || depth > 16) {
        MED_ERR(22110, 0, depth);
        return error_count();
    }
    const int64_t width = p_ORb_width_get(image), height = p_ORb_height_get(image);
    for (int64_t y = 0; y < height; ++y) {
        uint16_t* row = row_of<uint16_t>(image, y);
        for (int64_t x = 0; row && x < width; ++x) row[x] = static_cast<uint16_t>(row[x] << 8 | row[x] >> 8);
    }
    return error_count();
}

// Makes no depth check of its own; the argument-record form below refuses depths above 16 before
// calling it.
int32_t MED_IP_min_max(HIORRA image, const YT_RECT* rect, int32_t* minimum, int32_t* maximum, int32_t* sign) {
    if (!entry_ready(image)) return 0;
    p_ORb_IP_min_max_16g(image, rect, minimum, maximum, sign);
    return error_count();
}

int32_t MED_IP_min_max_64(HIORRA image, const YT_RECT* rect, int64_t* minimum, int64_t* maximum, int32_t* sign) {
    if (!entry_ready(image)) return 0;
    p_ORb_IP_min_max_32g(image, rect, minimum, maximum, sign);
    return error_count();
}

// The count is 32-bit in both forms, so 65,536 counters can be asked for.
int32_t MED_IP_histo_clear(uint32_t* bins, uint32_t count) {
    // There is no image for entry_ready to check, so the stack is cleared here; otherwise errors
    // from earlier calls would be counted in the result.
    p_KR_error_clear();
    p_ORb_IP_histo_clear_16g(bins, count);
    return error_count();
}

int32_t MED_IP_histo_tabulate(HIORRA image, const YT_RECT* rect, uint32_t* bins, uint16_t bin_width, int32_t count,
                              int32_t* sign, int32_t* pixels) {
    if (!entry_ready(image)) return 0;
    // Each bin is a sample divided by the width.
    if (bin_width == 0) {
        // Tested after entry_ready, which clears the stack and would wipe an error recorded
        // earlier.
        MED_ERR(-3320, 0, 0);
        return error_count();
    }
    p_ORb_IP_histo_tabulate_16g(image, rect, bins, bin_width, static_cast<uint32_t>(count), sign, pixels);
    return error_count();
}

// ---- argument-record forms ---------------------------------------------------------------------

int32_t MED_IP_reduce_depth_with_downshift_args(const uint64_t* a) {
    return frame<MED_IP_reduce_depth_with_downshift>::record(a);
}
int32_t MED_IP_promote_to_16_gray_args(const uint64_t* a) { return frame<MED_IP_promote_to_16_gray>::record(a); }
int32_t MED_IP_normalize_args(const uint64_t* a) { return frame<MED_IP_normalize>::record(a); }
int32_t MED_IP_high_bit_transform_args(const uint64_t* a) { return frame<MED_IP_high_bit_transform>::record(a); }
int32_t MED_IP_swap_bytes_args(const uint64_t* a) { return frame<MED_IP_swap_bytes>::record(a); }

// Unpacked by hand, unlike its neighbours, because the depth has to be checked before the call.
// Slots follow the parameter order of MED_IP_min_max, which then runs entry_ready a second time.
int32_t MED_IP_min_max_args(const uint64_t* a) {
    const auto image = slot<HIORRA>(a, 0);
    const auto rect = slot<const YT_RECT*>(a, 1);
    const auto minimum = slot<int32_t*>(a, 2), maximum = slot<int32_t*>(a, 3), sign = slot<int32_t*>(a, 4);
    if (!entry_ready(image)) return 0;
    const int64_t depth = p_ORb_bit_depth_get(image);
    if (depth > 16) {
        MED_ERR_TEXT(-3300, 0, depth, "For such bit depth use MED_IP_min_max_64.");
        return error_count();
    }
    return MED_IP_min_max(image, rect, minimum, maximum, sign);
}
int32_t MED_IP_min_max_64_args(const uint64_t* a) { return frame<MED_IP_min_max_64>::record(a); }
int32_t MED_IP_histo_clear_args(const uint64_t* a) { return frame<MED_IP_histo_clear>::record(a); }
int32_t MED_IP_histo_tabulate_args(const uint64_t* a) { return frame<MED_IP_histo_tabulate>::record(a); }

}  // namespace med
