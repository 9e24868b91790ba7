// Presentation states on images: the displayed area into a display group's layout, the VOI chain
// into its display table, rotation and flip into its orientation, the graphic annotations into
// marks of the annotation component ART, and all of it back into a presentation state; the
// Grayscale Standard Display Function's table of driving levels.
//
// Everything read from a presentation state is bounded by its element's length: texts are cut at
// their value, point counts are checked against the Graphic Data before anything is allocated.
#include "presstate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image_dataset.h"
#include "med_component.h"
#include "med_contrast.h"
#include "med_core.h"
#include "med_record.h"
#include "tagutils.h"

namespace med {

namespace ps_detail {

// The list is flat and nesting is expressed only by level, so everything deeper that follows an
// entry belongs to it. The result is one past the last such entry, or i + 1 for an entry without
// content; callers use it as an exclusive end.
uint32_t content_end(const ElemList* list, uint32_t i) {
    uint32_t j = i + 1;
    while (j < list->count && list->entries[j].level > list->entries[i].level) ++j;
    return j;
}

// The exact level matters: the same tag inside a nested sequence is passed over. The end is also
// held to the list's count, and -1 means not found.
int64_t child(const ElemList* list, uint32_t begin, uint32_t end, uint16_t level, uint32_t tag) {
    for (uint32_t i = begin; i < end && i < list->count; ++i)
        if (list->entries[i].level == level && list->entries[i].tag == tag) return i;
    return -1;
}

// Takes the first occurrence at whatever depth, for values such as the displayed area corners that
// sit inside a sequence item.
int64_t anywhere(const ElemList* list, uint32_t tag) {
    for (uint32_t i = 0; i < list->count; ++i)
        if (list->entries[i].tag == tag) return i;
    return -1;
}

int32_t top_insert(ElemList* list, uint32_t tag, uint16_t vr, const void* value, uint32_t length) {
    // The insertion works from the list's current position, so it is rewound first and the result
    // does not depend on where an earlier call stopped.
    list->current = 0;
    return DCM_list_insert_value(list, tag, vr, value, length);
}

// Only an element at level 0 is removed, and a missing one is no error. Indices and entry pointers
// taken earlier must not be used afterwards.
void top_remove(ElemList* list, uint32_t tag) {
    const int64_t at = child(list, 0, list->count, 0, tag);
    if (at < 0) return;
    list->current = static_cast<uint32_t>(at);
    DCM_list_remove_current(list);
}

// Copies bytes because fields of mark records and bitmap headers are addressed by byte offset in
// plain byte arrays, where a cast pointer would carry no alignment guarantee.
void put32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
int32_t get32(const uint8_t* p) {
    int32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

// Turns a non-zero return code of an ART call into an error record. Loops that test error_count()
// stop because of this; calls compared with 0 directly are those whose failure is tolerated.
bool art_ok(int32_t rc) {
    if (rc == 0) return true;
    MED_ERR(rc, 0, 0);
    return false;
}

}  // namespace ps_detail

using namespace ps_detail;

namespace {

// Presentation-state attributes.
constexpr uint32_t kImageHorizontalFlip = 0x00700041u;
constexpr uint32_t kImageRotation = 0x00700042u;
constexpr uint32_t kDisplayedAreaSelectionSequence = 0x0070005Au;
constexpr uint32_t kDisplayedAreaTopLeft = 0x00700052u;
constexpr uint32_t kDisplayedAreaBottomRight = 0x00700053u;
constexpr uint32_t kPresentationSizeMode = 0x00700100u;
// The order is relied on: state_voi_apply picks centre, width, intercept and slope by index 0 to
// 3.
constexpr uint32_t kWindowAndRescale[] = {0x00281050u, 0x00281051u, 0x00281052u, 0x00281053u};
constexpr uint32_t kSoftcopyVOILUTSequence = 0x00283110u;
constexpr uint32_t kLUTDescriptor = 0x00283002u;

// Graphic annotation attributes.
constexpr uint32_t kGraphicAnnotationSequence = 0x00700001u;
constexpr uint32_t kGraphicLayer = 0x00700002u;
constexpr uint32_t kBoundingBoxUnits = 0x00700003u;
constexpr uint32_t kAnchorPointUnits = 0x00700004u;
constexpr uint32_t kGraphicAnnotationUnits = 0x00700005u;
constexpr uint32_t kUnformattedTextValue = 0x00700006u;
constexpr uint32_t kTextObjectSequence = 0x00700008u;
constexpr uint32_t kGraphicObjectSequence = 0x00700009u;
constexpr uint32_t kBoundingBoxTopLeft = 0x00700010u;
constexpr uint32_t kBoundingBoxBottomRight = 0x00700011u;
constexpr uint32_t kBoundingBoxJustification = 0x00700012u;
constexpr uint32_t kAnchorPoint = 0x00700014u;
constexpr uint32_t kAnchorPointVisibility = 0x00700015u;
constexpr uint32_t kGraphicDimensions = 0x00700020u;
constexpr uint32_t kNumberOfGraphicPoints = 0x00700021u;
constexpr uint32_t kGraphicData = 0x00700022u;
constexpr uint32_t kGraphicType = 0x00700023u;
constexpr uint32_t kGraphicFilled = 0x00700024u;
constexpr uint32_t kGraphicLayerSequence = 0x00700060u;
constexpr uint32_t kLayerGrayscale = 0x00700066u;
constexpr uint32_t kLayerRGB = 0x00700067u;

// Mark types.
constexpr int32_t kText = 7, kAnchoredText = 518, kFilledPolyline = 500, kPolyline = 502, kFilledEllipse = 504,
                  kEllipse = 505, kPoint = 516, kInterpolated = 517;

// Gives null without recording anything, for a null image, a different kind of attached data or an
// invalid data set. Callers decide whether that is an error.
DCM_DS* data_set_of(HIORRA image) {
    if (!image || p_ORb_image_info_type_get(image) != static_cast<int32_t>(kDicomFormat)) return nullptr;
    auto* ds = static_cast<DCM_DS*>(p_ORb_image_info_get(image));
    return DCM_DS_is_valid(ds) ? ds : nullptr;
}

// Maps the "not found" index to a null entry, which value_of, text_of and number_at accept, so
// lookups can be nested without a test at each step.
const DCM_DE* entry_at(const ElemList* list, int64_t i) { return i >= 0 ? &list->entries[i] : nullptr; }

// Unlike child, this ignores the level and finds the tag at any depth within the range.
int64_t range_find(const ElemList* list, uint32_t begin, uint32_t end, uint32_t tag) {
    for (uint32_t i = begin; i < end && i < list->count; ++i)
        if (list->entries[i].tag == tag) return i;
    return -1;
}
bool anywhere_in(const ElemList* list, uint32_t begin, uint32_t end, uint32_t tag) {
    return range_find(list, begin, end, tag) >= 0;
}

bool is_signed_image(HIORRA image) {
    int32_t s = 0;
    p_iPX_image_is_signed_get(image, &s);
    return s != 0;
}

// A value's bytes (null and 0 without one).
const uint8_t* value_of(const DCM_DE* e, uint32_t* length) {
    // An element of undefined length yields length 0 even when it has a value pointer, so readers
    // that go by the length take nothing from it.
    const uint8_t* v = e ? DCM_DE_value(*e) : nullptr;
    *length = v && e->length != DCM_UNDEFINED_LENGTH ? e->length : 0;
    return v;
}

// A text value without its padding, at most `limit` characters.
std::string text_of(const DCM_DE* e, std::size_t limit = 1024) {
    uint32_t n = 0;
    const uint8_t* v = value_of(e, &n);
    std::size_t len = std::min<std::size_t>(n, limit);
    // A string must not be built from a null pointer, so an element without a value is given an
    // empty literal instead.
    std::string s(reinterpret_cast<const char*>(v ? v : reinterpret_cast<const uint8_t*>("")), v ? len : 0);
    // The text ends at its first NUL, and then spaces are stripped from both ends. The limit was
    // applied before that, so padding counts towards it.
    const std::size_t nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    return s;
}

bool starts(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

template <class T>
bool number_at(const DCM_DE* e, uint32_t index, T* out) {
    uint32_t n = 0;
    const uint8_t* v = value_of(e, &n);
    // The index is widened before the multiplication, so a large one cannot wrap round and pass
    // the test. On failure the output is untouched, and callers rely on the default they put
    // there.
    if (!v || (uint64_t{index} + 1) * sizeof(T) > n) return false;
    std::memcpy(out, v + index * sizeof(T), sizeof(T));
    return true;
}

// ---- displayed area and orientation ----------------------------------------------------------

void displayed_area_apply(HIORRA image, DCM_DS* ps, int32_t group) {
    const ElemList* list = &ps->main;
    const DCM_DE* tl = entry_at(list, anywhere(list, kDisplayedAreaTopLeft));
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The top left corner is required. Without both of its numbers the layout is left as it is.
    if (!number_at(tl, 0, &x0) || !number_at(tl, 1, &y0)) return;
    const DCM_DE* br = entry_at(list, anywhere(list, kDisplayedAreaBottomRight));
    int64_t width = 0, height = 0;
    if (number_at(br, 0, &x1) && number_at(br, 1, &y1)) {
        // Computed in 64 bits, since the difference of two 32-bit corners may not fit in 32.
        width = int64_t{x1} - x0;
        height = int64_t{y1} - y0;
    }
    // Covers a missing or short bottom right corner, which leaves both sizes at 0.
    if (width == 0 && height == 0) return;
    // The size mode goes with the call, which only sets the image rectangle.
    const std::string mode = text_of(entry_at(list, anywhere(list, kPresentationSizeMode)), 16);
    const uint32_t fit = starts(mode, "TRUE SIZE") || starts(mode, "MAGNIFY") ? 3 : 0;
    // The corners count from 1 and are both part of the area. Corners 1\1 and 512\256 give a
    // rectangle at 0,0 of 512 by 256.
    const PXDsplRect rect{int64_t{x0} - 1, int64_t{y0} - 1, width + 1, height + 1};
    // The core's functions are reached through pointers that may be null, so an absent one is
    // recorded as -3702 and not called.
    if (!p_iPX_dspl_layout_set) {
        MED_ERR(-3702, 0, 0);
        return;
    }
    p_iPX_dspl_layout_set(image, group, 1, &rect, nullptr, nullptr, fit, 0x11, 1, 1.0);
}

// Orientation codes 1 .. 8 by rotation (0, 90, 180, 270) and flip.
constexpr int32_t kOrientation[4][2] = {{1, 2}, {6, 5}, {3, 4}, {8, 7}};

void orientation_apply(HIORRA image, DCM_DS* ps, int32_t group) {
    const ElemList* list = &ps->main;
    // An image without a rotation element keeps 0, and one without a flip element counts as not
    // flipped.
    uint16_t rotation = 0;
    number_at(entry_at(list, anywhere(list, kImageRotation)), 0, &rotation);
    const std::string flip = text_of(entry_at(list, anywhere(list, kImageHorizontalFlip)), 4);
    const bool flipped = starts(flip, "Y");
    // Code 5 remains for a rotation the table has no row for, such as 45. A rotation of 270 with
    // flip "Y" reads row 3, column 1 and gives 7.
    int32_t orientation = 5;
    if (rotation % 90 == 0 && rotation <= 270) orientation = kOrientation[rotation / 90][flipped ? 1 : 0];
    if (!p_iPX_dspl_orientation_set) {
        MED_ERR(-3702, 0, 0);
        return;
    }
    p_iPX_dspl_orientation_set(image, group, orientation);
}

// Window and rescale values of the presentation state copied into the image's data set as text.
void voi_copy(HIORRA image, DCM_DS* ps) {
    DCM_DS* own = data_set_of(image);
    if (!own) return;
    // Each tag is searched at any depth of the state but written at the top level of the image's
    // data set. Tags the state lacks leave the image's values alone.
    for (uint32_t tag : kWindowAndRescale) {
        const DCM_DE* e = entry_at(&ps->main, anywhere(&ps->main, tag));
        if (!e) continue;
        const std::string text = text_of(e, 16);
        top_insert(&own->main, tag, DCM_VR_DS, text.data(), static_cast<uint32_t>(text.size()));
    }
}

// The VOI of a presentation state: the window of its Softcopy VOI LUT Sequence in the modality
// output's units (through the state's rescale, else the image's), or, when it names no VOI at
// all, the identity: a window over every value the stored bits can hold. A state whose VOI is a
// table goes through the image's chain. True when the display table was made here.
bool state_voi_apply(HIORRA image, HIORRA ps, DCM_DS* state, const med_lut* display) {
    DCM_DS* own = data_set_of(image);
    const ElemList* l = &state->main;
    const int64_t seq = child(l, 0, l->count, 0, kSoftcopyVOILUTSequence);
    int64_t center = 0, width = 0;
    bool windowed = false;
    if (seq >= 0) {
        const uint32_t end = content_end(l, static_cast<uint32_t>(seq));
        // A descriptor anywhere in the sequence means the VOI is a table. False tells MED_PS_apply
        // to go through med_voi_apply; nothing has been changed by then.
        if (anywhere_in(l, static_cast<uint32_t>(seq) + 1, end, kLUTDescriptor)) return false;
        const DCM_DE* wc = entry_at(l, range_find(l, static_cast<uint32_t>(seq) + 1, end, kWindowAndRescale[0]));
        const DCM_DE* ww = entry_at(l, range_find(l, static_cast<uint32_t>(seq) + 1, end, kWindowAndRescale[1]));
        if (!wc || !ww) return false;
        // Of a multi-valued text only the first number counts, because strtod stops at the
        // backslash.
        center = med_round(std::strtod(text_of(wc, 16).c_str(), nullptr));
        width = med_round(std::strtod(text_of(ww, 16).c_str(), nullptr));
        windowed = true;
    }
    const bool is_signed = is_signed_image(image);
    // The state's modality table takes precedence, and the image's own is consulted only when the
    // state has none.
    med_lut_owned modality = med_lut_from_sequence(state, kModalityLUTSequence, is_signed, false);
    if (!modality.present() && own) modality = med_lut_from_sequence(own, kModalityLUTSequence, is_signed, false);
    const med_lut_owned presentation = med_lut_from_sequence(state, kPresentationLUTSequence, false, true);
    double slope = 1, intercept = 0;
    if (windowed && !modality.present()) {
        // The first data set with either value supplies both, and the loop ends there, so the
        // state's numbers are not mixed with the image's. A state with only an intercept of -1024
        // gives slope 1 and intercept -1024, even if the image has a slope of its own.
        for (DCM_DS* ds : {state, own}) {
            if (!ds) continue;
            const DCM_DE* si = entry_at(&ds->main, child(&ds->main, 0, ds->main.count, 0, kWindowAndRescale[2]));
            const DCM_DE* ss = entry_at(&ds->main, child(&ds->main, 0, ds->main.count, 0, kWindowAndRescale[3]));
            if (!si && !ss) continue;
            if (si) intercept = std::strtod(text_of(si, 16).c_str(), nullptr);
            if (ss) slope = std::strtod(text_of(ss, 16).c_str(), nullptr);
            break;
        }
    }
    if (!windowed) {
        // The identity window below is made of stored pixel values, which would not describe the
        // output of a modality table, so that case is left to the image's chain.
        if (modality.present()) return false;
        // The stored range: the bits stored, signed as the image is.
        int16_t allocated = 0, stored = 0, high = 0, samples = 0;
        if (own) DCM_DS_bits_get(own, &allocated, &stored, &high, &samples);
        // An unusable number of stored bits falls back to the image's depth, and if that is
        // outside 1 to 16 as well the function gives up. This also keeps the shifts below in
        // range.
        if (stored <= 0 || stored > 16) stored = static_cast<int16_t>(p_ORb_bit_depth_get(image));
        if (stored <= 0 || stored > 16) return false;
        // With 12 bits stored this is -2048 to 2047 for a signed image and 0 to 4095 for an
        // unsigned one. Slope and intercept are still 1 and 0 here, so the window applies to the
        // stored values directly.
        const int64_t lo = is_signed ? -(int64_t{1} << (stored - 1)) : 0;
        const int64_t hi = is_signed ? (int64_t{1} << (stored - 1)) - 1 : (int64_t{1} << stored) - 1;
        const med_voi_window w = med_window_from_min_max(lo, hi);
        center = w.center;
        width = w.width;
    }
    med_display_contrast_apply(image, ps, slope, intercept, center, width, 1.0, modality.get(), nullptr,
                               presentation.get(), display);
    return true;
}

}  // namespace

// ---- the ART table ------------------------------------------------------------------------------

const art_table* med_art_bind() {
    // The component has to be attached before its table can be requested. A null result comes with
    // an error on the stack, which is why callers simply return the error count.
    if (!p_iPX_comm_comp_attach || p_iPX_comm_comp_attach("ART") != 0) {
        MED_ERR_TEXT(-3700, 0, 0, "ART component is required to decode annotations");
        return nullptr;
    }
    comm_direct_fn table = nullptr;
    if (!p_iPX_comm_entry_request || p_iPX_comm_entry_request("ART.all", &table) != 0 || !table) {
        // A failed request may have recorded its own cause, so -3702 is added only when the stack
        // is empty.
        if (error_count() == 0) MED_ERR(-3702, 0, 0);
        return nullptr;
    }
    // The table of functions is handed out through the same interface as a single entry, as a
    // function pointer, and is converted back here.
    return reinterpret_cast<const art_table*>(table);
}

// ---- applying and extracting ------------------------------------------------------------------

int32_t MED_PS_apply(HIORRA image, HIORRA ps, uint32_t flags, int32_t group, const med_lut* display) {
    // The flag bits choose the parts: 0x08 the displayed area, 0x06 the VOI, 0x10 the orientation
    // and 0x20 the annotations. The ART table is bound before the flags are looked at, so without
    // the component no part is applied.
    if (!entry_ready(image)) return 0;
    const art_table* art = med_art_bind();
    if (!art) return error_count();
    DCM_DS* state = data_set_of(ps);
    if (!state) return error_count();
    if (flags & 0x08) displayed_area_apply(image, state, group);
    if ((flags & 0x06) && error_count() == 0) {
        const bool made = state_voi_apply(image, ps, state, display);
        // The window values are copied into the image's data set only after one of the two ways
        // has made the display table, so a failed VOI leaves the data set as it was.
        if ((made || med_voi_apply(image, ps, false, false, display) == 1) && error_count() == 0)
            voi_copy(image, state);
    }
    if (flags & 0x10) orientation_apply(image, state, group);
    // Does not depend on the flags: the image's marks go even when no annotations are asked for.
    // It has to stay ahead of the next line, which adds the state's marks.
    if (error_count() == 0) med_ps_marks_delete(*art, image);
    if ((flags & 0x20) && error_count() == 0) med_ps_annotations_apply(*art, state, image);
    return error_count();
}

int32_t MED_PS_pres_state_GSDF_apply(HIORRA image, HIORRA ps, uint32_t flags, int32_t group, const PXLUT* lut) {
    // The converted record lives in this local object until the apply has returned; the apply gets
    // only a pointer into it.
    const med_lut_owned record = med_lut_from_LUT(lut);
    return MED_PS_apply(image, ps, flags, group, record.get());
}

int32_t MED_PS_extract(HIORRA image, HIORRA ps, int32_t, int32_t group) {
    if (!entry_ready(image)) return 0;
    const art_table* art = med_art_bind();
    if (!art) return error_count();
    DCM_DS* state = data_set_of(ps);
    // A valid image without a data set is acceptable as a target and receives a new, empty one. A
    // null or invalid handle is recorded as -4870.
    if (!state) {
        if (!ps || !p_iPX_image_is_valid(ps)) {
            MED_ERR(-4870, static_cast<int32_t>(reinterpret_cast<uintptr_t>(ps)), 0);
            return error_count();
        }
        DCM_DS* made = DCM_DS_new();
        if (!made) return error_count();
        DCM_DS_attach(ps, made);
        // Read back through the same check as before, so the code goes on only if the new data set
        // is really attached and valid.
        state = data_set_of(ps);
        if (!state) return error_count();
    }
    ElemList* list = &state->main;
    PXDsplRect r{};
    if (p_iPX_dspl_layout_get &&
        p_iPX_dspl_layout_get(image, group, &r, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 0) {
        // A rectangle of zeros means there is no area to write, and an existing sequence in the
        // state is then kept.
        if (r.x || r.y || r.width || r.height) {
            top_remove(list, kDisplayedAreaSelectionSequence);
            // The reverse of displayed_area_apply: a rectangle at 0,0 of 512 by 256 becomes
            // corners 1\1 and 512\256.
            const int32_t tl[2] = {static_cast<int32_t>(r.x + 1), static_cast<int32_t>(r.y + 1)};
            const int32_t br[2] = {static_cast<int32_t>(r.x + r.width), static_cast<int32_t>(r.y + r.height)};
            // The position is rewound once, for the sequence itself. The inserts after it build on
            // one another, so their order is the nesting order, and top_insert, which rewinds,
            // must not be used for the inner elements.
            list->current = 0;
            DCM_list_insert(list, kDisplayedAreaSelectionSequence, DCM_VR_SQ, DCM_UNDEFINED_LENGTH, nullptr, 1, false);
            DCM_list_insert(list, DCM_TAG_ITEM, DCM_VR_NONE, DCM_UNDEFINED_LENGTH, nullptr, 1, false);
            DCM_list_insert_value(list, kDisplayedAreaTopLeft, DCM_VR_SL, tl, 8);
            DCM_list_insert_value(list, kDisplayedAreaBottomRight, DCM_VR_SL, br, 8);
            DCM_list_insert(list, DCM_TAG_ITEM_DELIMITATION, DCM_VR_NONE, 0, nullptr, 1, false);
            DCM_list_insert(list, DCM_TAG_SEQUENCE_DELIMITATION, DCM_VR_NONE, 0, nullptr, 1, false);
        }
    } else if (!p_iPX_dspl_layout_get) {
        MED_ERR(-3702, 0, 0);
    }
    if (error_count() == 0 && p_iPX_dspl_orientation_get) {
        int32_t orientation = 1;
        // Code 1 is the upright, unflipped image and writes nothing. The range test also protects
        // the table lookup below.
        if (p_iPX_dspl_orientation_get(image, group, &orientation) == 0 && orientation != 1 && orientation >= 1 &&
            orientation <= 8) {
            // The inverse of kOrientation, indexed by code: 6 gives rotation 90 without flip, just
            // as rotation 90 without flip gave 6. Change the two tables together. Entry 0 only
            // fills the place, since codes start at 1.
            static constexpr struct {
                uint16_t rotation;
                char flip;
            } kByCode[9] = {{0, 'N'},  {0, 'N'},  {0, 'Y'},   {180, 'N'}, {180, 'Y'},
                            {90, 'Y'}, {90, 'N'}, {270, 'Y'}, {270, 'N'}};
            // The letter is padded with a space to an even length of 2; there is no terminator,
            // and the length is passed explicitly.
            const char flip[2] = {kByCode[orientation].flip, ' '};
            top_insert(list, kImageHorizontalFlip, DCM_VR_CS, flip, 2);
            top_insert(list, kImageRotation, DCM_VR_US, &kByCode[orientation].rotation, 2);
        }
    }
    if (error_count() == 0) med_ps_annotations_write(*art, image, state);
    return error_count();
}

// ---- the Grayscale Standard Display Function ----------------------------------------------------

double med_gsdf_luminance(double j) {
    // The logarithm below is undefined here. For j = 1 it is 0, which leaves only the constant
    // term: 10 to the power -1.3011877, about 0.05.
    if (j <= 0) return 0;
    const double a = -1.3011877, b = -0.025840191, c = 0.080242636, d = -0.10320229, e = 0.13646699, f = 0.02874562,
                 g = -0.025468404, h = -0.0031978977, k = 0.00012992634, m = 0.0013635334;
    // The formula takes the natural logarithm of j but yields the base-10 logarithm of the
    // luminance; the two bases must not be unified.
    const double x = std::log(j);
    const double x2 = x * x, x3 = x2 * x, x4 = x3 * x, x5 = x4 * x;
    return std::pow(10.0, (a + c * x + e * x2 + g * x3 + m * x4) / (1 + b * x + d * x2 + f * x3 + h * x4 + k * x5));
}

// The inverse of med_gsdf_luminance, as a polynomial in the base-10 logarithm. The coefficients
// stand from the eighth power down to the constant, as the loop's scheme of multiplying and adding
// needs; a luminance of 1 gives 71.498068.
double med_gsdf_jnd(double luminance) {
    if (luminance <= 0) return 0;
    const double y = std::log10(luminance);
    constexpr double kCoefficients[] = {-0.017046845, 0.14710899, -0.18014349, -1.1878455, 0.28175407,
                                        9.8247004,    41.912053,  94.593053,   71.498068};
    double j = 0;
    for (double c : kCoefficients) j = j * y + c;
    return j;
}

namespace {
// A plain scan, so the measured luminances need not be in order. Of two equally near levels the
// lower index wins, because only a strictly smaller distance replaces the best.
int32_t gsdf_nearest(const med_gsdf_table& t, double luminance) {
    double best = 1e8;
    int32_t at = 0;
    for (int32_t i = 0; i < 256; ++i) {
        const double d = std::fabs(t.luminance[i] - luminance);
        if (d < best) {
            best = d;
            at = i;
        }
    }
    return at;
}
}  // namespace

int32_t MED_PS_GSDF_LUT_build(int32_t n, const med_gsdf_table* table, med_lut* record) {
    // Clears the thread's earlier errors, so the count returned covers this call alone. A caller
    // that needs its own records has to read them before calling.
    p_KR_error_clear();
    if (!record || record->length == 0 || !record->entries) {
        MED_ERR(-3330, 0, 0);
        return error_count();
    }
    // Only 256 measured levels and 8-bit output are handled. Anything else, a null table included,
    // is recorded as -200 and the entries stay untouched.
    if (n != 256 || record->depth != 8 || !table) {
        MED_ERR_TEXT(-200, n, record->length, "Not implemented");
        return error_count();
    }
    const double j0 = med_gsdf_jnd(table->luminance[0]), j1 = med_gsdf_jnd(table->luminance[255]);
    // The steps are even in the index j, not in luminance, so that neighbouring entries differ by
    // about the same visible amount. Entry 0 aims at the darkest measured level and the last entry
    // at the brightest; a single entry avoids a division by zero.
    const double step = record->length > 1 ? (j1 - j0) / (record->length - 1) : 0;
    // The record's entries are the caller's to fill.
    auto* out = const_cast<uint16_t*>(record->entries);
    double j = j0;
    for (uint32_t p = 0; p < record->length; ++p) {
        out[p] = static_cast<uint16_t>(gsdf_nearest(*table, med_gsdf_luminance(j)));
        j += step;
    }
    return error_count();
}

int32_t MED_PS_GSDF_LUT_init(int32_t n, const med_gsdf_table* table, PXLUT* lut) {
    p_KR_error_clear();
    if (!lut || !p_iPX_LUT_is_valid(lut)) {
        MED_ERR(-3330, 0, 0);
        return error_count();
    }
    const int64_t length = p_iPX_LUT_length_get(lut);
    const int64_t depth = p_iPX_LUT_output_depth_get(lut);
    // Bounds the length before the buffer is allocated and before it is narrowed to 32 bits for
    // the record.
    if (length <= 0 || length > (int64_t{1} << 20)) {
        MED_ERR(-3330, 0, 0);
        return error_count();
    }
    std::vector<uint16_t> entries(static_cast<std::size_t>(length));
    med_lut record{static_cast<uint32_t>(length), static_cast<uint32_t>(depth), entries.data(), 0};
    // The values are built in a local buffer first, so a failure leaves the caller's table
    // unchanged. The test for a null luminance table happens inside this call.
    if (MED_PS_GSDF_LUT_build(n, table, &record) != 0) return error_count();
    // The table's indices may begin elsewhere than at 0: with a start index of -1024, entry 0 of
    // the buffer goes to item -1024.
    const int64_t first = p_iPX_LUT_start_index_get(lut);
    for (int64_t i = 0; i < length; ++i)
        p_iPX_LUT_item_set(lut, static_cast<int32_t>(first + i), entries[static_cast<std::size_t>(i)]);
    return error_count();
}

// ---- annotation marks -----------------------------------------------------------------------------

void med_ps_marks_delete(const art_table& art, HIORRA image) {
    int32_t id = -1;
    if (!art_ok(art.first(image, &id, nullptr))) return;
    // Each pass removes the first mark; a table that never runs dry is stopped.
    for (int guard = 0; id != -1 && error_count() == 0 && guard < (1 << 24); ++guard) {
        // The first mark is asked for again after each removal, because the id just removed can no
        // longer serve to find the next one.
        if (!art_ok(art.remove(image, id))) return;
        if (!art_ok(art.first(image, &id, nullptr))) return;
    }
}

namespace {

// The byte record that ART exchanges for a mark. This code uses the type at offset 0, left, top,
// right and bottom from 4 to 19, the colour as blue, green and red from 20, the font height at 48
// and the anchor visibility at 116.
struct attributes {
    uint8_t b[kArtAttributeSize] = {};
};

// The starting record for text marks. The two strings are copied without their terminators, which
// works because the record is zeroed first. The caller then replaces the font height and the
// rectangle.
attributes text_defaults() {
    attributes a;
    put32(a.b, kText);
    a.b[20] = 0;
    a.b[21] = 255;
    a.b[22] = 255;
    put32(a.b + 36, 2);
    put32(a.b + 48, 9);
    put32(a.b + 64, 400);
    a.b[71] = 1;
    a.b[72] = 7;
    a.b[75] = 0x20;
    std::memcpy(a.b + 76, "Arial", 5);
    const float f[3] = {2.0f, 0.5f, 40.0f};
    std::memcpy(a.b + 84, f, 12);
    const float g = 2.125f;
    std::memcpy(a.b + 100, &g, 4);
    std::memcpy(a.b + 104, "%d", 2);
    put32(a.b + 116, 1);
    return a;
}

attributes graphic_defaults() {
    attributes a;
    a.b[20] = 255;
    put32(a.b + 36, 1);
    put32(a.b + 116, 1);
    return a;
}

// The edges are stored as given and not put in order: reversed edges express the rotation of a
// text, and a circle arrives with its top below its bottom.
void rect_set(attributes& a, int64_t l, int64_t t, int64_t r, int64_t b) {
    put32(a.b + 4, static_cast<int32_t>(l));
    put32(a.b + 8, static_cast<int32_t>(t));
    put32(a.b + 12, static_cast<int32_t>(r));
    put32(a.b + 16, static_cast<int32_t>(b));
}

// A coordinate that fits the mark's 32-bit fields (hostile values are clamped, never undefined).
int64_t trunc_coordinate(double v) {
    // True only for NaN, which clamp would pass on to the cast. Limits of 1e9 leave room within 32
    // bits; fractions are cut towards zero, so 12.9 becomes 12.
    if (!(v == v)) return 0;
    return static_cast<int64_t>(std::clamp(v, -1.0e9, 1.0e9));
}

void point_convert(HIORRA image, float x, float y, bool pixels, int64_t* X, int64_t* Y) {
    // A coordinate above 1 cannot be a fraction of the image, so the pair is then read as pixels
    // whatever the units say. Otherwise x = 0.25 and y = 0.5 in an image of 512 by 256 become 128
    // and 128.
    if (pixels || x > 1 || y > 1) {
        *X = trunc_coordinate(x);
        *Y = trunc_coordinate(y);
    } else {
        *X = trunc_coordinate(static_cast<double>(p_ORb_width_get(image)) * x);
        *Y = trunc_coordinate(static_cast<double>(p_ORb_height_get(image)) * y);
    }
}

// The flag picks the axis. Pixels per metre are converted with 0.0254 and rounded, so 2835 gives
// 72. Without a resolution the result is 96 and known is false, which callers can use to treat the
// size with more tolerance.
int64_t vertical_dpi(HIORRA image, bool vertical, bool* known) {
    int64_t x = 0, y = 0;
    if (p_iPX_image_pels_per_meter_get) p_iPX_image_pels_per_meter_get(image, &x, &y);
    const int64_t ppm = vertical ? y : x;
    *known = ppm > 0;
    return ppm > 0 ? static_cast<int64_t>(static_cast<double>(ppm) * 0.0254 + 0.5) : 96;
}

// For text objects missing units count as pixels; graphic_object_apply, in contrast, drops an
// object without units.
bool units_pixel(const ElemList* l, uint32_t b, uint32_t e, uint16_t level, uint32_t tag) {
    const DCM_DE* u = entry_at(l, child(l, b, e, level, tag));
    return !u || starts(text_of(u, 16), "PIXEL");
}

// A point list: {n, n}, the points given, room for 16 bytes more (zero).
std::vector<uint8_t> point_list(int32_t n, const std::vector<int64_t>& xy, std::size_t size) {
    // Two 32-bit counts are followed by pairs of 64-bit coordinates, and the rest is zero. The
    // size is a minimum: one point takes 24 bytes and asking for 40 leaves 16 spare. The count is
    // independent of the points given, so a list may announce points and hold none.
    std::vector<uint8_t> out(std::max(size, 8 + xy.size() * 8));
    put32(out.data(), n);
    put32(out.data() + 4, n);
    if (!xy.empty()) std::memcpy(out.data() + 8, xy.data(), xy.size() * 8);
    return out;
}

// Everything is read and checked before the mark is created, so an object with a short anchor or
// corner value ends in a warning and leaves no mark behind. The mark is then created first and its
// group, text and anchor are attached by its id.
void text_object_apply(const art_table& art, ElemList* l, uint32_t item, HIORRA image, const std::string& layer) {
    const uint32_t b = item + 1, e = content_end(l, item);
    // The attributes of the object lie one level below its item, and child uses this level to pass
    // over anything nested deeper.
    const uint16_t level = static_cast<uint16_t>(l->entries[item].level + 1);
    attributes a = text_defaults();
    const bool box_pixels = units_pixel(l, b, e, level, kBoundingBoxUnits);
    const bool anchor_pixels = units_pixel(l, b, e, level, kAnchorPointUnits);
    std::vector<uint8_t> anchor;
    const DCM_DE* visibility = entry_at(l, child(l, b, e, level, kAnchorPointVisibility));
    const std::string vis = text_of(visibility, 4);
    const DCM_DE* ap = entry_at(l, child(l, b, e, level, kAnchorPoint));
    // An anchor is used when its visibility is absent or begins with Y. Only then does the mark
    // change from plain to anchored text.
    if ((!visibility || starts(vis, "Y") || starts(vis, "y")) && ap) {
        float xy[2];
        if (!number_at(ap, 0, &xy[0]) || !number_at(ap, 1, &xy[1])) {
            MED_WARN(22052, 0, ap->length, "");
            return;
        }
        int64_t X = 0, Y = 0;
        point_convert(image, xy[0], xy[1], anchor_pixels, &X, &Y);
        anchor = point_list(1, {X, Y}, 40);
        put32(a.b, kAnchoredText);
    }
    const DCM_DE* tl = entry_at(l, child(l, b, e, level, kBoundingBoxTopLeft));
    const DCM_DE* br = entry_at(l, child(l, b, e, level, kBoundingBoxBottomRight));
    float c[4];
    bool both = false;
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    if (tl) {
        if (!number_at(tl, 0, &c[0]) || !number_at(tl, 1, &c[1])) {
            MED_WARN(22052, 0, tl->length, "");
            return;
        }
        point_convert(image, c[0], c[1], box_pixels, &left, &top);
        if (br) {
            if (!number_at(br, 0, &c[2]) || !number_at(br, 1, &c[3])) {
                MED_WARN(22052, 0, br->length, "");
                return;
            }
            // The text itself is attached only when both corners were read. With the top left
            // corner alone, the right and bottom edges stay at 0.
            point_convert(image, c[2], c[3], box_pixels, &right, &bottom);
            both = true;
        }
    }
    int32_t rotation = 0;
    int64_t h = 0;
    // The order of the corners tells the rotation, coded as 900 for each quarter turn, and h is
    // the box's extent across the line of text. Corners 100,50 and 80,200 have right before left
    // and bottom below top, which gives 900 and a height of 20.
    if (right < left && bottom > top) {
        rotation = 900;
        h = left - right;
    } else if (right < left && bottom < top) {
        rotation = 1800;
        h = top - bottom;
    } else if (right > left && bottom < top) {
        rotation = 2700;
        h = right - left;
    } else {
        h = bottom > top ? bottom - top : top - bottom;
    }
    // Room beyond the given box: a tenth of the height plus 2, and three heights more when the
    // image's resolution is unknown and the font size is only an estimate. A height of 20 gives 4,
    // or 64 without a resolution.
    int64_t pad = static_cast<int64_t>(static_cast<double>(h) * 0.1 + 2.0);
    bool known = false;
    const int64_t dpi = vertical_dpi(image, true, &known);
    if (!known) pad += 3 * h;
    // The height is scaled by the resolution over 72 and stored negative: 20 at 96 dots per inch
    // gives -27. The limit keeps the cast within 32 bits. text_bottom_right reverses this
    // calculation.
    int32_t font = -static_cast<int32_t>(std::min(1.0e9, static_cast<double>(dpi) * static_cast<double>(h) / 72 + 0.5));
    switch (rotation) {
        case 900: right += pad; break;
        case 1800: bottom -= pad; break;
        case 2700: right -= pad; break;
        default: bottom += pad; break;
    }
    rect_set(a, left, top, right, bottom);
    std::vector<uint8_t> text_record;
    const DCM_DE* text = entry_at(l, child(l, b, e, level, kUnformattedTextValue));
    if (both && text) {
        const std::string t = text_of(text, 1024);
        // A 16-byte header precedes the text, with the rotation at offset 0 and the length
        // including the terminator at 12. text_objects_write reads the same offsets.
        text_record.resize(16 + t.size() + 1);
        put32(text_record.data(), rotation);
        put32(text_record.data() + 12, static_cast<int32_t>(t.size() + 1));
        std::memcpy(text_record.data() + 16, t.c_str(), t.size() + 1);
        // The box holds all lines, so the height is shared among them: -27 over two lines becomes
        // -13. A height that shrinks to 0 is replaced by 1.
        const int32_t lines = 1 + static_cast<int32_t>(std::count(t.begin(), t.end(), '\n'));
        font /= lines;
        if (font == 0) font = 1;
    }
    put32(a.b + 48, font);
    int32_t id = -1;
    if (!art_ok(art.create(image, a.b, &id))) return;
    if (!art_ok(art.item_set(image, 0, 0, id, "OiGroup", layer.c_str(), static_cast<int32_t>(layer.size() + 1))))
        return;
    if (!text_record.empty() && !art_ok(art.item_set(image, 0, 0, id, "OiAnText", text_record.data(),
                                                     static_cast<int32_t>(text_record.size()))))
        return;
    if (!anchor.empty())
        art_ok(art.item_set(image, 0, 0, id, "OiAnoDat", anchor.data(), static_cast<int32_t>(anchor.size())));
}

void graphic_object_apply(const art_table& art, ElemList* l, uint32_t item, HIORRA image, const std::string& layer) {
    const uint32_t b = item + 1, e = content_end(l, item);
    const uint16_t level = static_cast<uint16_t>(l->entries[item].level + 1);
    attributes a = graphic_defaults();
    const std::string filled_text = text_of(entry_at(l, child(l, b, e, level, kGraphicFilled)), 4);
    const bool filled = starts(filled_text, "Y") || starts(filled_text, "y");
    const std::string type = text_of(entry_at(l, child(l, b, e, level, kGraphicType)), 16);
    int32_t kind = 0;
    if (starts(type, "POLYLINE"))
        kind = filled ? kFilledPolyline : kPolyline;
    else if (starts(type, "POINT"))
        kind = kPoint;
    else if (starts(type, "INTERPOLATED"))
        kind = kInterpolated;
    else if (starts(type, "CIRCLE") || starts(type, "ELLIPSE"))
        kind = filled ? kFilledEllipse : kEllipse;
    // An unknown graphic type is left out without a warning.
    if (kind == 0) return;
    const DCM_DE* units = entry_at(l, child(l, b, e, level, kGraphicAnnotationUnits));
    if (!units) return;
    bool pixels = starts(text_of(units, 16), "PIXEL");
    // Other units only cause a warning; the points are then read as fractions of the image by
    // point_convert.
    if (!pixels) MED_WARN(22052, 0, units->length, "");
    const DCM_DE* count_entry = entry_at(l, child(l, b, e, level, kNumberOfGraphicPoints));
    const DCM_DE* data = entry_at(l, child(l, b, e, level, kGraphicData));
    uint32_t count_length = 0;
    const uint8_t* cv = value_of(count_entry, &count_length);
    uint32_t data_length = 0;
    const uint8_t* dv = value_of(data, &data_length);
    // The count as written (a 16-bit value, or a wider one a hostile writer put there), checked
    // against the data before anything is allocated.
    uint64_t count = 0;
    if (cv && count_length >= 4)
        count = static_cast<uint32_t>(get32(cv));
    else if (cv && count_length >= 2)
        count = static_cast<uint16_t>(cv[0] | cv[1] << 8);
    // Each point takes two 4-byte numbers, so 3 points need 24 bytes. The count is held in 64
    // bits, so the product cannot wrap round, and the test rules out 0, which the polyline branch
    // needs because it starts from the first point.
    if (!cv || !dv || count == 0 || count * 8 > data_length) {
        MED_WARN(22052, 0, data_length, "");
        return;
    }
    std::vector<float> f(static_cast<std::size_t>(count) * 2);
    std::memcpy(f.data(), dv, f.size() * sizeof(float));
    std::vector<int64_t> xy;
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    const auto at = [&](std::size_t i, int64_t* X, int64_t* Y) {
        point_convert(image, f[2 * i], f[2 * i + 1], pixels, X, Y);
    };
    if (kind == kPoint) {
        int64_t X = 0, Y = 0;
        at(0, &X, &Y);
        // The mark for a point is a hundredth of the shorter image side. In an image of 512 by 512
        // it is 5 wide and runs from X - 2 to X + 3; below 200 pixels it shrinks to 1.
        int64_t v = std::min(p_ORb_width_get(image), p_ORb_height_get(image)) / 100;
        if (v < 2) v = 1;
        const int64_t d = v / 2;
        left = X - d;
        top = Y - d;
        right = X + v - d;
        bottom = Y + v - d;
        xy = {0, 0};
    } else if (kind == kPolyline || kind == kFilledPolyline || kind == kInterpolated) {
        xy.resize(static_cast<std::size_t>(count) * 2);
        for (std::size_t i = 0; i < count; ++i) at(i, &xy[2 * i], &xy[2 * i + 1]);
        // The box starts at the first point and grows over the others. The points are then stored
        // relative to its top left corner: 10,20 and 30,15 give a box of 10,15,30,20 and the
        // points 0,5 and 20,0.
        left = right = xy[0];
        top = bottom = xy[1];
        for (std::size_t i = 0; i < count; ++i) {
            left = std::min(left, xy[2 * i]);
            right = std::max(right, xy[2 * i]);
            top = std::min(top, xy[2 * i + 1]);
            bottom = std::max(bottom, xy[2 * i + 1]);
        }
        for (std::size_t i = 0; i < count; ++i) {
            xy[2 * i] -= left;
            xy[2 * i + 1] -= top;
        }
    } else if (starts(type, "CIRCLE")) {
        if (count < 2) {
            MED_WARN(22052, 0, data_length, "");
            return;
        }
        int64_t x0, y0, x1, y1;
        at(0, &x0, &y0);
        at(1, &x1, &y1);
        // The first point is the centre and the second lies on the circle. Centre 50,50 with 53,54
        // gives radius 5 and the edges 45, 55, 55, 45, top below bottom.
        const double dy = static_cast<double>(y0 - y1), dx = static_cast<double>(x0 - x1);
        const int64_t r = static_cast<int64_t>(std::sqrt(dy * dy + dx * dx));
        left = x0 - r;
        top = y0 + r;
        right = x0 + r;
        bottom = y0 - r;
    } else {
        if (count < 4) {
            MED_WARN(22052, 0, data_length, "");
            return;
        }
        int64_t p[4][2];
        for (std::size_t i = 0; i < 4; ++i) at(i, &p[i][0], &p[i][1]);
        // The first two points end one axis and the other two end the second. Here the first axis
        // is vertical: 50,10 and 50,90 with 30,50 and 70,50 give half a width of 20 and the box
        // 30,10,70,90. The absolute value makes the order of the last two points irrelevant.
        if (p[0][0] == p[1][0] && p[2][1] == p[3][1]) {
            const int64_t half = std::llabs((p[2][0] - p[3][0]) / 2);
            left = p[0][0] - half;
            top = p[0][1];
            right = p[1][0] + half;
            bottom = p[1][1];
        } else if (p[0][1] == p[1][1] && p[2][0] == p[3][0]) {
            const int64_t half = std::llabs((p[2][1] - p[3][1]) / 2);
            left = p[0][0];
            top = p[0][1] + half;
            right = p[1][0];
            bottom = p[1][1] - half;
        } else {
            return;  // a rotated ellipse has no mark
        }
    }
    put32(a.b, kind);
    rect_set(a, left, top, right, bottom);
    // Points and ellipses carry the count with no points.
    const bool listed = kind == kPolyline || kind == kFilledPolyline || kind == kInterpolated;
    // Room for the counts, every announced point and 16 spare bytes, with 16 more for a point
    // mark. A polyline of 3 points uses 56 of its 72 bytes.
    const std::size_t size = 24 + 16 * static_cast<std::size_t>(count) + (kind == kPoint ? 16 : 0);
    const std::vector<uint8_t> points =
        point_list(static_cast<int32_t>(count), listed ? xy : std::vector<int64_t>{}, size);
    int32_t id = -1;
    if (!art_ok(art.create(image, a.b, &id))) return;
    if (!art_ok(art.item_set(image, 0, 0, id, "OiAnoDat", points.data(), static_cast<int32_t>(points.size())))) return;
    art_ok(art.item_set(image, 0, 0, id, "OiGroup", layer.c_str(), static_cast<int32_t>(layer.size() + 1)));
}

// The members follow the order of the colour bytes in a mark's record, blue first.
struct layer_colour {
    uint8_t blue, green, red;
};

// Reads the mark's whole record, changes only the colour bytes and writes it back, so position,
// type and font survive. The user pointer refers to a pair that the caller keeps alive during the
// walk, and a non-zero result is passed on to the walk.
int32_t colour_callback(void* image, int32_t id, void* user) {
    const auto* art = static_cast<const std::pair<const art_table*, layer_colour>*>(user);
    uint8_t b[kArtAttributeSize];
    int32_t rc = art->first->attributes_get(image, id, b);
    if (rc != 0) return rc;
    b[20] = art->second.blue;
    b[21] = art->second.green;
    b[22] = art->second.red;
    b[23] = 0;
    return art->first->attributes_set(image, id, b);
}

void layers_apply(const art_table& art, ElemList* l, HIORRA image) {
    // The layers only recolour marks that already exist, so this has to run after the annotations
    // have been created.
    const int64_t seq = child(l, 0, l->count, 0, kGraphicLayerSequence);
    if (seq < 0) return;
    const uint32_t end = content_end(l, static_cast<uint32_t>(seq));
    for (uint32_t i = static_cast<uint32_t>(seq) + 1; i < end && error_count() == 0; ++i) {
        // Only the sequence's direct items are layers; deeper elements and delimiters are passed
        // over.
        if (l->entries[i].tag != DCM_TAG_ITEM || l->entries[i].level != l->entries[seq].level + 1) continue;
        const uint32_t b = i + 1, e = content_end(l, i);
        const uint16_t level = static_cast<uint16_t>(l->entries[i].level + 1);
        const DCM_DE* name = entry_at(l, child(l, b, e, level, kGraphicLayer));
        std::string layer;
        // A name of 32 bytes or more is reported and not used, so the layer stays nameless and is
        // skipped below.
        if (name && name->length >= 32)
            MED_WARN(22052, 0x700002, name->length, "");
        else if (name)
            layer = text_of(name, 31);
        layer_colour c{0, 0, 0};
        uint8_t g = 0;
        // A grey value sets all three parts. A complete RGB triple, read next, replaces it, and
        // with neither the layer's marks turn black.
        if (number_at(entry_at(l, child(l, b, e, level, kLayerGrayscale)), 0, &g)) c = {g, g, g};
        uint16_t rgb[3];
        const DCM_DE* colour = entry_at(l, child(l, b, e, level, kLayerRGB));
        if (number_at(colour, 0, &rgb[0]) && number_at(colour, 1, &rgb[1]) && number_at(colour, 2, &rgb[2]))
            c = {static_cast<uint8_t>(rgb[2]), static_cast<uint8_t>(rgb[1]), static_cast<uint8_t>(rgb[0])};
        if (layer.empty()) continue;
        uint8_t block[32] = {};
        // At most 19 characters are copied, so byte 19 stays zero as the terminator and the colour
        // can start at byte 20.
        std::memcpy(block, layer.c_str(), std::min<std::size_t>(layer.size(), 19));
        block[20] = c.blue;
        block[21] = c.green;
        block[22] = c.red;
        std::pair<const art_table*, layer_colour> user{&art, c};
        art_ok(art.group_each(image, block, colour_callback, &user));
    }
}

}  // namespace

void med_ps_annotations_apply(const art_table& art, DCM_DS* ps, HIORRA image) {
    int32_t state = 0;
    // A successful begin is matched by the end on the last line. The loops therefore stop through
    // their error_count() tests and do not return.
    if (!art_ok(art.begin(image, &state))) return;
    ElemList* l = &ps->main;
    // The annotation sequence is accepted at any level, and the levels of its items and objects
    // are derived from where it was found.
    for (uint32_t s = 0; s < l->count && error_count() == 0; ++s) {
        if (l->entries[s].tag != kGraphicAnnotationSequence) continue;
        const uint32_t send = content_end(l, s);
        const uint16_t item_level = static_cast<uint16_t>(l->entries[s].level + 1);
        for (uint32_t i = s + 1; i < send && error_count() == 0; ++i) {
            if (l->entries[i].tag != DCM_TAG_ITEM || l->entries[i].level != item_level) continue;
            const uint32_t b = i + 1, e = content_end(l, i);
            const uint16_t level = static_cast<uint16_t>(item_level + 1);
            const std::string layer = text_of(entry_at(l, child(l, b, e, level, kGraphicLayer)), 16);
            for (uint32_t tag : {kTextObjectSequence, kGraphicObjectSequence}) {
                const int64_t seq = child(l, b, e, level, tag);
                if (seq < 0) continue;
                const uint32_t oend = content_end(l, static_cast<uint32_t>(seq));
                for (uint32_t o = static_cast<uint32_t>(seq) + 1; o < oend && error_count() == 0; ++o) {
                    // Only the object sequence's direct items are taken, so a sequence nested
                    // inside an object does not produce marks.
                    if (l->entries[o].tag != DCM_TAG_ITEM || l->entries[o].level != level + 1) continue;
                    if (tag == kTextObjectSequence)
                        text_object_apply(art, l, o, image, layer);
                    else
                        graphic_object_apply(art, l, o, image, layer);
                }
            }
            // Jumps to the item's last entry, so the loop's increment lands on whatever follows
            // it. The outer loop does the same with the whole sequence.
            i = e - 1;
        }
        s = send - 1;
    }
    if (error_count() == 0) layers_apply(art, l, image);
    art.end(image, state);
}

// ---- marks back into a presentation state ---------------------------------------------------------

namespace {

// One graphic layer gathered from the marks. The two flags decide which object sequences are
// written, so no empty sequence appears for a kind the layer lacks.
struct layer_record {
    std::string name;
    uint8_t colour[4];
    bool has_text;
    bool has_graphics;
};

// A copy of all that the writers need from a mark, so no ART call is made while the element list
// is being built.
struct mark_view {
    int32_t id;
    attributes a;
    std::string group;
    std::vector<uint8_t> text;
    std::vector<uint8_t> points;
};

std::vector<uint8_t> item_of(const art_table& art, HIORRA image, int32_t id, const char* name, int32_t limit) {
    int32_t size = 0;
    // The first call, without a buffer, asks only for the size; the second fetches the data. A
    // missing item gives an empty result and no error is recorded here. The limit bounds the
    // allocation whatever size is reported.
    if (art.item_get(image, id, name, nullptr, &size) != 0 || size <= 0) return {};
    size = std::min(size, limit);
    std::vector<uint8_t> out(static_cast<std::size_t>(size));
    if (art.item_get(image, id, name, out.data(), &size) != 0 || size < 0) return {};
    out.resize(static_cast<std::size_t>(size));
    return out;
}

std::vector<mark_view> marks_of(const art_table& art, HIORRA image) {
    std::vector<mark_view> out;
    int32_t id = -1;
    if (!art_ok(art.first(image, &id, nullptr))) return out;
    // Stops at about a million marks, in case the chain of ids does not end.
    while (id != -1 && out.size() < (1u << 20)) {
        mark_view m;
        m.id = id;
        // An error returns the marks gathered so far, and med_ps_annotations_write discards them
        // because it tests the error count first.
        if (!art_ok(art.attributes_get(image, id, m.a.b))) return out;
        std::vector<uint8_t> g = item_of(art, image, id, "OiGroup", 112);
        // The size includes the terminator where one is stored. A longer name is only warned about
        // and is still used.
        if (g.size() > 16) MED_WARN(-2473, 0, 0, nullptr);
        m.group.assign(reinterpret_cast<const char*>(g.data()),
                       strnlen(reinterpret_cast<const char*>(g.data()), g.size()));
        m.text = item_of(art, image, id, "OiAnText", 1 << 20);
        m.points = item_of(art, image, id, "OiAnoDat", 1 << 24);
        out.push_back(std::move(m));
        if (!art_ok(art.next(image, &id, nullptr))) return out;
    }
    return out;
}

bool is_text(int32_t t) { return t == kText || t == kAnchoredText; }
bool is_graphic(int32_t t) {
    return t == kFilledPolyline || t == kPolyline || t == kFilledEllipse || t == kEllipse || t == kPoint ||
           t == kInterpolated;
}

void insert(ElemList* l, uint32_t tag, uint16_t vr, const void* v, uint32_t n) {
    DCM_list_insert_value(l, tag, vr, v, n);
}
// Sequences and items are opened with undefined length, so each one needs its closing delimiter.
// The calls have to be paired and nested properly, or the elements that follow would fall inside
// the wrong item.
void open_sequence(ElemList* l, uint32_t tag) {
    DCM_list_insert(l, tag, DCM_VR_SQ, DCM_UNDEFINED_LENGTH, nullptr, 1, false);
}
void open_item(ElemList* l) { DCM_list_insert(l, DCM_TAG_ITEM, DCM_VR_NONE, DCM_UNDEFINED_LENGTH, nullptr, 1, false); }
void close_item(ElemList* l) { DCM_list_insert(l, DCM_TAG_ITEM_DELIMITATION, DCM_VR_NONE, 0, nullptr, 1, false); }
void close_sequence(ElemList* l) {
    DCM_list_insert(l, DCM_TAG_SEQUENCE_DELIMITATION, DCM_VR_NONE, 0, nullptr, 1, false);
}
void insert_text(ElemList* l, uint32_t tag, uint16_t vr, const std::string& s) {
    insert(l, tag, vr, s.data(), static_cast<uint32_t>(s.size()));
}

void text_bottom_right(HIORRA image, const attributes& a, const std::string& text, float* ox, float* oy) {
    const int32_t left = get32(a.b + 4), top = get32(a.b + 8), right = get32(a.b + 12), bottom = get32(a.b + 16);
    *ox = static_cast<float>(right);
    *oy = static_cast<float>(bottom);
    // The lines are counted as in text_object_apply, because the font height kept in the mark is
    // that of a single line.
    const int32_t lines = 1 + static_cast<int32_t>(std::count(text.begin(), text.end(), '\n'));
    // A box with reversed corners holds rotated text and is measured with the horizontal
    // resolution; an upright one uses the vertical.
    const bool x_case = right < left || (left < right && bottom < top);
    bool known = false;
    const double dpi = static_cast<double>(vertical_dpi(image, !x_case, &known));
    // Font height back to pixels: 27 at 96 dots per inch and one line gives 20.25. For an upright
    // text with its top at 50 the lower edge becomes 70.75. The corner is computed from the font
    // because the mark's own edge includes the room added when it was made.
    const double s = std::fabs(static_cast<double>(get32(a.b + 48))) * lines * 72 / dpi;
    if (right < left && top < bottom)
        *ox = static_cast<float>(left + 0.5 - s);
    else if (right < left && bottom < top)
        *oy = static_cast<float>(top + 0.5 - s);
    else if (left < right && bottom < top)
        *ox = static_cast<float>(s + left + 0.5);
    else
        *oy = static_cast<float>(s + top + 0.5);
}

void text_objects_write(ElemList* l, HIORRA image, const layer_record& layer, const std::vector<mark_view>& marks) {
    open_sequence(l, kTextObjectSequence);
    for (const mark_view& m : marks) {
        const int32_t type = get32(m.a.b);
        // Sixteen bytes are the header alone, so such a mark has no text to write.
        if (!is_text(type) || m.group != layer.name || m.text.size() <= 16) continue;
        // The length stored in the record is trusted only as far as the data reaches; a value of 0
        // or less means the whole remainder. In both cases the text ends at its first NUL.
        const int32_t declared = get32(m.text.data() + 12);
        const std::size_t room = m.text.size() - 16;
        std::string text(
            reinterpret_cast<const char*>(m.text.data() + 16),
            strnlen(reinterpret_cast<const char*>(m.text.data() + 16),
                    std::min<std::size_t>(room, declared > 0 ? static_cast<std::size_t>(declared) : room)));
        open_item(l);
        insert(l, kBoundingBoxUnits, DCM_VR_CS, "PIXEL", 6);
        insert_text(l, kUnformattedTextValue, DCM_VR_ST, text);
        const float tl[2] = {static_cast<float>(get32(m.a.b + 4)), static_cast<float>(get32(m.a.b + 8))};
        insert(l, kBoundingBoxTopLeft, DCM_VR_FL, tl, 8);
        float br[2];
        text_bottom_right(image, m.a, text, &br[0], &br[1]);
        insert(l, kBoundingBoxBottomRight, DCM_VR_FL, br, 8);
        insert(l, kBoundingBoxJustification, DCM_VR_CS, "LEFT", 5);
        // 8 bytes of counts and one pair of 64-bit coordinates make 24. With less there is no
        // complete anchor, and none is written.
        if (type == kAnchoredText && m.points.size() >= 24) {
            int64_t xy[2];
            std::memcpy(xy, m.points.data() + 8, 16);
            const float ap[2] = {static_cast<float>(xy[0]), static_cast<float>(xy[1])};
            insert(l, kAnchorPoint, DCM_VR_FL, ap, 8);
            insert(l, kAnchorPointUnits, DCM_VR_CS, "PIXEL", 6);
        }
        insert(l, kAnchorPointVisibility, DCM_VR_CS, get32(m.a.b + 116) == 1 ? "Y" : "N", 1);
        close_item(l);
    }
    close_sequence(l);
}

void graphic_objects_write(ElemList* l, const layer_record& layer, const std::vector<mark_view>& marks) {
    insert_text(l, kGraphicLayer, DCM_VR_CS, layer.name);
    open_sequence(l, kGraphicObjectSequence);
    for (const mark_view& m : marks) {
        const int32_t type = get32(m.a.b);
        if (!is_graphic(type) || m.group != layer.name) continue;
        const int32_t left = get32(m.a.b + 4), top = get32(m.a.b + 8), right = get32(m.a.b + 12),
                      bottom = get32(m.a.b + 16);
        // Computed in 64 bits from the difference, so edges far apart do not overflow and reversed
        // edges still give the middle. For a point mark running from X - 2 to X + 3 this returns
        // X.
        const int64_t cx = left + (int64_t{right} - left) / 2, cy = top + (int64_t{bottom} - top) / 2;
        std::vector<float> pts;
        const char* name = "POLYLINE";
        if (type == kPolyline || type == kFilledPolyline || type == kInterpolated) {
            if (m.points.size() < 8) continue;
            // The smaller of the announced count and what the data can hold: a count of 5 in 56
            // bytes yields 3 points.
            const int64_t n =
                std::min<int64_t>(get32(m.points.data()), (static_cast<int64_t>(m.points.size()) - 8) / 16);
            for (int64_t i = 0; i < n; ++i) {
                int64_t xy[2];
                std::memcpy(xy, m.points.data() + 8 + 16 * i, 16);
                // The stored points are relative to the box, so its corner is added to get image
                // coordinates again.
                pts.push_back(static_cast<float>(xy[0] + left));
                pts.push_back(static_cast<float>(xy[1] + top));
            }
            if (type == kInterpolated) name = "INTERPOLATED";
        } else if (type == kEllipse || type == kFilledEllipse) {
            // The ends of the horizontal axis come first, then those of the vertical one, which is
            // the order graphic_object_apply expects. Circles come out as ellipses too, since the
            // mark does not record the difference.
            pts = {static_cast<float>(left), static_cast<float>(cy),    static_cast<float>(right),
                   static_cast<float>(cy),   static_cast<float>(cx),    static_cast<float>(top),
                   static_cast<float>(cx),   static_cast<float>(bottom)};
            name = "ELLIPSE";
        } else {
            pts = {static_cast<float>(cx), static_cast<float>(cy)};
            name = "POINT";
        }
        // The number of points is written as a 16-bit value, so a mark with more is left out, as
        // is one without points.
        if (pts.empty() || pts.size() / 2 > 0xFFFF) continue;
        const uint16_t dims = 2, count = static_cast<uint16_t>(pts.size() / 2);
        open_item(l);
        insert(l, kGraphicAnnotationUnits, DCM_VR_CS, "PIXEL", 6);
        insert(l, kGraphicDimensions, DCM_VR_US, &dims, 2);
        insert(l, kNumberOfGraphicPoints, DCM_VR_US, &count, 2);
        insert(l, kGraphicData, DCM_VR_FL, pts.data(), static_cast<uint32_t>(pts.size() * sizeof(float)));
        insert(l, kGraphicType, DCM_VR_CS, name, static_cast<uint32_t>(std::strlen(name)));
        // A point has no interior, so it gets no fill element.
        if (type != kPoint)
            insert(l, kGraphicFilled, DCM_VR_CS, type == kFilledPolyline || type == kFilledEllipse ? "Y" : "N", 1);
        close_item(l);
    }
    close_sequence(l);
}

}  // namespace

void med_ps_annotations_write(const art_table& art, HIORRA image, DCM_DS* ps) {
    const std::vector<mark_view> marks = marks_of(art, image);
    if (error_count() != 0) return;
    std::vector<layer_record> layers;
    for (const mark_view& m : marks) {
        auto it = std::find_if(layers.begin(), layers.end(), [&](const layer_record& r) { return r.name == m.group; });
        if (it == layers.end()) {
            // The layer takes the colour of the first mark that names it; later marks of other
            // colours do not change it.
            layer_record r{m.group.substr(0, 19), {m.a.b[20], m.a.b[21], m.a.b[22], 0}, false, false};
            layers.push_back(r);
            it = layers.end() - 1;
        }
        const int32_t type = get32(m.a.b);
        if (is_text(type)) it->has_text = true;
        if (is_graphic(type)) it->has_graphics = true;
    }
    // Without marks the function ends before anything is removed, so the state keeps the
    // annotations it had.
    if (layers.empty()) return;
    ElemList* l = &ps->main;
    top_remove(l, kGraphicAnnotationSequence);
    top_remove(l, kGraphicLayerSequence);
    // Rewound once for each sequence. The inserts that follow depend on the position the previous
    // one left, so nothing may move it in between.
    l->current = 0;
    open_sequence(l, kGraphicAnnotationSequence);
    for (const layer_record& layer : layers) {
        open_item(l);
        insert_text(l, kGraphicLayer, DCM_VR_CS, layer.name);
        if (layer.has_text) text_objects_write(l, image, layer, marks);
        if (layer.has_graphics) graphic_objects_write(l, layer, marks);
        close_item(l);
    }
    close_sequence(l);
    l->current = 0;
    open_sequence(l, kGraphicLayerSequence);
    for (const layer_record& layer : layers) {
        open_item(l);
        insert_text(l, kGraphicLayer, DCM_VR_NONE, layer.name);
        // The mark's colour bytes are blue, green, red, while the element wants red first, so the
        // order is turned round, as layers_apply does when reading.
        const uint16_t rgb[3] = {layer.colour[2], layer.colour[1], layer.colour[0]};
        insert(l, kLayerRGB, DCM_VR_US, rgb, 6);
        close_item(l);
    }
    close_sequence(l);
}

// ---- record forms ---------------------------------------------------------------------------------

int32_t MED_PS_apply_args(const uint64_t* a) {
    // The slot numbers follow the parameter order of MED_PS_apply, and each type has to match its
    // parameter, since the record holds only untyped 64-bit values.
    return MED_PS_apply(slot<HIORRA>(a, 0), slot<HIORRA>(a, 1), slot<uint32_t>(a, 2), slot<int32_t>(a, 3),
                        slot<const med_lut*>(a, 4));
}
int32_t MED_PS_pres_state_GSDF_apply_args(const uint64_t* a) {
    return MED_PS_pres_state_GSDF_apply(slot<HIORRA>(a, 0), slot<HIORRA>(a, 1), slot<uint32_t>(a, 2),
                                        slot<int32_t>(a, 3), slot<const PXLUT*>(a, 4));
}
int32_t MED_PS_extract_args(const uint64_t* a) {
    return MED_PS_extract(slot<HIORRA>(a, 0), slot<HIORRA>(a, 1), slot<int32_t>(a, 2), slot<int32_t>(a, 3));
}
int32_t MED_PS_GSDF_LUT_build_args(const uint64_t* a) {
    return MED_PS_GSDF_LUT_build(slot<int32_t>(a, 0), slot<const med_gsdf_table*>(a, 1), slot<med_lut*>(a, 2));
}
int32_t MED_PS_GSDF_LUT_init_args(const uint64_t* a) {
    return MED_PS_GSDF_LUT_init(slot<int32_t>(a, 0), slot<const med_gsdf_table*>(a, 1), slot<PXLUT*>(a, 2));
}

}  // namespace med
