#include "px_lut.h"

#include <cstdlib>
#include <cstring>

#include "raster_limits.h"
#include "runtime/kr_err.h"
#include "runtime/live_objects.h"

namespace {

// Tables are registered while alive, so a stale or foreign pointer is recognised without reading
// through it; the signature is checked as well.
constexpr auto kLiveLUT = static_cast<KR_object_kind>(0x4C55);

bool valid(const PXLUT* lut) { return KR_live_check(lut, kLiveLUT) && lut->signature == PX_LUT_SIGNATURE; }

// Records the invalid-handle error; true when the table may be used.
bool check(const PXLUT* lut) {
    if (valid(lut)) return true;
    KR_ERR_TEXT(-401, 0, 0, "LUT handle is invalid");
    return false;
}

int32_t fail(int64_t value1 = 0, int64_t value2 = 0) {
    KR_ERR(-401, value1, value2);
    return KR_error_check();
}

int64_t length_of(const PXLUT* lut) { return int64_t{1} << lut->input_depth; }

int64_t entry_index(const PXLUT* lut, int32_t input) {
    int64_t v = input;
    if (v < lut->first_index) v = lut->first_index;
    if (v > lut->last_index) v = lut->last_index;
    return v & (length_of(lut) - 1);
}

PXLUT* make(int64_t input_depth, int32_t input_signed, int64_t output_depth, int32_t output_signed) {
    auto* lut = static_cast<PXLUT*>(std::calloc(1, sizeof(PXLUT)));
    if (!lut) return nullptr;
    lut->input_depth = input_depth;
    lut->input_signed = input_signed;
    lut->output_depth = output_depth;
    lut->output_signed = output_signed;
    lut->storage_bits = output_depth <= 8 ? 8 : (output_depth <= 16 ? 16 : 32);
    const int64_t n = int64_t{1} << input_depth;
    lut->first_index = input_signed ? -(n / 2) : 0;
    lut->last_index = lut->first_index + n - 1;
    const int64_t bytes = n * (lut->storage_bits / 8);
    void* entries = px_raster_size_ok(bytes)
                        ? std::calloc(static_cast<std::size_t>(n), static_cast<std::size_t>(lut->storage_bits / 8))
                        : nullptr;
    if (!entries) {
        std::free(lut);
        return nullptr;
    }
    switch (lut->storage_bits) {
        case 8:
            lut->entries8 = static_cast<uint8_t*>(entries);
            lut->count8 = n;
            break;
        case 16:
            lut->entries16 = static_cast<uint16_t*>(entries);
            lut->count16 = n;
            break;
        default:
            lut->entries32 = static_cast<uint32_t*>(entries);
            lut->count32 = n;
            break;
    }
    lut->signature = PX_LUT_SIGNATURE;
    KR_live_insert(lut, kLiveLUT);
    return lut;
}

}  // namespace

int32_t iPX_LUT_create(int64_t input_depth, int32_t input_signed, int64_t output_depth, int32_t output_signed,
                       PXLUT** out) {
    if (input_depth < 0 || input_depth > 32 || output_depth < 0 || output_depth > 32) {
        return fail(input_depth, output_depth);
    }
    if (!out) {
        KR_ERR(-3330, 0, 0);
        return KR_error_check();
    }
    PXLUT* lut = make(input_depth, input_signed, output_depth, output_signed);
    if (!lut) {
        KR_ERR(-1000, 0, 0);
        return KR_error_check();
    }
    *out = lut;
    return 0;
}

int32_t iPX_LUT_destroy(PXLUT* lut) {
    if (!valid(lut)) return 0;
    KR_live_erase(lut);
    std::free(lut->entries8);
    std::free(lut->entries16);
    std::free(lut->entries32);
    lut->signature = 0;
    std::free(lut);
    return 0;
}

int32_t iPX_LUT_is_valid(const PXLUT* lut) { return valid(lut) ? 1 : 0; }
int64_t iPX_LUT_input_depth_get(const PXLUT* lut) { return check(lut) ? lut->input_depth : 0; }
int32_t iPX_LUT_input_is_signed_get(const PXLUT* lut) { return check(lut) ? lut->input_signed : 0; }
int64_t iPX_LUT_output_depth_get(const PXLUT* lut) { return check(lut) ? lut->output_depth : 0; }
int64_t iPX_LUT_actual_output_depth_get(const PXLUT* lut) { return check(lut) ? lut->storage_bits : 0; }
int32_t iPX_LUT_output_is_signed_get(const PXLUT* lut) { return check(lut) ? lut->output_signed : 0; }
int64_t iPX_LUT_length_get(const PXLUT* lut) { return check(lut) ? length_of(lut) : 0; }
int64_t iPX_LUT_size_get(const PXLUT* lut) { return check(lut) ? length_of(lut) * (lut->storage_bits / 8) : 0; }
int64_t iPX_LUT_start_index_get(const PXLUT* lut) { return check(lut) ? lut->first_index : 0; }

