// Display groups and the get and set entries of the display API.
#include "dspl_group.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "colour/extra_channels.h"
#include "dspl_format.h"
#include "dspl_geometry.h"
#include "dspl_output.h"
#include "model/page_attributes.h"
#include "model/px_lut.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "runtime/live_objects.h"
#include "runtime/prmgrp.h"

using namespace win;

namespace {

// The two texts go with two codes: bad_option pairs this one with -600, and bad_parameter pairs
// the next one with -4880.
constexpr const char* kBadOption = "Invalid image control option ID";
constexpr const char* kBadParameter = "Incoming parameter is invalid";

// Gives null when the handle has no page or the page has no data. The record and state routines
// below turn that null into PRM_ERR_INVALID, while other callers hand it on to the storage calls
// as it is.
prmgrp* params_of(HIORRA image) {
    const PXPage* page = page_of(image);
    return page && page->Data() ? page->Data()->display_params : nullptr;
}

// Recording an error does not stop the caller. Each use has to leave by itself, skip the field, or
// note the failure, as the antialias entry does by testing the result against zero.
int32_t bad_option(int64_t value1 = 0) { return KR_FAIL_TEXT(-600, value1, 0, kBadOption); }
int32_t bad_parameter(int64_t value1 = 0) { return KR_FAIL_TEXT(-4880, value1, 0, kBadParameter); }

// A double that becomes a 32-bit count (value x scale [+ 0.5] truncated): refused when it is not
// finite or does not fit, so a hostile zoom or aspect can neither wrap nor trap.
bool scaled_fits(double value, double scale, double bias, int32_t* out) {
    // The finite test must come before the cast, because converting a NaN or an out-of-range
    // double to an integer is undefined in C++.
    if (!std::isfinite(value)) return false;
    const double v = value * scale + bias;
    // The limits are those of the truncated value, so they are not symmetric at first sight:
    // -2147483648.5 truncates to INT32_MIN and passes, while -2147483649.0 does not. On refusal
    // *out is left untouched.
    if (!std::isfinite(v) || v >= 2147483648.0 || v <= -2147483649.0) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// A layout rectangle whose corners fit in 32 bits and whose sides are not negative.
bool rect_storable(const PXDsplRect& r) {
    constexpr int64_t lo = INT32_MIN, hi = INT32_MAX;
    if (r.width < 0 || r.height < 0) return false;
    // Each part is bounded before the sums below are formed, so x + width is a sum of two values
    // of at most 32 bits and cannot overflow the 64-bit fields.
    if (r.x < lo || r.x > hi || r.y < lo || r.y > hi || r.width > hi || r.height > hi) return false;
    return r.x + r.width <= hi && r.y + r.height <= hi;
}

// Negative sides count as empty here as well, so a caller that wants to refuse them has to run
// rect_storable first.
bool rect_empty(const PXDsplRect* r) { return !r || r->width <= 0 || r->height <= 0; }

// GetObject with a null buffer returns the size of the object's data. For a palette that is the
// 2-byte entry count, for a bitmap it is sizeof(BITMAP), and a handle that is no GDI object yields
// 0. The returned size thus tells the kind of handle.
bool live_palette(void* p) { return GetObjectA(static_cast<HGDIOBJ>(p), 0, nullptr) == 2; }
bool live_bitmap(void* p) {
    return GetObjectA(static_cast<HGDIOBJ>(p), 0, nullptr) == static_cast<int>(sizeof(BITMAP));
}

// Reads the record, lets change() alter it and stores it when change() answers true.
template <class Change>
int32_t group_update(HIORRA image, int32_t group, int32_t entry, Change&& change) {
    // All set entries built on this helper work on a local copy of the record. A change() that
    // answers false therefore discards every edit it made, including partial ones, and the stored
    // group stays as it was.
    if (!dspl_image_check(image, entry)) return KR_error_check();
    PXDsplGroup g;
    if (ORb_dspl_grp_get(image, group, &g) != 0) return KR_error_check();
    if (change(g)) ORb_dspl_grp_store(image, group, &g);
    return KR_error_check();
}

// Reads the record for a get entry.
template <class Read>
int32_t group_read(HIORRA image, int32_t group, int32_t entry, Read&& read) {
    // read() is not called when the image is refused or the record cannot be had, so the caller's
    // outputs keep their old contents in that case.
    if (!dspl_image_check(image, entry)) return KR_error_check();
    PXDsplGroup g;
    if (ORb_dspl_grp_get(image, group, &g) == 0) read(g);
    return KR_error_check();
}

// Entry i maps to i, so a display table filled this way leaves sample values unchanged.
void identity_fill(uint8_t* table) {
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
}

// Adapts the typed release routine to the void* destructor signature that the parameter group
// stores with item 3. ORb_dspl_state_store gets it back from the group when it replaces the
// record.
int32_t scale_release(void* value) {
    return static_cast<int32_t>(ORb_dspl_scale_record_release(static_cast<PXDsplScaleRecord*>(value)));
}

}  // namespace

// On false the error is already recorded, so callers just return KR_error_check(). The null test
// runs first and keeps a null handle from reaching the validity call.
bool dspl_image_check(HIORRA image, int32_t entry) {
    if (image && iPX_image_is_valid(image)) return true;
    KR_ERR(-4870, reinterpret_cast<intptr_t>(image), entry);
    return false;
}

// ---- group access ----------------------------------------------------------------------------

void ORb_dspl_grp_defaults_set(HIORRA image, int32_t group, PXDsplGroup* record) {
    // Fills the whole record but does not store it; ORb_dspl_grp_get does that. Whatever is not
    // assigned below keeps the value that PXDsplGroup{} gives it.
    if (!record) return;
    *record = PXDsplGroup{};
    PXDsplGroup& g = *record;
    // Group -2 takes a plainer set of defaults: no transparency, background mode 0 and a smaller
    // antialias word.
    bool other = group == -2;
    // Group -1 stands for the calling thread's current key, so it is resolved first. A thread
    // whose key is -2 must get the same defaults as a direct request for group -2.
    if (group == -1) {
        int32_t key = -1;
        ORb_prmgrp_thread_key_get(params_of(image), -1, &key);
        other = key == -2;
    }
    g.scroll_options = 0x8080;
    const PXPage* page = page_of(image);
    const int32_t orientation = page && page->Data() ? page->Data()->orientation : 1;
    // Values outside 1 to 8 fall back to 1, so the record starts within the range that
    // iPX_dspl_orientation_set enforces.
    g.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    // Read by the masks in iPX_dspl_antialias_set_ex, 0x11001 is method 1 in the low byte, 1 in
    // the 0xF000 field and 1 in the 0xF0000 field. The other default has method 1 alone.
    g.antialias = other ? 1 : 0x11001;
    g.antialias_value1 = 50;
    PXRGBTriple colour{0, 0, 0};
    int32_t on = 0;
    // Without a page the call is skipped, and the colour stays black with transparency off.
    if (page) iPX_display_transparent_get(image, &colour, &on);
    g.transparency = on && !other ? 1 : 0;
    // The three bytes are stored blue first, then green, then red. Code that reads
    // transparent_color has to keep this order.
    g.transparent_color[0] = colour.blue;
    g.transparent_color[1] = colour.green;
    g.transparent_color[2] = colour.red;
    g.background_mode = other ? 0 : 3;
    // Sets each of the three colour bytes to 127, a mid grey, whatever the byte order.
    std::memset(g.background_color, 127, 3);
    OS_dc_mapping_get(nullptr, nullptr, &g.map_mode, &g.viewport, &g.window);
    g.rop = SRCCOPY;
    g.ppm_correct = 1;
    // Every bit starts set, so all channels are visible until the loop below clears those of the
    // masks.
    g.channel_visibility = ~uint64_t{0};
    // The count is kept in the record as a stamp: ORb_dspl_grp_get compares it with the image's
    // present count to see whether the record still fits.
    g.channel_count = static_cast<uint32_t>(ORb_channel_count_get(image));
    // Extra channels that are masks start hidden: extra channel i of e is channel c - e + i.
    int64_t extra = 0;
    PXExtraChannelInfo** infos = nullptr;
    if (page && ORb_image_extra_channel_info_count_get(image, &extra) == 0 && extra > 0 &&
        ORb_image_extra_channel_info_pointer_get(image, &infos) == 0 && infos) {
        // With 5 channels of which 2 are extra, first is 3, so extra channel 0 owns bit 3 and
        // extra channel 1 owns bit 4.
        const int64_t first = static_cast<int64_t>(g.channel_count) - extra;
        for (int64_t i = 0; i < extra; ++i) {
            int32_t type = 0;
            const int64_t bit = first + i;
            // The bit range is tested before the shift, because shifting a 64-bit value by a
            // negative amount or by 64 and more is undefined. Channels beyond 63 have no bit and
            // are passed over.
            if (infos[i] && bit >= 0 && bit < 64 && iPX_extra_channel_type_get(infos[i], &type) == 0 && type == 1)
                g.channel_visibility &= ~(uint64_t{1} << bit);
        }
    }
}

// Returns a storage status, with 0 for success, and not the thread's error count. The helpers
// above test it against 0 before they use the record.
int32_t ORb_dspl_grp_get(HIORRA image, int32_t group, PXDsplGroup* record) {
    prmgrp* params = params_of(image);
    if (!params || !record) return PRM_ERR_INVALID;
    uint32_t size = 0;
    const int32_t status = ORb_prmgrp_item_get(params, group, kDsplItemGroup, record, sizeof(*record), &size, nullptr);
    if (status != 0) return status;
    // A missing item shows up as a size that does not match, not as a failing status. A changed
    // channel count also makes the record stale: going from 3 to 4 channels replaces the group's
    // options with fresh defaults, since the visibility bits were laid out for the old channels.
    if (size == sizeof(*record) && record->channel_count == static_cast<uint32_t>(ORb_channel_count_get(image)))
        return 0;
    ORb_dspl_grp_defaults_set(image, group, record);
    return ORb_dspl_grp_store(image, group, record);
}

int32_t ORb_dspl_grp_store(HIORRA image, int32_t group, const PXDsplGroup* record) {
    prmgrp* params = params_of(image);
    if (!params || !record) return PRM_ERR_INVALID;
    return ORb_prmgrp_item_set(params, group, kDsplItemGroup, record, sizeof(*record), nullptr);
}

int32_t ORb_dspl_state_store(HIORRA image, int32_t group, PXDsplScaleRecord* scale) {
    prmgrp* params = params_of(image);
    if (!params) return PRM_ERR_INVALID;
    PXDsplScaleRecord old{};
    uint32_t size = 0;
    prm_destructor_fn release = nullptr;
    // The old record is copied out together with its destructor before the item is removed,
    // because afterwards the copy is what the release call works on.
    int32_t status = ORb_prmgrp_item_get(params, group, kDsplItemScale, &old, sizeof(old), &size, &release);
    // A missing item, one of another size or one stored without a destructor is not released here.
    if (status == 0 && size == sizeof(old) && release) {
        status += ORb_prmgrp_item_remove(params, group, kDsplItemScale);
        status += release(&old);
    }
    // A null scale ends the routine with the old record dropped and nothing put in its place. The
    // statuses are summed, so a non-zero result is a sign of failure and not one particular code.
    if (scale) status += ORb_prmgrp_item_set(params, group, kDsplItemScale, scale, sizeof(*scale), scale_release);
    return status;
}

// The scroll pointer is written at once and must not be null. The record is cleared a second time
// if the size does not match, so that bytes from a partial read cannot be taken for scroll
// positions.
int32_t ORb_dspl_scroll_record_get(HIORRA image, int32_t group, PXDsplScroll* scroll) {
    *scroll = PXDsplScroll{};
    uint32_t size = 0;
    const int32_t status =
        ORb_prmgrp_item_get(params_of(image), group, kDsplItemScroll, scroll, sizeof(*scroll), &size, nullptr);
    if (size != sizeof(*scroll)) *scroll = PXDsplScroll{};
    return status;
}

int32_t ORb_dspl_scroll_record_store(HIORRA image, int32_t group, const PXDsplScroll* scroll) {
    return ORb_prmgrp_item_set(params_of(image), group, kDsplItemScroll, scroll, sizeof(*scroll), nullptr);
}

// ---- entries ---------------------------------------------------------------------------------

int32_t iPX_dspl_grp_reset(HIORRA image, int32_t group) {
    if (!dspl_image_check(image, 1000)) return KR_error_check();
    ORb_prmgrp_key_reset(params_of(image), group);
    return KR_error_check();
}

// The second argument is unnamed and plays no part; the search is given start alone. The result is
// preset to -1, and id receives that if the storage call writes no key.
int32_t iPX_dspl_free_grp_id_get(HIORRA image, int32_t, int32_t start, int32_t* id) {
    if (!dspl_image_check(image, 1001)) return KR_error_check();
    int32_t key = -1;
    ORb_prmgrp_free_id_get(params_of(image), start, &key);
    if (id) *id = key;
    return KR_error_check();
}

int32_t iPX_dspl_layout_get(HIORRA image, int32_t group, PXDsplRect* image_rect, PXDsplRect* device_rect,
                            PXDsplRect* clip_rect, uint32_t* fit, uint32_t* alignment, uint32_t* ignore_aspect,
                            double* aspect) {
    return group_read(image, group, 5, [&](const PXDsplGroup& g) {
        if (image_rect) {
            *image_rect = g.image_rect;
            // Only a stored negative side is reported as the full image. A zero rectangle, which
            // iPX_dspl_layout_set writes for "the whole", is handed back as zeros.
            if (g.image_rect.width < 0 || g.image_rect.height < 0)
                *image_rect = PXDsplRect{0, 0, ORb_width_get(image), ORb_height_get(image)};
        }
        if (device_rect) *device_rect = g.device_rect;
        if (clip_rect) *clip_rect = g.clip_rect;
        if (fit) *fit = g.fit_mode;
        if (alignment) *alignment = g.alignment;
        if (ignore_aspect) *ignore_aspect = g.ignore_aspect;
        // The ratio is stored as a fraction, so 15000 over 10000 comes back as 1.5. A zero
        // denominator means that no aspect is set and is reported as 0.0.
        if (aspect) *aspect = g.aspect_den ? static_cast<double>(g.aspect_num) / g.aspect_den : 0.0;
    });
}

int32_t iPX_dspl_layout_set(HIORRA image, int32_t group, uint32_t flags, const PXDsplRect* image_rect,
                            const PXDsplRect* device_rect, const PXDsplRect* clip_rect, uint32_t fit,
                            uint32_t alignment, uint32_t ignore_aspect, double aspect) {
    // Each flag bit picks one field, and fields without their bit are not looked at. The parts are
    // judged one by one: with flags 0x03, a bad image rectangle records an error while a good
    // device rectangle is still stored.
    return group_update(image, group, 6, [&](PXDsplGroup& g) {
        bool changed = false;
        // An empty rectangle (a zero side, or none) means "the whole"; a negative side or corners
        // beyond 32 bits are refused.
        const auto set_rect = [&](const PXDsplRect* r, PXDsplRect& field, bool clip_to_image) {
            // This must precede the empty test, since rect_empty would accept a negative side as
            // "the whole" instead of refusing it.
            if (r && !rect_storable(*r)) {
                bad_option();
                return;
            }
            if (rect_empty(r)) {
                field = PXDsplRect{0, 0, 0, 0};
                changed = true;
                return;
            }
            PXDsplRect v = *r;
            if (clip_to_image) {
                // Example: on a 100 x 80 image, the rectangle at (-10, 20) with sides 50 x 100
                // gives corners (0, 20) and (40, 80), so it is stored as (0, 20) with sides 40 x
                // 60. A rectangle that lies wholly outside the image is refused rather than
                // widened to the whole.
                const PXDsplRect whole{0, 0, ORb_width_get(image), ORb_height_get(image)};
                const int64_t x0 = std::max(v.x, whole.x), y0 = std::max(v.y, whole.y);
                const int64_t x1 = std::min(v.x + v.width, whole.width), y1 = std::min(v.y + v.height, whole.height);
                if (x1 <= x0 || y1 <= y0) {
                    bad_option();
                    return;
                }
                v = PXDsplRect{x0, y0, x1 - x0, y1 - y0};
            }
            field = v;
            changed = true;
        };
        if (flags & 0x01) set_rect(image_rect, g.image_rect, true);
        if (flags & 0x02) set_rect(device_rect, g.device_rect, false);
        if (flags & 0x04) set_rect(clip_rect, g.clip_rect, false);
        if (flags & 0x08) {
            if (fit > 3) {
                bad_option(fit);
            } else if (g.fit_mode != fit) {
                g.fit_mode = fit;
                changed = true;
            }
        }
        if (flags & 0x10) {
            // The high and the low nibble are two separate choices from 0 to 2. 0x12 is accepted
            // as 1 and 2, while 0x30 is refused because its high nibble is 3.
            const uint32_t h = alignment >> 4, v = alignment & 0x0F;
            if (alignment > 0xFF || h > 2 || v > 2) {
                bad_option(alignment);
            } else if (g.alignment != alignment) {
                g.alignment = alignment;
                changed = true;
            }
        }
        if (flags & 0x20) {
            if (ignore_aspect > 1) {
                bad_option(ignore_aspect);
            } else if (g.ignore_aspect != ignore_aspect) {
                g.ignore_aspect = ignore_aspect;
                changed = true;
            }
        }
        if (flags & 0x80) {
            int32_t num = 0;
            // The aspect is kept in steps of 1/10000: 1.5 becomes 15000 over 10000, and 0.00005
            // truncates to 0 and is refused. A NaN fails the first comparison.
            if (aspect > 0 && scaled_fits(aspect, 10000.0, 0.0, &num) && num > 0) {
                g.aspect_num = num;
                g.aspect_den = 10000;
                return true;
            }
            bad_option();
        }
        return changed;
    });
}

int32_t iPX_dspl_orientation_get(HIORRA image, int32_t group, int32_t* orientation) {
    return group_read(image, group, 11, [&](const PXDsplGroup& g) {
        if (orientation) *orientation = g.orientation;
    });
}

int32_t iPX_dspl_orientation_set(HIORRA image, int32_t group, int32_t orientation) {
    return group_update(image, group, 12, [&](PXDsplGroup& g) {
        // The eight accepted values are checked before the comparison with the present one, so a
        // bad value is reported even though nothing would be stored.
        if (orientation < 1 || orientation > 8) {
            KR_ERR(-4850, orientation, 0);
            return false;
        }
        if (g.orientation == orientation) return false;
        g.orientation = orientation;
        return true;
    });
}

int32_t iPX_dspl_zoom_set(HIORRA image, int32_t group, uint32_t mode, double horizontal, double vertical) {
    return group_update(image, group, 14, [&](PXDsplGroup& g) {
        // The mode is made of two bits, 0x10 for the horizontal factor and 0x01 for the vertical
        // one, which leaves 0, 1, 16 and 17 as the legal values.
        if (mode != 0 && mode != 1 && mode != 16 && mode != 17) {
            bad_option(mode);
            return false;
        }
        // Both factors are checked before anything changes: a hostile one leaves the group as it was.
        int32_t nh = 0, nv = 0;
        // Factors are held in millionths and rounded by the 0.5: 2.5 becomes 2500000 over 1000000.
        // The 32-bit numerator limits a factor to a little over 2147. Zero or a negative factor
        // leaves nh or nv at 0, which later means "keep the old one".
        if (!std::isfinite(horizontal) || !std::isfinite(vertical) ||
            (horizontal > 0 && !scaled_fits(horizontal, 1e6, 0.5, &nh)) ||
            (vertical > 0 && !scaled_fits(vertical, 1e6, 0.5, &nv))) {
            bad_option();
            return false;
        }
        // A factor the mode puts in force must be a zoom: 0, a negative one or one that rounds to
        // nothing would otherwise be dropped in silence and the old factor drawn.
        if (((mode & 0x10) && nh <= 0) || ((mode & 0x01) && nv <= 0)) {
            bad_option();
            return false;
        }
        bool changed = g.zoom_mode != mode;
        g.zoom_mode = mode;
        // A positive factor is stored even when the mode does not put it in force, so a later call
        // can switch it on only by giving a valid factor again.
        if (nh > 0) {
            g.zoom_h_num = nh;
            g.zoom_h_den = 1000000;
            changed = true;
        }
        if (nv > 0) {
            g.zoom_v_num = nv;
            g.zoom_v_den = 1000000;
            changed = true;
        }
        return changed;
    });
}

int32_t iPX_dspl_transparency_get(HIORRA image, int32_t group, uint32_t* flags, uint8_t* colour, HIORRA* overlay,
                                  PXDsplRect* overlay_rect, int64_t* overlay_offset) {
    return group_read(image, group, 18, [&](const PXDsplGroup& g) {
        if (flags) *flags = static_cast<uint32_t>(g.transparency);
        if (colour) std::memcpy(colour, g.transparent_color, 3);
        if (overlay) *overlay = g.overlay_image;
        if (overlay_rect) *overlay_rect = g.overlay_rect;
        // Copies the whole offset array, so the caller's buffer has to be as large as the field
        // and not just one value.
        if (overlay_offset) std::memcpy(overlay_offset, g.overlay_offset, sizeof(g.overlay_offset));
    });
}

int32_t iPX_dspl_transparency_set(HIORRA image, int32_t group, uint32_t flags, const uint8_t* colour, HIORRA overlay,
                                  const PXDsplRect* overlay_rect, const int64_t* overlay_offset) {
    return group_update(image, group, 19, [&](PXDsplGroup& g) {
        g.transparency = static_cast<int32_t>(flags);
        if (colour) std::memcpy(g.transparent_color, colour, 3);
        // Bit 0x10 of the flags survives only with a valid overlay and a non-empty rectangle.
        // Otherwise the bit is cleared while the overlay fields of an earlier call stay in the
        // record, so the bit has to be tested before those fields are used.
        if (overlay && iPX_image_is_valid(overlay)) {
            PXDsplRect r{0, 0, ORb_width_get(overlay), ORb_height_get(overlay)};
            // Starting from the overlay's full size keeps the stored rectangle within the overlay.
            // A null or empty request leaves the full size in force.
            if (!rect_empty(overlay_rect)) ORb_rect_intersect(&r, overlay_rect);
            if (rect_empty(&r)) {
                g.transparency &= ~0x10;
            } else {
                g.overlay_image = overlay;
                g.overlay_rect = r;
                g.overlay_offset[0] = overlay_offset ? overlay_offset[0] : 0;
                g.overlay_offset[1] = overlay_offset ? overlay_offset[1] : 0;
            }
        } else {
            g.transparency &= ~0x10;
        }
        return true;
    });
}

int32_t iPX_dspl_background_get(HIORRA image, int32_t group, uint32_t* mode, uint8_t* colour, void** pattern) {
    return group_read(image, group, 20, [&](const PXDsplGroup& g) {
        if (mode) *mode = static_cast<uint32_t>(g.background_mode);
        if (colour) std::memcpy(colour, g.background_color, 3);
        if (pattern) *pattern = g.background_pattern;
    });
}

int32_t iPX_dspl_background_set(HIORRA image, int32_t group, uint32_t mode, const uint8_t* colour, void* pattern) {
    return group_update(image, group, 21, [&](PXDsplGroup& g) {
        // The pattern is painted later: a handle that is not a live bitmap is refused now.
        if (pattern && !live_bitmap(pattern)) {
            bad_parameter(reinterpret_cast<intptr_t>(pattern));
            return false;
        }
        g.background_mode = static_cast<int32_t>(mode);
        // A null pattern is accepted and clears the earlier one, whereas a null colour keeps the
        // colour that was there. The record holds just the handle, so the bitmap has to outlive
        // its use by the group.
        g.background_pattern = static_cast<HBITMAP>(pattern);
        if (colour) std::memcpy(g.background_color, colour, 3);
        return true;
    });
}

int32_t iPX_dspl_foreground_get(HIORRA image, int32_t group, uint8_t* colour) {
    return group_read(image, group, 20, [&](const PXDsplGroup& g) {
        if (colour) std::memcpy(colour, g.foreground_color, 3);
    });
}

int32_t iPX_dspl_foreground_set(HIORRA image, int32_t group, const uint8_t* colour) {
    return group_update(image, group, 21, [&](PXDsplGroup& g) {
        // A null colour is not an error here: nothing is stored and nothing is recorded.
        if (!colour) return false;
        std::memcpy(g.foreground_color, colour, 3);
        return true;
    });
}

int32_t iPX_dspl_LUT_set(HIORRA image, int32_t group, uint32_t flags, const uint8_t* table1, const uint8_t* table2,
                         const uint8_t* table3) {
    if (!dspl_image_check(image, 22)) return KR_error_check();
    PXDsplLUT lut;
    uint32_t size = 0;
    prmgrp* params = params_of(image);
    if (ORb_prmgrp_item_get(params, group, kDsplItemLUT, &lut, sizeof(lut), &size, nullptr) != 0)
        return KR_error_check();
    // The local tables are not initialised, so without a full stored record they must be filled
    // before the selected ones are replaced. Otherwise the unselected tables would be stored as
    // garbage.
    if (size != sizeof(lut))
        for (auto& t : lut.tables) identity_fill(t);
    const uint8_t* given[3] = {table1, table2, table3};
    for (int i = 0; i < 3; ++i) {
        // Bits 0, 1 and 2 select the three tables. A selected table given as null goes back to
        // identity, and an unselected one keeps its contents even if a pointer was passed. Each
        // pointer that is given must reach 256 bytes.
        if (!(flags & (1u << i))) continue;
        if (given[i]) {
            std::memcpy(lut.tables[i], given[i], 256);
        } else {
            identity_fill(lut.tables[i]);
        }
    }
    ORb_prmgrp_item_set(params, group, kDsplItemLUT, &lut, sizeof(lut), nullptr);
    return KR_error_check();
}

int32_t iPX_dspl_LUT_get(HIORRA image, int32_t group, uint8_t* table1, uint8_t* table2, uint8_t* table3) {
    if (!dspl_image_check(image, 23)) return KR_error_check();
    PXDsplLUT lut;
    uint32_t size = 0;
    if (ORb_prmgrp_item_get(params_of(image), group, kDsplItemLUT, &lut, sizeof(lut), &size, nullptr) != 0)
        return KR_error_check();
    // A group without stored tables answers with identity tables; unlike the group record, these
    // are not written back.
    if (size != sizeof(lut))
        for (auto& t : lut.tables) identity_fill(t);
    uint8_t* out[3] = {table1, table2, table3};
    for (int i = 0; i < 3; ++i)
        if (out[i]) std::memcpy(out[i], lut.tables[i], 256);
    return KR_error_check();
}

int32_t iPX_dspl_gamma_correction_LUT_build(double slope, double offset, double power, uint8_t* table) {
    if (power < 0 || !std::isfinite(power) || !std::isfinite(slope) || !std::isfinite(offset)) {
        // The power is shown in the error only when it can be converted to an integer without
        // overflow; otherwise 0 is reported.
        const int64_t shown = std::isfinite(power) && std::fabs(power) < 2e9 ? static_cast<int64_t>(power) : 0;
        KR_ERR_TEXT(-3320, 1, shown, "Parameters are out of limits");
        return KR_error_check();
    }
    // The parameters are checked before this test, so a call with a null table can serve to
    // validate them.
    if (!table) return KR_error_check();
    // A negative base can be raised to a whole power but not to a fractional one, for which
    // std::pow gives NaN. The loop leaves such entries at 0.
    const bool whole = power == std::floor(power);
    for (int i = 0; i < 256; ++i) {
        const double v = i * std::fabs(slope) + offset;
        double e = 0;
        // With slope 1, offset 0 and power 2, entry 128 is 255 x (128/255)^2 = 64.25 and is stored
        // as 64. With offset -51 instead, entry 0 has a base of -0.2 and yields 10.2, stored as
        // 10.
        if (v >= 0 || whole) e = 255.0 * std::pow(v / 255.0, power);
        // Written as a negated test so that a NaN also ends up as 0. Both clamps are needed before
        // the cast to a byte.
        if (!(e > 0)) e = 0;
        if (e > 255) e = 255;
        // The slope's size is used in the formula and its sign here: a slope that is not positive
        // writes the curve in reverse, so the result for 128 goes to entry 127.
        table[slope > 0 ? i : 255 - i] = static_cast<uint8_t>(e);
    }
    return KR_error_check();
}

int32_t iPX_dspl_gamma_correction_set(HIORRA image, int32_t group, uint32_t flags, double slope, double offset,
                                      double power) {
    if (!dspl_image_check(image, 24)) return KR_error_check();
    // With no table selected the curve parameters are not examined at all, and the call passes
    // through to iPX_dspl_LUT_set, which changes no table.
    if (!(flags & 0x07)) return iPX_dspl_LUT_set(image, group, flags, nullptr, nullptr, nullptr);
    uint8_t table[256];
    // One curve is built and used for each selected table. It is stored only if the build returns
    // a zero error count, because a refused build leaves the local table unfilled.
    if (iPX_dspl_gamma_correction_LUT_build(slope, offset, power, table) == 0)
        iPX_dspl_LUT_set(image, group, flags, table, table, table);
    return KR_error_check();
}

int32_t iPX_dspl_dithering_get(HIORRA image, int32_t group, uint32_t* dithering) {
    return group_read(image, group, 25, [&](const PXDsplGroup& g) {
        if (dithering) *dithering = g.dithering;
    });
}

int32_t iPX_dspl_dithering_set(HIORRA image, int32_t group, uint32_t dithering) {
    return group_update(image, group, 26, [&](PXDsplGroup& g) {
        // The low byte is the part with a limit, 0 to 4. Bits 8 and 9 are stored beside it and
        // higher bits are dropped without an error: 0x1203 is stored as 0x203.
        if ((dithering & 0xFF) > 4) {
            bad_parameter(dithering);
            return false;
        }
        g.dithering = dithering & 0x3FF;
        return true;
    });
}

int32_t iPX_dspl_antialias_get_ex(HIORRA image, int32_t group, int32_t* word, int32_t* value1, int32_t* value2) {
    return group_read(image, group, 27, [&](const PXDsplGroup& g) {
        if (word) *word = g.antialias;
        if (value1) *value1 = g.antialias_value1;
        if (value2) *value2 = g.antialias_value2;
    });
}

int32_t iPX_dspl_antialias_set_ex(HIORRA image, int32_t group, int32_t word, int32_t value1, int32_t value2) {
    return group_update(image, group, 28, [&](PXDsplGroup& g) {
        // All parts are checked even after one fails, so a single call can record several errors.
        // Since the lambda then answers false, none of the edits made to the copy is stored.
        bool failed = false;
        // The new word is built on the old one, so bits outside the fields handled below are
        // carried over from the stored value.
        auto w = static_cast<uint32_t>(g.antialias);
        const auto a = static_cast<uint32_t>(word);
        const uint32_t method = a & 0xFF;
        if (method <= 3) {
            w = (w & ~0xFFu) | method;
        } else {
            failed = bad_parameter(word) != 0;
        }
        w = (w & ~0x100u) | (a & 0x100u);
        w = (w & ~0xF0000u) | (a & 0xF0000u);
        // The unsigned cast covers both ends of the range 0 to 100 with one comparison: -1 turns
        // into 4294967295 and is refused.
        if (static_cast<uint32_t>(value1) > 100) {
            failed = bad_parameter(value1) != 0;
        } else {
            g.antialias_value1 = value1;
        }
        if (static_cast<uint32_t>(value2) > 100) {
            failed = bad_parameter(value2) != 0;
        } else {
            g.antialias_value2 = value2;
        }
        w &= ~0xF000u;
        // This field can be 0 or 1 only. Example: word 0x2102 has a valid method 2, but its field
        // value 2 here makes the whole call fail.
        if ((a & 0xF000u) == 0x1000u) {
            w |= 0x1000u;
        } else if (a & 0xF000u) {
            failed = bad_parameter(word) != 0;
        }
        g.antialias = static_cast<int32_t>(w);
        return !failed;
    });
}

int32_t iPX_dspl_palette_get(HIORRA image, int32_t group, uint32_t* mode, void** palette) {
    return group_read(image, group, 29, [&](const PXDsplGroup& g) {
        if (mode) *mode = static_cast<uint32_t>(g.palette_mode);
        if (palette) *palette = g.palette;
    });
}

int32_t iPX_dspl_palette_set(HIORRA image, int32_t group, uint32_t mode, void* palette) {
    return group_update(image, group, 30, [&](PXDsplGroup& g) {
        if (mode > 2) {
            bad_parameter(mode);
            return false;
        }
        // The painters select this palette later: one that is not a live palette is refused now.
        if (palette && !live_palette(palette)) {
            bad_parameter(reinterpret_cast<intptr_t>(palette));
            return false;
        }
        // A null palette passes the check above and clears the stored one. As with the background
        // pattern, the record keeps just the handle.
        g.palette_mode = static_cast<int32_t>(mode);
        g.palette = static_cast<HPALETTE>(palette);
        return true;
    });
}

int32_t iPX_dspl_ROP_set(HIORRA image, int32_t group, uint32_t rop) {
    return group_update(image, group, 32, [&](PXDsplGroup& g) {
        g.rop = rop;
        return true;
    });
}

int32_t iPX_dspl_ROP_get(HIORRA image, int32_t group, uint32_t* rop) {
    // The reader below writes through rop without a test, so null is sorted out first. The image
    // is still checked, so that a bad handle is reported all the same.
    if (!rop) {
        dspl_image_check(image, 33);
        return KR_error_check();
    }
    return group_read(image, group, 33, [&](const PXDsplGroup& g) { *rop = g.rop; });
}

int32_t iPX_dspl_PPM_correct_set(HIORRA image, int32_t group, uint32_t flag) {
    return group_update(image, group, 34, [&](PXDsplGroup& g) {
        g.ppm_correct = flag;
        return true;
    });
}

int32_t iPX_dspl_PPM_correct_get(HIORRA image, int32_t group, uint32_t* flag) {
    // Same order as in iPX_dspl_ROP_get: the null output skips the read but not the image check.
    if (!flag) {
        dspl_image_check(image, 35);
        return KR_error_check();
    }
    return group_read(image, group, 35, [&](const PXDsplGroup& g) { *flag = g.ppm_correct; });
}

int32_t iPX_dspl_mapmode_set(HIORRA image, int32_t group, uint32_t mode, const PXDsplMapping* viewport,
                             const PXDsplMapping* window) {
    return group_update(image, group, 36, [&](PXDsplGroup& g) {
        // The mode is replaced on each call, while a null viewport or window keeps the mapping
        // already in the record.
        g.map_mode = mode;
        if (viewport) g.viewport = *viewport;
        if (window) g.window = *window;
        return true;
    });
}

int32_t iPX_dspl_mapmode_get(HIORRA image, int32_t group, uint32_t* mode, PXDsplMapping* viewport,
                             PXDsplMapping* window) {
    return group_read(image, group, 37, [&](const PXDsplGroup& g) {
        if (mode) *mode = g.map_mode;
        if (viewport) *viewport = g.viewport;
        if (window) *window = g.window;
    });
}

int32_t iPX_dspl_channel_visibility_get(HIORRA image, int32_t group, uint32_t channel, uint64_t* visible) {
    return group_read(image, group, 20, [&](const PXDsplGroup& g) {
        // The answer is the channel's bit in its place, not 1: a visible channel 5 gives 32.
        // Callers should test for non-zero and not narrow the value to 32 bits. For channel 64 and
        // up nothing is written.
        if (channel >= 64 || !visible) return;
        *visible = g.channel_visibility & (uint64_t{1} << channel);
    });
}

int32_t iPX_dspl_channel_visibility_set(HIORRA image, int32_t group, uint32_t channel, int32_t visible) {
    return group_update(image, group, 21, [&](PXDsplGroup& g) {
        // The limit guards the shift below, which is undefined for 64 and more. Such a channel is
        // ignored without an error.
        if (channel >= 64) return false;
        const uint64_t bit = uint64_t{1} << channel;
        g.channel_visibility = visible ? g.channel_visibility | bit : g.channel_visibility & ~bit;
        return true;
    });
}

// ---- the grey-scale look-up table (item 6) ----------------------------------------------------

int32_t iPX_dspl_grayscale_LUT_update_from(HIORRA image, int32_t group, const PXLUT* lut) {
    if (!dspl_image_check(image, 0)) return KR_error_check();
    prmgrp* params = params_of(image);
    if (!lut) {
        ORb_prmgrp_item_remove(params, group, kDsplItemGreyLUT);
        return KR_error_check();
    }
    if (!iPX_LUT_is_valid(lut)) {
        bad_parameter(reinterpret_cast<intptr_t>(lut));
        return KR_error_check();
    }
    // Both output checks run before the exit, so a LUT with a wrong depth and signed output gets
    // both errors recorded.
    bool ok = true;
    if (iPX_LUT_output_depth_get(lut) != 8) ok = KR_ERR_TEXT(-401, 0, 0, "LUT output depth must be 8.") == 0;
    if (iPX_LUT_output_is_signed_get(lut)) ok = KR_ERR_TEXT(-401, 0, 0, "LUT output must be unsigned.") == 0;
    if (!ok) return KR_error_check();
    const int64_t d = iPX_LUT_input_depth_get(lut);
    // Up to 8 input bits are kept as 256 entries, 9 to 16 as 65,536; a deeper table has no room.
    const int64_t w = d <= 8 ? 8 : d <= 16 ? 16 : 0;
    if (w == 0) {
        bad_parameter(d);
        return KR_error_check();
    }
    std::vector<uint8_t> bytes(size_t{1} << w);
    // The expansion goes into a local buffer, so a failure here leaves the group's earlier table
    // in force.
    if (iPX_LUT_expand_to_byte_array(lut, w, static_cast<int64_t>(bytes.size()), bytes.data()) != 0)
        return KR_error_check();
    ORb_prmgrp_item_set(params, group, kDsplItemGreyLUT, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
    return KR_error_check();
}

int32_t iPX_dspl_grayscale_LUT_exists(HIORRA image, int32_t group) {
    if (!dspl_image_check(image, 0)) return 0;
    uint32_t size = 0;
    // A null buffer of size 0 asks for the item's size alone. The result is a plain yes or no, so
    // a refused image also answers 0, with the error recorded by the check.
    ORb_prmgrp_item_get(params_of(image), group, kDsplItemGreyLUT, nullptr, 0, &size, nullptr);
    return size > 0 ? 1 : 0;
}

int32_t iPX_dspl_grayscale_LUT_copy_get(HIORRA image, int32_t group, PXLUT** out) {
    // Cleared before any check, so the failing paths below leave the caller with null and not with
    // a stale pointer.
    if (out) *out = nullptr;
    if (!dspl_image_check(image, 0)) return KR_error_check();
    prmgrp* params = params_of(image);
    uint32_t size = 0;
    ORb_prmgrp_item_get(params, group, kDsplItemGreyLUT, nullptr, 0, &size, nullptr);
    if (size == 0) {
        KR_ERR_TEXT(-4850, 0, 0, "This display group does not have a grayscale LUT.");
        return KR_error_check();
    }
    // A null out turns the call into a test: it records an error if there is no table and
    // otherwise does nothing.
    if (!out) return KR_error_check();
    // Sized from the query above, since the stored table may have 256 or 65,536 bytes.
    std::vector<uint8_t> bytes(size);
    if (ORb_prmgrp_item_get(params, group, kDsplItemGreyLUT, bytes.data(), size, &size, nullptr) != 0)
        return KR_error_check();
    // The stored bytes keep the order of the table they came from, so a signed image's copy has
    // signed input again and answers for the same sample values.
    int32_t is_signed = 0;
    iPX_image_is_signed_get(image, &is_signed);
    PXLUT* lut = nullptr;
    if (iPX_LUT_create(16, is_signed != 0, 8, 0, &lut) != 0 || !lut) return KR_error_check();
    if (iPX_LUT_update_from_byte_array(lut, static_cast<int64_t>(bytes.size()), bytes.data()) != 0) {
        // The new LUT has not been handed to the caller yet, so it has to be destroyed here or it
        // would leak.
        iPX_LUT_destroy(lut);
        return KR_error_check();
    }
    *out = lut;
    return KR_error_check();
}
