// Palette colour: the three lookup tables of a PALETTE COLOR data set (plain or segmented) made
// into the page's palette.
#include <algorithm>
#include <cstring>
#include <vector>

#include "dcm_read.h"
#include "med_core.h"

namespace med {

namespace {

// Turns the three lookup tables of a data set into 8-bit colours and writes them into a bitmap's
// palette. med_palette_fill decides whether the image qualifies and asks med_palette_rgb for as
// many colours as the palette holds; that reads each channel's descriptor, then its plain table
// or, without one, its segmented table through med_segmented_lut_expand. The arrays are indexed
// alike, 0 to 2 for red, green and blue. Results come from the shared error count, so errors
// recorded before the call also keep the palette from being written.
constexpr uint32_t kDescriptor[3] = {0x00281101u, 0x00281102u, 0x00281103u};
constexpr uint32_t kData[3] = {0x00281201u, 0x00281202u, 0x00281203u};
constexpr uint32_t kSegmented[3] = {0x00281221u, 0x00281222u, 0x00281223u};
constexpr uint32_t kEntriesMax = 65536;

// Only entries at level 0 match, and the first one wins; a null list finds nothing, which the
// caller reports as a missing element.
const DCM_DE* find(const ElemList* list, uint32_t tag) {
    for (uint32_t i = 0; list && i < list->count; ++i)
        if (list->entries[i].tag == tag && list->entries[i].level == 0) return &list->entries[i];
    return nullptr;
}

// Copied bytewise because element data need not be aligned for 16-bit reads. The index counts
// words, and the callers check its range.
uint16_t word(const uint8_t* data, uint32_t index) {
    uint16_t v = 0;
    std::memcpy(&v, data + 2 * size_t{index}, 2);
    return v;
}

int32_t bad_table(int64_t v1, int64_t v2) { return static_cast<int32_t>(MED_ERR(-2050, v1, v2)); }

// Runs the segments from word `at` on: all of them (count < 0), or count of them (an indirect
// copy, which may hold only discrete and linear segments). Every word read is checked.
int32_t expand_from(const uint8_t* data, uint32_t words, uint32_t at, int64_t count, bool nested,
                    std::vector<uint16_t>* out) {
    // Each pass consumes at least the two header words, so the loop ends on any data. An error
    // already on the stack stops it before the first segment.
    for (int64_t done = 0; (count < 0 ? at < words : done < count) && error_count() == 0; ++done) {
        if (at + 2 > words) return bad_table(at, words);
        const uint16_t opcode = word(data, at), n = word(data, at + 1);
        at += 2;
        if (opcode == 0) {
            // The check above leaves at no greater than words, so this subtraction cannot wrap.
            if (n > words - at) return bad_table(at, n);
            for (uint32_t k = 0; k < n; ++k)
                if (out->size() < kEntriesMax) out->push_back(word(data, at + k));
            at += n;
        } else if (opcode == 1) {
            // A linear segment runs on from the last entry: it cannot come first.
            if (at + 1 > words || out->empty()) return bad_table(at, opcode);
            // y0 is taken before the loop because pushing changes the last entry. From 100, with n
            // 4 and an end value of 200, the run adds 125, 150, 175 and 200; fractions are cut
            // off.
            const double y0 = out->back(), y1 = word(data, at);
            for (uint32_t k = 1; k <= n; ++k)
                if (out->size() < kEntriesMax) out->push_back(static_cast<uint16_t>((y1 - y0) / n * k + y0));
            at += 1;
        } else if (opcode == 2 && !nested) {
            if (at + 2 > words) return bad_table(at, opcode);
            // The offset is in bytes, low word first: 8 means word 4. Here n counts segments to
            // replay, not entries, and passing nested as true limits the recursion to one level.
            const uint32_t offset = uint32_t{word(data, at)} | uint32_t{word(data, at + 1)} << 16;
            at += 2;
            if (offset / 2 >= words) return bad_table(offset, words);
            if (expand_from(data, words, offset / 2, n, true, out) != 0) return error_count();
        } else {
            return bad_table(opcode, at);
        }
    }
    return error_count();
}

}  // namespace

int32_t med_segmented_lut_expand(const uint8_t* src, uint32_t length, std::vector<uint16_t>* dst) {
    if (!src || !dst) return static_cast<int32_t>(MED_ERR(-1005, 0, 0));
    dst->clear();
    // The length is in bytes, so an odd last byte is ignored.
    return expand_from(src, length / 2, 0, -1, false, dst);
}

// Emptying rgb first makes it a sign of failure: it is sized only once all three tables are ready.
int32_t med_palette_rgb(DCM_DS* ds, uint32_t count, std::vector<uint8_t>* rgb) {
    rgb->clear();
    const ElemList* list = DCM_DS_list_get(ds, 1);
    std::vector<uint16_t> tables[3];
    uint32_t first[3] = {}, bits[3] = {};
    for (int c = 0; c < 3; ++c) {
        const DCM_DE* descriptor = find(list, kDescriptor[c]);
        if (!descriptor || descriptor->length != 6)
            return static_cast<int32_t>(MED_WARN(-2050, c, 0, "Palette is missing"));
        const uint8_t* d = DCM_DE_value(*descriptor);
        // A 16-bit word cannot hold 65536, so a count of 0 stands for it.
        const uint32_t entries = word(d, 0) == 0 ? kEntriesMax : word(d, 0);
        first[c] = word(d, 1);
        bits[c] = word(d, 2);
        if (const DCM_DE* plain = find(list, kData[c]); plain && DCM_DE_value(*plain)) {
            const uint8_t* v = DCM_DE_value(*plain);
            // Data of one byte an entry: as many bytes as entries.
            const bool bytes = bits[c] == 8 && plain->length == entries;
            const uint32_t n = std::min(entries, bytes ? plain->length : plain->length / 2);
            for (uint32_t i = 0; i < n; ++i) tables[c].push_back(bytes ? uint16_t{v[i]} : word(v, i));
            if (bytes) bits[c] = 0x1008;
        } else if (const DCM_DE* seg = find(list, kSegmented[c]); seg && DCM_DE_value(*seg)) {
            if (med_segmented_lut_expand(DCM_DE_value(*seg), seg->length, &tables[c]) != 0) return error_count();
            if (tables[c].size() > entries) tables[c].resize(entries);
        } else {
            return static_cast<int32_t>(MED_WARN(-2050, c, 1, "Palette is missing"));
        }
        // An empty table would make the size() - 1 of the clamp below wrap round and the lookup
        // read past the end.
        if (tables[c].empty()) return bad_table(c, 0);
        // The entries past the data repeat its last, as the lookup clamps: said, not hidden.
        if (tables[c].size() < entries)
            MED_WARN(-2050, c, static_cast<int64_t>(tables[c].size()), "Palette is shorter than its descriptor");
        if (bits[c] != 8 && bits[c] != 16 && bits[c] != 0x1008) return bad_table(bits[c], c);
    }
    // Index i reads entry i - first, clamped to the table.
    rgb->resize(size_t{count} * 3);
    for (uint32_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) {
            const std::vector<uint16_t>& t = tables[c];
            // With first at 10 and four entries, index 5 reads entry 0, 12 reads entry 2 and 200
            // reads entry 3. Testing i first keeps the unsigned subtraction from wrapping.
            const uint32_t at =
                i <= first[c] ? 0 : std::min<uint32_t>(i - first[c], static_cast<uint32_t>(t.size() - 1));
            // 16-bit entries keep their high byte, so 0xAB12 gives 0xAB; the other depths keep the
            // low byte.
            const uint16_t v = t[at];
            (*rgb)[size_t{i} * 3 + c] = static_cast<uint8_t>(bits[c] == 16 ? v >> 8 : v & 0xFF);
        }
    }
    return error_count();
}

int32_t med_palette_fill(DCM_DS* ds, const dcm_image_params* r, PXDIB* info) {
    if (r->photometric != 3 || r->samples_per_pixel != 1 || r->bits_stored > 8) return error_count();
    PXRGBQuad* palette = p_DIB_palette_pointer_get(info);
    // The size is in bytes, four to a palette entry: 1024 gives 256.
    const auto entries = static_cast<uint32_t>(std::clamp<int64_t>(p_DIB_palette_size_get(info) / 4, 0, 256));
    std::vector<uint8_t> rgb;
    // Nothing is written until every colour is known, so a failure leaves the palette as it was.
    if (!palette || entries == 0 || med_palette_rgb(ds, entries, &rgb) != 0 || rgb.empty()) return error_count();
    for (uint32_t i = 0; i < entries; ++i) palette[i] = PXRGBQuad{rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i], 0};
    return error_count();
}

}  // namespace med