void* iPX_LUT_data_ptr_get(const PXLUT* lut) {
    if (!check(lut)) return nullptr;
    switch (lut->storage_bits) {
        case 8: return lut->entries8;
        case 16: return lut->entries16;
        default: return lut->entries32;
    }
}

int64_t iPX_LUT_item_get(const PXLUT* lut, int32_t input) {
    if (!check(lut)) return 0;
    const int64_t i = entry_index(lut, input);
    switch (lut->storage_bits) {
        case 8: return lut->output_signed ? int64_t{static_cast<int8_t>(lut->entries8[i])} : lut->entries8[i];
        case 16: return lut->output_signed ? int64_t{static_cast<int16_t>(lut->entries16[i])} : lut->entries16[i];
        default: return lut->output_signed ? int64_t{static_cast<int32_t>(lut->entries32[i])} : lut->entries32[i];
    }
}

void iPX_LUT_item_set(PXLUT* lut, int32_t input, int32_t value) {
    if (!check(lut)) return;
    const int64_t i = entry_index(lut, input);
    switch (lut->storage_bits) {
        case 8: lut->entries8[i] = static_cast<uint8_t>(value); break;
        case 16: lut->entries16[i] = static_cast<uint16_t>(value); break;
        default: lut->entries32[i] = static_cast<uint32_t>(value); break;
    }
}

int32_t iPX_LUT_copy(const PXLUT* lut, PXLUT** out) {
    if (!check(lut)) return KR_error_check();
    if (!out) {
        KR_ERR(-3330, 0, 0);
        return KR_error_check();
    }
    PXLUT* copy = make(lut->input_depth, lut->input_signed, lut->output_depth, lut->output_signed);
    if (!copy) {
        KR_ERR(-1000, 0, 0);
        return KR_error_check();
    }
    std::memcpy(iPX_LUT_data_ptr_get(copy), iPX_LUT_data_ptr_get(lut), static_cast<std::size_t>(iPX_LUT_size_get(lut)));
    *out = copy;
    return 0;
}

namespace {

int32_t array_transfer(PXLUT* lut, int64_t count, void* array, int64_t bits, bool into_table) {
    if (!check(lut)) return KR_error_check();
    if (lut->storage_bits != bits || count != length_of(lut) || !array) return fail(count, bits);
    void* table = iPX_LUT_data_ptr_get(lut);
    const auto bytes = static_cast<std::size_t>(count * (bits / 8));
    if (into_table) {
        std::memcpy(table, array, bytes);
    } else {
        std::memcpy(array, table, bytes);
    }
    return 0;
}

}  // namespace

int32_t iPX_LUT_copy_to_byte_array(const PXLUT* lut, int64_t count, uint8_t* destination) {
    return array_transfer(const_cast<PXLUT*>(lut), count, destination, 8, false);
}
int32_t iPX_LUT_copy_to_word_array(const PXLUT* lut, int64_t count, uint16_t* destination) {
    return array_transfer(const_cast<PXLUT*>(lut), count, destination, 16, false);
}
int32_t iPX_LUT_update_from_byte_array(PXLUT* lut, int64_t count, const uint8_t* source) {
    return array_transfer(lut, count, const_cast<uint8_t*>(source), 8, true);
}
int32_t iPX_LUT_update_from_word_array(PXLUT* lut, int64_t count, const uint16_t* source) {
    return array_transfer(lut, count, const_cast<uint16_t*>(source), 16, true);
}

int32_t iPX_LUT_expand_to_byte_array(const PXLUT* lut, int64_t a, int64_t b, uint8_t* dst) {
    if (!check(lut)) return KR_error_check();
    if (a < lut->input_depth || a > 32 || b != (int64_t{1} << a) || lut->storage_bits != 8 || !dst) {
        return fail(a, b);
    }
    const int64_t L = length_of(lut);
    const uint8_t* e = lut->entries8;
    if (!lut->input_signed) {
        std::memcpy(dst, e, static_cast<std::size_t>(L));
        if (b > L) std::memset(dst + L, e[L - 1], static_cast<std::size_t>(b - L));
        return 0;
    }
    const int64_t h = L / 2;
    if (h == 0) {  // a one-entry table: every input reads it
        std::memset(dst, e[0], static_cast<std::size_t>(b));
        return 0;
    }
    std::memcpy(dst, e, static_cast<std::size_t>(h));
    std::memset(dst + h, e[h - 1], static_cast<std::size_t>(b / 2 - h));
    std::memset(dst + b / 2, e[h], static_cast<std::size_t>(b - h - b / 2));
    std::memcpy(dst + (b - h), e + h, static_cast<std::size_t>(L - h));
    return 0;
}
