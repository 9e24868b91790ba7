// Display contrast of grey images: the grey chain built into the page's display tables (or an
// indexed page's palette), the automatic window from the image's minimum and maximum, the burnt-in
// reduction to 8-bit grey, the linear window of 17-to-32-bit images, the window and lookup tables a
// data set or presentation state asks for, and the function table's entries on them.
#include "med_contrast.h"

#include "med_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "image_dataset.h"
#include "med_component.h"
#include "med_core.h"
#include "tagutils.h"

namespace med {

namespace {

// Tags are written as one 32-bit number, the group in the high half and the element in the low
// half, so 0x20500020 is (2050,0020).
constexpr uint32_t kPresentationLUTShape = 0x20500020u;
// Window centre, window width, rescale intercept and rescale slope. med_linear_apply_32 removes
// these four once they have been worked into the samples, since a reader would otherwise apply
// them a second time.
constexpr uint32_t kWindowAndRescale[] = {0x00281050u, 0x00281051u, 0x00281052u, 0x00281053u};

// The image's data set, or null; nothing is recorded.
DCM_DS* data_set_of(HIORRA image) {
    // The format is checked before the cast, because the info pointer of an image in another
    // format need not point to a DCM_DS at all.
    if (!image || p_ORb_image_info_type_get(image) != static_cast<int32_t>(kDicomFormat)) return nullptr;
    auto* ds = static_cast<DCM_DS*>(p_ORb_image_info_get(image));
    return DCM_DS_is_valid(ds) ? ds : nullptr;
}

// Whether the presentation state's Presentation LUT Shape inverts; unset when it has none.
int32_t shape_polarity(DCM_DS* ps) {
    // A null list skips the loop and ends in 0, the same answer as a list without the tag.
    const ElemList* list = DCM_DS_list_get(ps, 1);
    for (uint32_t i = 0; list && i < list->count; ++i) {
        const DCM_DE& e = list->entries[i];
        // Only an entry at level 0 belongs to the presentation state itself; the same tag at a
        // deeper level is passed over.
        if (e.tag != kPresentationLUTShape || e.level != 0) continue;
        const uint8_t* v = DCM_DE_value(e);
        // The length is tested first so that the comparison stays inside the value. Seven bytes
        // are compared and not the whole value, because DICOM pads text to an even length and
        // "INVERSE" is stored with a trailing blank.
        const bool inverse = v && e.length >= 7 && std::memcmp(v, "INVERSE", 7) == 0;
        // Three answers are needed: 1 inverts, 2 is a shape that does not invert, and 0 below
        // means no shape was found. The caller replaces the image's own polarity for 1 and 2 and
        // keeps it for 0.
        return inverse ? 1 : 2;
    }
    return 0;
}

// A table record of length 0 counts as no table, so the chain gets either a null pointer or a
// table with at least one entry.
const med_lut* stage_of(const med_lut* record) { return record && record->length != 0 ? record : nullptr; }

// The modality table replaces slope and intercept; the two are not combined. Without a table,
// slope 2 and intercept -1024 turn 100 into -824.
int64_t modality_value(const med_lut* modality, double slope, double intercept, int64_t v) {
    return modality ? int64_t{med_lut_entry(*modality, v)} : med_round(static_cast<double>(v) * slope + intercept);
}

bool is_signed_image(HIORRA image) {
    int32_t s = 0;
    p_iPX_image_is_signed_get(image, &s);
    return s != 0;
}

// The range of a grey image of 2 to 7 bits (a byte a sample, holding its stored pattern), inside
// the rectangle when one is given; every sample counts, as 8-bit ones do.
bool small_min_max(HIORRA image, const YT_RECT* rect, int32_t* minimum, int32_t* maximum) {
    const int64_t width = p_ORb_width_get(image), height = p_ORb_height_get(image);
    // Both ends of the range are inclusive. A rectangle reaching over the edge is cut to the
    // image, and one lying wholly outside leaves left > right or top > bottom, so that no sample
    // is visited.
    int64_t left = 0, top = 0, right = width - 1, bottom = height - 1;
    if (rect) {
        left = std::max<int64_t>(rect->left, 0);
        top = std::max<int64_t>(rect->top, 0);
        right = std::min<int64_t>(rect->right, width - 1);
        bottom = std::min<int64_t>(rect->bottom, height - 1);
    }
    const bool is_signed = is_signed_image(image);
    // These serve the sign extension below. For 4 bits mask is 15 and half is 8: pattern 15 gives
    // (15 ^ 8) - 8 = -1, pattern 8 gives -8 and pattern 7 stays 7.
    const int32_t mask = (1 << p_ORb_bit_depth_get(image)) - 1, half = (mask + 1) / 2;
    // The limits start crossed, so the first sample sets both, and they stay crossed when there
    // was no sample.
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (int64_t y = top; y <= bottom; ++y) {
        const auto* row = static_cast<const uint8_t*>(p_ORb_image_row_pointer_get(image, y));
        if (!row) return false;
        for (int64_t x = left; x <= right; ++x) {
            const int32_t v = is_signed ? ((row[x] & mask) ^ half) - half : int32_t{row[x]};
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    // No sample was seen. The outputs are left as they were and no error is recorded here, so the
    // caller must go by the result and not by the error count.
    if (lo > hi) return false;
    *minimum = lo;
    *maximum = hi;
    return true;
}

// Used where a function pointer of the core is null: the error is recorded and its value returned
// in one step.
int32_t not_implemented() { return static_cast<int32_t>(MED_ERR_TEXT(-200, 0, 0, "Not implemented")); }

// The build of the LUT object from the parameters, on the caller's error stack.
int32_t grayscale_LUT_build(const med_gray_lut_params* params, PXLUT* lut) {
    if (!params) return static_cast<int32_t>(MED_ERR(-3380, 0, 0));
    if (!p_iPX_LUT_is_valid(lut)) return static_cast<int32_t>(MED_ERR(-401, 0, 0));
    // The chain writes unsigned output entries, so a table declared with signed output is refused
    // before anything is written to it.
    if (p_iPX_LUT_output_is_signed_get(lut))
        return static_cast<int32_t>(MED_ERR_TEXT(-401, 0, 0, "LUT output must be unsigned."));
    const int64_t input = p_iPX_LUT_input_depth_get(lut);
    // The chain computes one entry per input value: tables up to 16 input bits.
    if (input < 0 || input > 16) return static_cast<int32_t>(MED_ERR(-401, input, 0));
    // These four owners must live until med_lut_build returns, because the chain below holds plain
    // pointers into them.
    const med_lut_owned modality = med_lut_from_LUT(params->modality_LUT);
    const med_lut_owned voi = med_lut_from_LUT(params->VOI_LUT);
    const med_lut_owned presentation = med_lut_from_LUT(params->presentation_LUT);
    const med_lut_owned display = med_lut_from_LUT(params->display_LUT);
    med_chain c{};
    c.slope = params->slope;
    c.intercept = params->intercept;
    c.center = params->window.center;
    c.width = params->window.width;
    c.gamma = params->gamma;
    // Signedness comes from the LUT object and not from an image: this build has no image to ask.
    c.is_signed = p_iPX_LUT_input_is_signed_get(lut) != 0;
    c.invert = params->invert != 0;
    c.padding_enabled = params->padding_enabled != 0;
    c.padding_value = params->padding_value;
    c.padding_output = params->padding_output;
    c.modality = modality.get();
    c.voi = voi.get();
    c.presentation = presentation.get();
    c.display = display.get();
    // Two depths are passed on, the nominal output depth and the actual one of the stored entries;
    // both are read from the LUT object, as is the length.
    return med_lut_build(c, static_cast<uint32_t>(p_iPX_LUT_length_get(lut)),
                         static_cast<uint32_t>(p_iPX_LUT_output_depth_get(lut)), p_iPX_LUT_data_ptr_get(lut),
                         static_cast<uint32_t>(p_iPX_LUT_actual_output_depth_get(lut)));
}

// The reduction through the page's display table, the pixel module following in every case.
int32_t burn_in(HIORRA image) {
    // The samples are reduced only when no error has been counted, since a failed contrast step
    // would leave a display table that does not match the request.
    if (error_count() == 0) {
        if (p_ORb_reduce_with_LUT_16_to_8)
            p_ORb_reduce_with_LUT_16_to_8(image, nullptr, 0);
        else
            not_implemented();
    }
    // This runs after a failed or skipped reduction too, so the data set's pixel module is brought
    // in line with the image on every path.
    DCM_DS_pixel_module_refresh(image);
    return error_count();
}

}  // namespace

int32_t med_display_contrast_apply(HIORRA image, HIORRA ps, double slope, double intercept, int64_t center,
                                   int64_t width, double gamma, const med_lut* modality, const med_lut* voi,
                                   const med_lut* presentation, const med_lut* display) {
    const int64_t depth = p_ORb_bit_depth_get(image);
    // Grey samples of 2 to 7 bits take the 8-bit table; a palette of fewer than 256 entries none.
    const bool indexed = p_ORb_colorspace_get(image) == PX_COLORSPACE_INDEXED;
    if (depth < (indexed ? 8 : 2) || depth > 32) return static_cast<int32_t>(MED_ERR(22110, 0, depth));
    // Images of 17 to 32 bits have no display table to fill, so nothing changes and this is not an
    // error. Their window goes through med_contrast_linear_64 or med_contrast_auto_64.
    if (depth > 16) return error_count();
    med_chain c{};
    c.slope = slope;
    c.intercept = intercept;
    c.center = center;
    c.width = width;
    c.gamma = gamma;
    DCM_DS* ds = data_set_of(image);
    // The image's own photometric value gives the default polarity; an image without a data set is
    // not inverted.
    c.invert = ds && DCM_DS_photometric_get(ds) == 1;
    // A presentation state shuts out the image's padding: the padding branch is reached only when
    // ps is null.
    if (ps) {
        if (DCM_DS* state = data_set_of(ps)) {
            // A state without the shape element returns 0 here and leaves the polarity taken from
            // the image.
            if (const int32_t polarity = shape_polarity(state)) c.invert = polarity == 1;
        } else {
            // The error is recorded but the build goes on with the image's own polarity, so the
            // table is still filled while the returned count is not zero.
            MED_ERR(-2110, 0, 0);
        }
    } else if (ds) {
        uint32_t enabled = 0;
        int32_t value = 0;
        uint8_t output = 0;
        DCM_DS_padding_get(ds, &enabled, &value, &output);
        c.padding_enabled = enabled != 0;
        c.padding_value = value;
        c.padding_output = output;
    }
    c.is_signed = is_signed_image(image);
    // The padding value is kept as a pattern of the sample's width: unsigned pages read it so.
    if (!c.is_signed) c.padding_value = depth > 8 ? int64_t{static_cast<uint16_t>(c.padding_value)} : c.padding_value;
    // A null or empty table drops out of the chain here, so callers may pass either.
    c.modality = stage_of(modality);
    c.voi = stage_of(voi);
    c.presentation = stage_of(presentation);
    c.display = stage_of(display);
    if (indexed) {
        uint8_t table[256];
        // The chain is built into a local table first, so a failed build leaves the palette as it
        // was.
        if (med_lut_build(c, 256, 8, table) != 0) return error_count();
        if (PXRGBQuad* palette = p_ORb_palette_pointer_get ? p_ORb_palette_pointer_get(image) : nullptr) {
            // Blue, green and red get the same value, which makes the entry grey; the previous
            // colours of the palette are overwritten.
            for (int i = 0; i < 256; ++i) palette[i].blue = palette[i].green = palette[i].red = table[i];
        }
        return error_count();
    }
    // Samples of fewer than 8 bits sit in bytes: their table is the 8-bit one.
    uint8_t* table = nullptr;
    // Option 21 is asked for pages of up to 8 bits and option 2 for deeper ones. The pointer stays
    // null when no table is handed out, and then nothing is built.
    p_iPX_display_option_get(image, depth <= 8 ? 21 : 2, &table);
    if (!table) return error_count();
    // One chain entry per possible sample value: 4096 for 12 bits, 16 for 4 bits.
    const uint32_t n = 1u << depth;
    // At 8 and 16 bits the chain has as many entries as the display table, so it is written in
    // place. Other depths give a shorter chain, which is built aside and then laid out over the
    // full table.
    if (depth == 8 || depth == 16) return med_lut_build(c, n, 8, table);
    std::vector<uint8_t> chain(n);
    if (med_lut_build(c, n, 8, chain.data()) != 0) return error_count();
    if (depth > 8) {
        // 9 to 15 bits: the signedness is needed because a negative sample in a 16-bit word lies
        // in a different part of the table than in the shorter chain.
        med_table_spread(chain.data(), n, c.is_signed, table);
        return error_count();
    }
    // A byte holds the stored pattern of its sample, a signed one not extended: the chain's entry
    // of a value is already at its pattern. Patterns past an unsigned range repeat its last entry.
    for (uint32_t p = 0; p < 256; ++p) table[p] = chain[c.is_signed ? p & (n - 1) : std::min(p, n - 1)];
    return error_count();
}

int32_t med_display_contrast_auto_apply(HIORRA image, HIORRA ps, const YT_RECT* rect, double slope, double intercept,
                                        double gamma, const med_lut* modality, const med_lut* voi,
                                        const med_lut* presentation, const med_lut* display, int64_t* center,
                                        int64_t* width) {
    if (!p_iPX_image_is_valid(image)) return error_count();
    const int64_t depth = p_ORb_bit_depth_get(image);
    // Deeper images leave here with only the window worked out. The presentation state, gamma and
    // the lookup tables play no part for them, and no transform is asked for.
    if (depth > 16) return med_contrast_auto_64(image, rect, slope, intercept, center, width, nullptr);
    if (depth < 2) return static_cast<int32_t>(MED_ERR(22110, 0, depth));
    int32_t minimum = 0, maximum = 0, is_signed = 0;
    if (depth < 8) {
        // The core's range starts at 8 bits.
        if (!small_min_max(image, rect, &minimum, &maximum)) return error_count();
    } else {
        // The core's function is reached through a pointer that may be null, so it is tested
        // before the call.
        if (!p_ORb_IP_min_max_16g) return not_implemented();
        if (p_ORb_IP_min_max_16g(image, rect, &minimum, &maximum, &is_signed) != 0) return error_count();
    }
    modality = stage_of(modality);
    // The window applies to values after the modality stage, so the range is taken through that
    // stage first. With slope 1 and intercept -1024 a stored range of 0 to 4095 becomes -1024 to
    // 3071.
    const med_voi_window w = med_window_from_min_max(modality_value(modality, slope, intercept, minimum),
                                                     modality_value(modality, slope, intercept, maximum));
    med_display_contrast_apply(image, ps, slope, intercept, w.center, w.width, gamma, modality, voi, presentation,
                               display);
    // The window is handed out even when the build above recorded an error; it is the range, not
    // the table, that it depends on.
    if (center) *center = w.center;
    if (width) *width = w.width;
    return error_count();
}

int32_t med_contrast_linear_64(HIORRA image, double slope, double intercept, int64_t center, int64_t width,
                               med_linear* out) {
    const int64_t depth = p_ORb_bit_depth_get(image);
    // There is no lower bound, so shallower images pass too. The image is asked only for its
    // depth, and with a null out the call is no more than this check.
    if (depth > 32) return static_cast<int32_t>(MED_ERR(22110, 0, depth));
    if (out) *out = med_linear_from_window(slope, intercept, center, width);
    return error_count();
}

int32_t med_contrast_auto_64(HIORRA image, const YT_RECT* rect, double slope, double intercept, int64_t* center,
                             int64_t* width, med_linear* out) {
    if (!p_iPX_image_is_valid(image)) return error_count();
    const int64_t depth = p_ORb_bit_depth_get(image);
    if (depth > 32) return static_cast<int32_t>(MED_ERR(22110, 0, depth));
    // This needs the core's 64-bit range function: an unsigned 32-bit sample can reach 4294967295,
    // which an int32_t cannot hold.
    if (!p_ORb_IP_min_max_32g) return not_implemented();
    int64_t minimum = 0, maximum = 0;
    int32_t is_signed = 0;
    if (p_ORb_IP_min_max_32g(image, rect, &minimum, &maximum, &is_signed) != 0) return error_count();
    // Only slope and intercept act here, with no modality table. Slope 0.5 and intercept 10 turn a
    // range of 0 to 100000 into 10 to 50010.
    const med_voi_window w = med_window_from_min_max(med_round(static_cast<double>(minimum) * slope + intercept),
                                                     med_round(static_cast<double>(maximum) * slope + intercept));
    // Called for its transform; center and width below are optional, as out is.
    med_contrast_linear_64(image, slope, intercept, w.center, w.width, out);
    if (center) *center = w.center;
    if (width) *width = w.width;
    return error_count();
}

int32_t med_linear_apply_32(HIORRA image, DCM_DS* ds, const med_linear* t) {
    // 32-bit samples only: narrower ones have no four bytes to repeat the value in.
    if (p_ORb_bit_depth_get(image) != 32) return error_count();
    const bool is_signed = is_signed_image(image);
    const int64_t width = p_ORb_width_get(image), height = p_ORb_height_get(image);
    for (int64_t y = 0; y < height; ++y) {
        auto* row = static_cast<uint8_t*>(p_ORb_image_row_pointer_get(image, y));
        if (!row) break;
        for (int64_t x = 0; x < width; ++x) {
            uint32_t word = 0;
            // The sample is copied as bytes and then read as signed or unsigned, which avoids both
            // alignment and aliasing trouble with the byte row.
            std::memcpy(&word, row + 4 * x, 4);
            const double v = is_signed ? static_cast<double>(static_cast<int32_t>(word)) : static_cast<double>(word);
            // The result is rounded before it is limited, so 300 becomes 255 and -5 becomes 0.
            // Without a transform every sample becomes 0.
            const int64_t b = t ? std::clamp<int64_t>(med_round(v * t->scale + t->offset), 0, 255) : 0;
            // The multiplication puts the same byte in all four places: 128 becomes 0x80808080.
            word = static_cast<uint32_t>(b) * 0x01010101u;
            std::memcpy(row + 4 * x, &word, 4);
        }
    }
    // Results of 128 and more set the top bit, so under the old signed reading they would be
    // negative. The flag must not change before the loop, where is_signed still describes the old
    // samples.
    p_iPX_image_is_signed_set(image, 0);
    if (ElemList* list = DCM_DS_list_get(ds, 1)) {
        for (uint32_t tag : kWindowAndRescale) {
            for (uint32_t i = 0; i < list->count; ++i) {
                if (list->entries[i].tag != tag || list->entries[i].level != 0) continue;
                // Removal works on the list's current entry, so the found index is made current
                // first. The inner loop ends right after it, because the indices have shifted; the
                // search for the next tag starts again from 0.
                DCM_list_move_index(list, i);
                DCM_list_remove_current(list);
                break;
            }
        }
    }
    return error_count();
}

int32_t med_voi_apply(HIORRA image, HIORRA ps, bool auto8, bool burn32, const med_lut* display) {
    DCM_DS* own = data_set_of(image);
    DCM_DS* state = ps ? data_set_of(ps) : nullptr;
    if (ps && !state) MED_ERR(-2110, 0, 0);
    med_chain c{};
    // Together with the zero intercept this is the identity, so an image without a rescale keeps
    // its stored values.
    c.slope = 1;
    // The image's own window and rescale; a presentation state's window comes with its VOI LUT or
    // the image's range.
    const bool windowed = !ps && own && med_voi_read(own, &c);
    const bool is_signed = is_signed_image(image);
    med_lut_owned modality;
    if (state) modality = med_lut_from_sequence(state, kModalityLUTSequence, is_signed, false);
    // The presentation state's modality table comes first; the image's own is read only when the
    // state has none or there is no state.
    if (!modality.present() && own) modality = med_lut_from_sequence(own, kModalityLUTSequence, is_signed, false);
    // The VOI table is read from the image's data set even when a presentation state is given,
    // while the presentation table below is read from the state alone.
    const med_lut_owned voi = own ? med_lut_from_sequence(own, kVOILUTSequence, is_signed, false) : med_lut_owned{};
    const med_lut_owned presentation =
        state ? med_lut_from_sequence(state, kPresentationLUTSequence, false, true) : med_lut_owned{};
    const int64_t depth = p_ORb_bit_depth_get(image);
    if (depth > 16) {
        // Deeper samples take a linear window only: the file's, else their range's.
        med_linear t{};
        if (windowed)
            med_contrast_linear_64(image, c.slope, c.intercept, c.center, c.width, &t);
        else
            med_contrast_auto_64(image, nullptr, c.slope, c.intercept, nullptr, nullptr, &t);
        // The samples are changed only on request and only with no error counted, since a failed
        // range would leave t all zero and turn the whole image black.
        if (burn32 && error_count() == 0) med_linear_apply_32(image, own, &t);
        return 1;
    }
    // A stored window or a VOI table is an explicit request and is honoured at any depth up to 16
    // bits, whatever auto8 says.
    if (windowed || voi.present()) {
        med_display_contrast_apply(image, ps, c.slope, c.intercept, c.center, c.width, 1.0, modality.get(), voi.get(),
                                   presentation.get(), display);
    } else if (depth > 8 || auto8) {
        med_display_contrast_auto_apply(image, ps, nullptr, c.slope, c.intercept, 1.0, modality.get(), nullptr,
                                        presentation.get(), display, nullptr, nullptr);
    }
    // The result says nothing about success; errors are found only in the error count.
    return 1;
}

// ---- entries -------------------------------------------------------------------------------

int32_t MED_display_contrast(HIORRA image, double slope, double intercept, int32_t center, int32_t width,
                             double gamma) {
    return MED_PS_display_contrast(image, slope, intercept, center, width, gamma, nullptr, nullptr);
}

int32_t MED_PS_display_contrast(HIORRA image, double slope, double intercept, int32_t center, int32_t width,
                                double gamma, const med_lut* presentation, const med_lut* display) {
    if (!entry_ready(image)) return 0;
    // The null presentation state means that polarity and padding come from the image's own data
    // set. The 32-bit centre and width widen to 64 bits without loss.
    med_display_contrast_apply(image, nullptr, slope, intercept, center, width, gamma, nullptr, nullptr, presentation,
                               display);
    return error_count();
}

int32_t MED_display_contrast_auto(HIORRA image, const YT_RECT* rect, double slope, double intercept, double gamma,
                                  int32_t, int32_t* center, int32_t* width) {
    // The unnamed integer is accepted to keep the argument list and is not passed on.
    return MED_PS_display_contrast_auto(image, rect, slope, intercept, gamma, nullptr, nullptr, center, width);
}

int32_t MED_PS_display_contrast_auto(HIORRA image, const YT_RECT* rect, double slope, double intercept, double gamma,
                                     const med_lut* presentation, const med_lut* display, int32_t* center,
                                     int32_t* width) {
    if (!entry_ready(image)) return 0;
    // The inner call works in 64 bits, so locals take its results. They start at 0, and that is
    // what the caller receives when no range could be found.
    int64_t c = 0, w = 0;
    med_display_contrast_auto_apply(image, nullptr, rect, slope, intercept, gamma, nullptr, nullptr, presentation,
                                    display, &c, &w);
    if (center) *center = static_cast<int32_t>(c);
    if (width) *width = static_cast<int32_t>(w);
    return error_count();
}

int32_t MED_PS_display_contrast_auto_64(HIORRA image, const YT_RECT* rect, double slope, double intercept, double,
                                        int32_t, int64_t* center, int64_t* width) {
    if (!entry_ready(image)) return 0;
    // Only the window is worked out: gamma and the integer are ignored, no transform is requested,
    // and neither samples nor tables change.
    med_contrast_auto_64(image, rect, slope, intercept, center, width, nullptr);
    return error_count();
}

int32_t MED_IP_contrast(HIORRA image, double slope, double intercept, int32_t center, int32_t width, double gamma) {
    if (!entry_ready(image)) return 0;
    // The order matters: this fills the page's display table, and burn_in then reduces the samples
    // through that table.
    med_display_contrast_apply(image, nullptr, slope, intercept, center, width, gamma, nullptr, nullptr, nullptr,
                               nullptr);
    return burn_in(image);
}

int32_t MED_IP_contrast_auto(HIORRA image, const YT_RECT* rect, double slope, double intercept, double gamma, uint32_t,
                             int32_t* center, int32_t* width) {
    if (!entry_ready(image)) return 0;
    int64_t c = 0, w = 0;
    med_display_contrast_auto_apply(image, nullptr, rect, slope, intercept, gamma, nullptr, nullptr, nullptr, nullptr,
                                    &c, &w);
    // The window must be the one found before burn_in, since the samples hold different values
    // afterwards.
    if (center) *center = static_cast<int32_t>(c);
    if (width) *width = static_cast<int32_t>(w);
    return burn_in(image);
}

int32_t MED_display_grayscale_LUT_build(const med_gray_lut_params* params, PXLUT* lut) {
    // The error count is cleared first, so the value returned concerns this call alone.
    p_KR_error_clear();
    grayscale_LUT_build(params, lut);
    return error_count();
}

int32_t MED_display_grayscale_LUT_build_auto(HIORRA image, const YT_RECT* rect, med_gray_lut_params* params,
                                             PXLUT* lut) {
    p_KR_error_clear();
    // Both arguments are checked before stopping, so a call with two bad ones records two errors.
    if (!p_iPX_image_is_valid(image)) MED_ERR(-3380, 0, 0);
    if (!params) MED_ERR(-3380, 0, 0);
    if (error_count() == 0) {
        // A deeper image returns without an error and leaves both params and the LUT untouched.
        if (p_ORb_bit_depth_get(image) > 16) return error_count();
        if (!p_ORb_IP_min_max_16g) return not_implemented();
        int32_t minimum = 0, maximum = 0, is_signed = 0;
        if (p_ORb_IP_min_max_16g(image, rect, &minimum, &maximum, &is_signed) != 0) return error_count();
        // As in modality_value, a table replaces slope and intercept, but here it is a PXLUT
        // looked up through the core.
        auto modality_of = [&](int32_t v) {
            return params->modality_LUT ? p_iPX_LUT_item_get(params->modality_LUT, v)
                                        : med_round(static_cast<double>(v) * params->slope + params->intercept);
        };
        // The window is written into the caller's record, where the build below reads it and the
        // caller can read it afterwards; whatever window was there is lost.
        params->window = med_window_from_min_max(modality_of(minimum), modality_of(maximum));
    }
    grayscale_LUT_build(params, lut);
    return error_count();
}

int32_t MED_VOI_window_init_from_min_max(med_voi_window* window, int32_t minimum, int32_t maximum) {
    // A null window is ignored, and the result is 0 either way.
    if (window) *window = med_window_from_min_max(minimum, maximum);
    return 0;
}

int32_t MED_VOI_window_min_get(const med_voi_window* window) {
    if (!window) return 0;
    int64_t first = 0, last = 0;
    // Centre and width are cut to 32 bits before the bounds are worked out, in keeping with the
    // 32-bit result. Both bounds are computed together and this entry returns the lower one.
    med_window_bounds(static_cast<int32_t>(window->center), static_cast<int32_t>(window->width), &first, &last);
    return static_cast<int32_t>(first);
}

int32_t MED_VOI_window_max_get(const med_voi_window* window) {
    if (!window) return 0;
    int64_t first = 0, last = 0;
    med_window_bounds(static_cast<int32_t>(window->center), static_cast<int32_t>(window->width), &first, &last);
    return static_cast<int32_t>(last);
}

int32_t MED_modality_transform_apply(const med_rescale* rescale, const PXLUT* lut, int32_t value) {
    // The table wins when both are given. For a rescale, slope 2 and intercept -1000 turn 600 into
    // 200. With neither the result is 0, unlike the 64-bit form below, which returns the value
    // unchanged.
    if (lut) return static_cast<int32_t>(p_iPX_LUT_item_get(lut, value));
    if (rescale)
        return static_cast<int32_t>(med_round(static_cast<double>(value) * rescale->slope + rescale->intercept));
    return 0;
}

// Without a rescale record the transform is the identity.
int32_t MED_modality_transform_apply_64(const med_rescale* rescale, int64_t value, int64_t* out) {
    // The result goes through out, as the return value is the error count; the count is not
    // cleared here, so it can include earlier errors.
    if (out) *out = rescale ? med_round(static_cast<double>(value) * rescale->slope + rescale->intercept) : value;
    return error_count();
}

// ---- argument-record forms -------------------------------------------------------------------

namespace {

// The depth bound of the record forms of the automatic windows: -3300 with the text.
bool depth_refused(HIORRA image, bool wide_wanted, const char* text) {
    const int64_t depth = p_ORb_bit_depth_get(image);
    // True means refused, with the error already recorded. A 12-bit image passes when wide_wanted
    // is false; with wide_wanted true it is refused, and a 32-bit image the other way round.
    if ((depth > 16) == wide_wanted) return false;
    MED_ERR_TEXT(-3300, 0, depth, text);
    return true;
}

}  // namespace

int32_t MED_display_contrast_args(const uint64_t* a) {
    // Each argument sits in its own 64-bit slot of the record, and slot reads it as the type the
    // direct form expects. Slot numbers therefore follow the argument order and must change
    // together with it.
    return MED_display_contrast(slot<HIORRA>(a, 0), slot<double>(a, 1), slot<double>(a, 2), slot<int32_t>(a, 3),
                                slot<int32_t>(a, 4), slot<double>(a, 5));
}

int32_t MED_PS_display_contrast_args(const uint64_t* a) {
    return MED_PS_display_contrast(slot<HIORRA>(a, 0), slot<double>(a, 1), slot<double>(a, 2), slot<int32_t>(a, 3),
                                   slot<int32_t>(a, 4), slot<double>(a, 5), slot<const med_lut*>(a, 6),
                                   slot<const med_lut*>(a, 7));
}

int32_t MED_display_contrast_auto_args(const uint64_t* a) {
    // This form has no depth check of its own: a 17-to-32-bit image goes on to the direct form and
    // gets its window from med_contrast_auto_64.
    return MED_display_contrast_auto(slot<HIORRA>(a, 0), slot<const YT_RECT*>(a, 1), slot<double>(a, 2),
                                     slot<double>(a, 3), slot<double>(a, 4), slot<int32_t>(a, 5), slot<int32_t*>(a, 6),
                                     slot<int32_t*>(a, 7));
}

int32_t MED_PS_display_contrast_auto_args(const uint64_t* a) {
    const auto image = slot<HIORRA>(a, 0);
    const auto rect = slot<const YT_RECT*>(a, 1);
    const double slope = slot<double>(a, 2), intercept = slot<double>(a, 3), gamma = slot<double>(a, 4);
    const auto presentation = slot<const med_lut*>(a, 5), display = slot<const med_lut*>(a, 6);
    const auto center = slot<int32_t*>(a, 7), width = slot<int32_t*>(a, 8);
    // The image must be accepted before its depth is read by the next check. The direct form makes
    // the same entry check again.
    if (!entry_ready(image)) return 0;
    if (depth_refused(image, false, "For such bit depth use MED_PS_display_contrast_auto_64.")) return error_count();
    return MED_PS_display_contrast_auto(image, rect, slope, intercept, gamma, presentation, display, center, width);
}

// Eight slots, one per argument of the direct form: its ignored integer keeps its own (slot 5).
int32_t MED_PS_display_contrast_auto_64_args(const uint64_t* a) {
    const auto image = slot<HIORRA>(a, 0);
    const auto rect = slot<const YT_RECT*>(a, 1);
    const double slope = slot<double>(a, 2), intercept = slot<double>(a, 3), gamma = slot<double>(a, 4);
    const auto center = slot<int64_t*>(a, 6), width = slot<int64_t*>(a, 7);
    if (!entry_ready(image)) return 0;
    if (depth_refused(image, true, "For such bit depth use MED_PS_display_contrast_auto.")) return error_count();
    // Slot 5 is not read; the direct form ignores that argument, so 0 stands in for it.
    return MED_PS_display_contrast_auto_64(image, rect, slope, intercept, gamma, 0, center, width);
}

int32_t MED_IP_contrast_args(const uint64_t* a) {
    return MED_IP_contrast(slot<HIORRA>(a, 0), slot<double>(a, 1), slot<double>(a, 2), slot<int32_t>(a, 3),
                           slot<int32_t>(a, 4), slot<double>(a, 5));
}

int32_t MED_IP_contrast_auto_args(const uint64_t* a) {
    // Slot 5 is read only to fill the argument the direct form ignores; the output pointers stay
    // in slots 6 and 7.
    return MED_IP_contrast_auto(slot<HIORRA>(a, 0), slot<const YT_RECT*>(a, 1), slot<double>(a, 2), slot<double>(a, 3),
                                slot<double>(a, 4), slot<uint32_t>(a, 5), slot<int32_t*>(a, 6), slot<int32_t*>(a, 7));
}

int32_t MED_display_grayscale_LUT_build_args(const uint64_t* a) {
    return MED_display_grayscale_LUT_build(slot<const med_gray_lut_params*>(a, 0), slot<PXLUT*>(a, 1));
}

int32_t MED_display_grayscale_LUT_build_auto_args(const uint64_t* a) {
    // The parameter record is not const here, because the direct form writes the window it finds
    // into it.
    return MED_display_grayscale_LUT_build_auto(slot<HIORRA>(a, 0), slot<const YT_RECT*>(a, 1),
                                                slot<med_gray_lut_params*>(a, 2), slot<PXLUT*>(a, 3));
}

int32_t MED_VOI_window_init_from_min_max_args(const uint64_t* a) {
    return MED_VOI_window_init_from_min_max(slot<med_voi_window*>(a, 0), slot<int32_t>(a, 1), slot<int32_t>(a, 2));
}

int32_t MED_VOI_window_min_get_args(const uint64_t* a) {
    return MED_VOI_window_min_get(slot<const med_voi_window*>(a, 0));
}

int32_t MED_VOI_window_max_get_args(const uint64_t* a) {
    return MED_VOI_window_max_get(slot<const med_voi_window*>(a, 0));
}

int32_t MED_modality_transform_apply_args(const uint64_t* a) {
    return MED_modality_transform_apply(slot<const med_rescale*>(a, 0), slot<const PXLUT*>(a, 1), slot<int32_t>(a, 2));
}

int32_t MED_modality_transform_apply_64_args(const uint64_t* a) {
    // The value is read as a 64-bit integer, where the form above takes 32 bits, and the result
    // pointer follows in slot 2.
    return MED_modality_transform_apply_64(slot<const med_rescale*>(a, 0), slot<int64_t>(a, 1), slot<int64_t*>(a, 2));
}

}  // namespace med
