// Overlay planes (groups 6000 to 601E) as bitmap marks of the annotation component and back. A
// plane is placed at its Overlay Origin; its Overlay Data must hold rows x columns bits. Going
// back, each mark group is rendered into a grey scratch image and the box its marks cover becomes
// the plane, written with its origin, one bit allocated at bit position 0.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "image_dataset.h"
#include "med_core.h"
#include "med_record.h"
#include "presstate.h"
#include "tagutils.h"

namespace med {

using namespace ps_detail;

namespace {

constexpr uint32_t kRows = 0x0010, kColumns = 0x0011, kType = 0x0040, kOrigin = 0x0050, kBitsAllocated = 0x0100,
                   kBitPosition = 0x0102, kData = 0x3000;
// Limits how many mark groups are turned into planes. Name i goes to group 6000 + 2i in
// hexadecimal, so the sixteenth lands in 601E.
constexpr uint32_t kMaxGroups = 16;
// Reads ask for one byte less than this, so the zero-filled buffer keeps a terminator.
constexpr uint32_t kNameBuffer = 112;

// Group number 2 with the Rows element gives 0x60020010. The group number is the even offset from
// 6000, not the index of the plane.
uint32_t overlay_tag(uint32_t group_number, uint32_t element) { return (0x6000u + group_number) << 16 | element; }

// Looks at level 0 only, so overlay elements nested in a sequence are not mistaken for the image's
// own. The result points into the list's entries; do not hold it across an insertion or removal.
const DCM_DE* top(const ElemList* l, uint32_t tag) {
    const int64_t i = child(l, 0, l->count, 0, tag);
    return i >= 0 ? &l->entries[i] : nullptr;
}

bool u16_of(const DCM_DE* e, uint32_t index, uint16_t* out) {
    const uint8_t* v = e ? DCM_DE_value(*e) : nullptr;
    // The whole 16-bit value has to lie inside the element: index 1 needs a length of at least 4.
    // On failure the output stays as it was, which lets callers keep a default.
    if (!v || e->length == DCM_UNDEFINED_LENGTH || (index + 1) * 2 > e->length) return false;
    std::memcpy(out, v + index * 2, 2);
    return true;
}

}  // namespace

uint8_t* med_overlay_bitmap_make(uint32_t columns, uint32_t rows, const uint8_t* data, int64_t* size) {
    // Bitmap rows are padded to 32 bits: 10 columns take 4 bytes and 33 columns take 8. The 48
    // bytes in front are the 40-byte header and a palette of two 4-byte entries.
    const uint64_t stride = (uint64_t{columns} + 31) / 32 * 4;
    const uint64_t bytes = 48 + stride * rows;
    auto* out = static_cast<uint8_t*>(p_KR_memm_alloc(0, bytes, __FILE__, __LINE__));
    // On failure the size output is left alone. On success the caller owns the block and has to
    // release it through p_KR_memm_free.
    if (!out) return nullptr;
    std::memset(out, 0, bytes);
    put32(out, 40);
    put32(out + 4, static_cast<int32_t>(columns));
    put32(out + 8, static_cast<int32_t>(rows));
    out[12] = 1;  // planes
    out[14] = 1;  // bits per pixel
    put32(out + 20, static_cast<int32_t>(stride * rows));
    put32(out + 24, 1000);
    put32(out + 28, 1000);
    const uint8_t palette[8] = {255, 255, 255, 255, 0, 255, 255, 255};
    std::memcpy(out + 40, palette, 8);
    for (uint64_t r = 0; r < rows; ++r) {
        // Overlay rows run from the top down while the bitmap's are stored from the bottom up, so
        // plane row 0 goes to the last stored row.
        uint8_t* row = out + 48 + (rows - 1 - r) * stride;
        for (uint64_t c = 0; c < columns; ++c) {
            // Overlay bits run on from row to row without padding, lowest bit of a byte first,
            // while the bitmap takes the highest bit first. With 10 columns, row 1 and column 2 is
            // bit 12: bit 4 of data byte 1, which sets 0x20 in the row's first byte.
            const uint64_t k = r * columns + c;
            if (data[k / 8] & (1u << (k % 8))) row[c / 8] |= static_cast<uint8_t>(0x80u >> (c % 8));
        }
    }
    *size = static_cast<int64_t>(bytes);
    return out;
}

int32_t MED_overlay_apply(HIORRA image) {
    if (!entry_ready(image)) return 0;
    DCM_DS* ds = DCM_DS_of_image(image);
    if (!ds) return error_count();
    const art_table* art = med_art_bind();
    if (!art) return error_count();
    int32_t state = 0;
    // Once begin has succeeded, the state it returned must be handed to end. That is why the loop
    // below leaves with break and not with return.
    if (!art_ok(art->begin(image, &state))) return error_count();
    const ElemList* l = &ds->main;
    for (uint32_t g = 0; g <= 28 && error_count() == 0; g += 2) {
        // A group counts as present by its Rows element. One with missing or zero dimensions or
        // without data is passed over silently.
        const DCM_DE* rows_e = top(l, overlay_tag(g, kRows));
        if (!rows_e) continue;
        const DCM_DE* data_e = top(l, overlay_tag(g, kData));
        uint16_t rows = 0, columns = 0;
        if (!u16_of(rows_e, 0, &rows) || !u16_of(top(l, overlay_tag(g, kColumns)), 0, &columns)) continue;
        const uint8_t* data = data_e ? DCM_DE_value(*data_e) : nullptr;
        if (!data || data_e->length == DCM_UNDEFINED_LENGTH || rows == 0 || columns == 0) continue;
        // The plane's bits must all be there before anything is made of them.
        const uint64_t needed = (uint64_t{rows} * columns + 7) / 8;
        // The size is rounded up to whole bytes: 10 rows of 13 columns are 130 bits and need 17
        // bytes. Without this test the bitmap maker, which is given no length, would read past the
        // value.
        if (data_e->length < needed) {
            MED_ERR_TEXT(22052, overlay_tag(g, kData), data_e->length,
                         "Overlay Data is shorter than its rows and columns");
            break;
        }
        // Overlay Origin: row, then column, 1-based.
        int16_t origin[2] = {1, 1};
        // The two origin values are taken independently, so a value that is missing keeps its
        // default of 1.
        const DCM_DE* origin_e = top(l, overlay_tag(g, kOrigin));
        uint16_t o = 0;
        if (u16_of(origin_e, 0, &o)) origin[0] = static_cast<int16_t>(o);
        if (u16_of(origin_e, 1, &o)) origin[1] = static_cast<int16_t>(o);
        const int32_t left = origin[1] - 1, top_row = origin[0] - 1;
        uint8_t a[kArtAttributeSize] = {};
        put32(a, 1);
        // The horizontal edges are zero-based, the vertical ones lie one further down. Origin 1\1
        // with 4 rows and 10 columns gives left 0, top 1, right 9 and bottom 4; group_box relies
        // on this bottom edge when it computes the rows a bitmap covers.
        put32(a + 4, left);
        put32(a + 8, top_row + 1);
        put32(a + 12, left + columns - 1);
        put32(a + 16, top_row + rows);
        put32(a + 32, 1);
        put32(a + 116, 1);
        int32_t id = -1;
        if (!art_ok(art->create(image, a, &id))) break;
        int64_t size = 0;
        if (uint8_t* bitmap = med_overlay_bitmap_make(columns, rows, data, &size)) {
            art_ok(art->item_set(image, 0, 0, id, "OiDIB", bitmap, static_cast<int32_t>(size)));
            p_KR_memm_free(0, bitmap, __FILE__, __LINE__);
        }
        // The mark group's name carries the plane's place: 6000 becomes "a" and 6004 becomes "c".
        // The length of 2 includes the terminator.
        const char name[2] = {static_cast<char>('a' + g / 2), '\0'};
        if (error_count() == 0) art_ok(art->item_set(image, 0, 0, id, "OiGroup", name, 2));
    }
    art->end(image, state);
    return error_count();
}

namespace {

// A plane on its way out of the image: its box in zero-based image pixels and its bits packed
// without row padding.
struct plane {
    int64_t left, top, columns, rows;
    std::vector<uint8_t> bits;
};

// The distinct group names of the marks, first occurrence first, each cut to the name buffer.
std::vector<std::string> group_names(const art_table& art, HIORRA image) {
    std::vector<std::string> names;
    int32_t id = -1;
    if (!art_ok(art.first(image, &id, nullptr))) return names;
    // The counter ends the walk after about a million marks even if the chain of ids does not
    // reach -1.
    for (uint32_t guard = 0; id != -1 && guard < (1u << 20); ++guard) {
        char buffer[kNameBuffer] = {};
        int32_t size = kNameBuffer - 1;
        // A mark whose group name cannot be read is skipped without an error being recorded here.
        // The order in which names first appear decides which overlay group each one gets.
        if (art.item_get(image, id, "OiGroup", buffer, &size) == 0) {
            const std::string name(buffer, strnlen(buffer, kNameBuffer - 1));
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
        if (!art_ok(art.next(image, &id, nullptr))) break;
    }
    return names;
}

// The box the group's marks cover, clipped to the image (the whole image when they give none).
void group_box(const art_table& art, HIORRA image, const std::string& name, int64_t w, int64_t h, plane* p) {
    // The box starts inside out, so the first mark sets all four edges, and a group without usable
    // marks is still inside out at the end.
    int64_t x0 = w, y0 = h, x1 = 0, y1 = 0;
    int32_t id = -1;
    art.first(image, &id, nullptr);
    for (uint32_t guard = 0; id != -1 && guard < (1u << 20); ++guard) {
        char buffer[kNameBuffer] = {};
        int32_t size = kNameBuffer - 1;
        uint8_t a[kArtAttributeSize];
        if (art.item_get(image, id, "OiGroup", buffer, &size) == 0 &&
            name == std::string(buffer, strnlen(buffer, kNameBuffer - 1)) && art.attributes_get(image, id, a) == 0) {
            // Right and bottom are inclusive in the mark and are moved one further, so that widths
            // come from plain subtraction.
            int64_t l = get32(a + 4), t = get32(a + 8), r = get32(a + 12) + 1, b = get32(a + 16) + 1;
            if (get32(a) == 1) {
                // A bitmap covers its header's size, its last row on the mark's bottom edge.
                uint8_t header[48];
                int32_t n = sizeof(header);
                if (art.item_get(image, id, "OiDIB", header, &n) == 0 && n == 48) {
                    // Undoes the placement made by MED_overlay_apply: a bottom edge of 4 with 4
                    // bitmap rows gives rows 0 up to, but not including, 4.
                    b = get32(a + 16);
                    t = b - get32(header + 8);
                    r = l + get32(header + 4);
                }
            }
            // Marks may be stored with reversed edges, as circles from a presentation state are,
            // so the edges are put in order before they are merged.
            if (r < l) std::swap(l, r);
            if (b < t) std::swap(t, b);
            x0 = std::min(x0, l);
            y0 = std::min(y0, t);
            x1 = std::max(x1, r);
            y1 = std::max(y1, b);
        }
        if (art.next(image, &id, nullptr) != 0) break;
    }
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min(x1, w);
    y1 = std::min(y1, h);
    // Also reached when all the marks lie outside the image, because clipping then leaves nothing
    // between the edges.
    if (x1 <= x0 || y1 <= y0) {
        x0 = y0 = 0;
        x1 = w;
        y1 = h;
    }
    p->left = x0;
    p->top = y0;
    p->columns = x1 - x0;
    p->rows = y1 - y0;
}

bool plane_from_marks(const art_table& art, HIORRA image, const std::string& name, plane* p) {
    // Rows and Columns are written as 16-bit values, so the area considered is held at 65535 in
    // each direction.
    const int64_t w = std::min<int64_t>(p_ORb_width_get(image), 0xFFFF),
                  h = std::min<int64_t>(p_ORb_height_get(image), 0xFFFF);
    if (w <= 0 || h <= 0) return false;
    group_box(art, image, name, w, h, p);
    PXDIB* info = nullptr;
    HIORRA scratch = nullptr;
    // The scratch image has the image's own size, so the marks keep their coordinates when they
    // are loaded into it.
    if (p_DIB_info_create_equal_channels(&info, w, h, PX_COLORSPACE_GY, 1, 8) != 0 || !info) return false;
    const bool made = p_ORb_image_create_with_memtag(0, info, &scratch) == 0 && scratch;
    // The header is released before the result is looked at, so both outcomes free it.
    p_DIB_info_delete(info);
    if (!made) return false;
    bool ok = false;
    int64_t size = 0;
    // The marks travel as one saved block: its size is asked for, the block is filled from the
    // image and then loaded into the scratch image. Rendering there is limited to the group's name
    // and leaves the image's own pixels alone.
    if (art_ok(art.saved_size(image, &size)) && size > 0) {
        std::vector<uint8_t> saved(static_cast<std::size_t>(size));
        ok = art_ok(art.save(image, saved.data(), size)) && art_ok(art.load(scratch, 0, 0, saved.data(), 1)) &&
             art_ok(art.render(scratch, 0, 0, 2, name.c_str(), 0));
    }
    if (ok) {
        // One run of bits for the whole box, rounded up to bytes: 5 rows of 3 columns take 2
        // bytes. Starting from zero means a row without a pointer simply stays clear.
        p->bits.assign(static_cast<std::size_t>((p->rows * p->columns + 7) / 8), 0);
        for (int64_t r = 0; r < p->rows; ++r) {
            const auto* row = static_cast<const uint8_t*>(p_ORb_image_row_pointer_get(scratch, p->top + r));
            if (!row) continue;
            for (int64_t c = 0; c < p->columns; ++c) {
                const int64_t k = r * p->columns + c;
                // Any non-zero grey value counts as covered. The bit order is the one
                // med_overlay_bitmap_make reads.
                if (row[p->left + c]) p->bits[static_cast<std::size_t>(k / 8)] |= static_cast<uint8_t>(1u << (k % 8));
            }
        }
    }
    p_iPX_image_delete(scratch);
    return ok;
}

void element_set(ElemList* l, uint32_t tag, uint16_t vr, const void* value, uint32_t length) {
    top_insert(l, tag, vr, value, length);
}

}  // namespace

int32_t MED_overlay_extract(HIORRA image) {
    if (!entry_ready(image)) return 0;
    DCM_DS* ds = DCM_DS_of_image(image);
    if (!ds) return error_count();
    const art_table* art = med_art_bind();
    if (!art) return error_count();
    ElemList* l = &ds->main;
    for (uint32_t g = 0; g <= 28; g += 2) {
        if (!top(l, overlay_tag(g, kRows))) continue;
        // The elements go one at a time through top_remove, which does nothing for an element the
        // plane lacks.
        for (uint32_t e : {kType, kRows, kColumns, kOrigin, kBitsAllocated, kBitPosition, kData})
            top_remove(l, overlay_tag(g, e));
    }
    const std::vector<std::string> names = group_names(*art, image);
    for (std::size_t i = 0; i < names.size() && i < kMaxGroups && error_count() == 0; ++i) {
        plane p{};
        // A group that cannot be rendered leaves a gap: if the second name fails, 6002 is not
        // written and the third name still goes to 6004.
        if (!plane_from_marks(*art, image, names[i], &p)) continue;
        const uint32_t g = static_cast<uint32_t>(2 * i);
        const uint16_t rows = static_cast<uint16_t>(p.rows), columns = static_cast<uint16_t>(p.columns);
        // The stored origin is row before column and counts from 1, so a box at left 0 and top 0
        // is written as 1\1.
        const int16_t origin[2] = {static_cast<int16_t>(p.top + 1), static_cast<int16_t>(p.left + 1)};
        const uint16_t one = 1, zero = 0;
        element_set(l, overlay_tag(g, kType), DCM_VR_CS, "G", 2);
        element_set(l, overlay_tag(g, kRows), DCM_VR_US, &rows, 2);
        element_set(l, overlay_tag(g, kColumns), DCM_VR_US, &columns, 2);
        element_set(l, overlay_tag(g, kOrigin), DCM_VR_SS, origin, 4);
        element_set(l, overlay_tag(g, kBitsAllocated), DCM_VR_US, &one, 2);
        element_set(l, overlay_tag(g, kBitPosition), DCM_VR_US, &zero, 2);
        element_set(l, overlay_tag(g, kData), DCM_VR_OW, p.bits.data(), static_cast<uint32_t>(p.bits.size()));
    }
    return error_count();
}

int32_t MED_overlay_apply_args(const uint64_t* a) { return MED_overlay_apply(slot<HIORRA>(a, 0)); }
int32_t MED_overlay_extract_args(const uint64_t* a) { return MED_overlay_extract(slot<HIORRA>(a, 0)); }

}  // namespace med
