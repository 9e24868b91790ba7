/*
 * Keeps two sets of settings: one process-wide block behind g_settings, and one record per
 * instance, looked up anew for the calling thread in each access. The process-wide block holds the
 * hooks and the SIMD switch and must be created by settings_globals_init first; until then their
 * setters and getters record -1. Per-instance functions go through record_get and touch nothing in
 * the record when the look-up fails. Extension hooks run through run_hook, between taking and
 * releasing the API lock. Each block is allocated under its own memory tag, which is stored inside
 * it and later frees everything allocated under it.
 */
#include "settings.h"

#include <cstring>

#include "colour/colour_books.h"
#include "colour/icc_manager.h"
#include "kr_err.h"
#include "kr_inst.h"
#include "kr_memm.h"
#include "sync_obj.h"

namespace {

// Hook numbers with a slot, in slot order.
constexpr int32_t kHookNumbers[] = {0, 1, 2, 3, 4, 5, 6, 12, 13, 18, 19};
// Taken from the table, so a new hook number also enlarges the hooks array. The 11 numbers fill
// slots 0 to 10: hook 12 sits in slot 7 and hook 19 in slot 10.
constexpr int kHookSlots = static_cast<int>(sizeof(kHookNumbers) / sizeof(kHookNumbers[0]));

// Raw memory cleared with memset, so its members must be plain data for which all zero bits is a
// valid start; a null hook means none is set.
struct settings_globals {
    KR_memm_tag tag;
    settings_hook_fn hooks[kHookSlots];
    int32_t mmx_usage;
};

// Null before settings_globals_init and after settings_globals_done; the functions below use that
// as their test for a started library.
settings_globals* g_settings = nullptr;

// One instance's settings. settings_record_create clears it with memset and then fills in the
// non-zero defaults, so a new field starts at zero unless it is set there, and must be plain data.
struct settings_record {
    KR_memm_tag tag;
    settings_status_fn status_cb;
    void* status_user_data;
    int32_t load_color_reduction;
    int32_t load_alpha_mode;
    int32_t load_extra_mode;
    int64_t load_rect[4];  // left, top, width, height
    int64_t load_size[2];  // width, height
    // Owned copy of the caller's block, allocated under the record's tag on first use; null while
    // none is set.
    void* display_block;
    int32_t display_flags;
    int32_t display_mode;
    int32_t resolution_units;
    uint64_t magnify_width;
    uint64_t magnify_height;
    int16_t magnification;
    uint32_t magnify_round;
    uint32_t magnify_group;
    uint32_t magnify_attribute5;
    uint32_t pan_attribute0;
    uint32_t colorspace_level;
    uint32_t offscreen_draw;
    int64_t offscreen_width;
    int64_t offscreen_height;
    int32_t cut_height;
    void* cpm_globals;  // the colour manager's global profiles of this instance
};

// Turns a hook number into its index in the hooks array, for example 13 into 8. Numbers without a
// slot, such as 7, give -1, which callers must test before indexing.
int hook_slot(int32_t hook) {
    for (int i = 0; i < kHookSlots; ++i) {
        if (kHookNumbers[i] == hook) return i;
    }
    return -1;
}

// The calling thread's record, or the look-up's failure code.
int32_t record_get(settings_record** out) {
    void* data = nullptr;
    const int32_t status = KR_inst_data_lookup(KR_INST_SLOT_SETTINGS, &data);
    *out = static_cast<settings_record*>(data);
    // A look-up that succeeds but yields no data becomes -1, so a result of 0 guarantees a usable
    // pointer.
    if (status != 0) return status;
    return data ? 0 : -1;
}

// Runs a hook under the API read lock: -2903 when the lock cannot be had (the hook is skipped),
// -2904 when it cannot be released.
template <class Call>
int32_t run_hook(int32_t hook, Call&& call) {
    // Must start as null, because the getter leaves its output alone for a number without a slot.
    settings_hook_fn fn = nullptr;
    ORb_settings_hook_func_get(hook, &fn);
    if (!ORr_lock_ext(0)) {
        KR_ERR(-2903, 0, 1);
        return KR_error_check();
    }
    // With no hook set the lock is still taken and released, and the result is still the error
    // check.
    if (fn) call(fn);
    if (!ORr_unlock_ext(0)) KR_ERR_TEXT(-2904, 0, 1, "Can't unlock data");
    return KR_error_check();
}

// This is 4294967295 in 64 bits, not a 64-bit -1, so callers must compare with 0xFFFFFFFF.
constexpr uint64_t kAttributeFailure = 0xFFFFFFFFu;

}  // namespace

// ---- process-wide ----------------------------------------------------------------------------

void ORb_settings_hook_func_set(int32_t hook, settings_hook_fn fn) {
    if (!g_settings) {
        KR_ERR(-1, 0, 1);
        return;
    }
    const int slot = hook_slot(hook);
    // A null function clears the slot, and run_hook then has nothing to call. An unknown number is
    // dropped without an error.
    if (slot >= 0) g_settings->hooks[slot] = fn;
}

void ORb_settings_hook_func_get(int32_t hook, settings_hook_fn* fn) {
    if (!g_settings) {
        KR_ERR(-1, 0, 1);
        // Without the process-wide block the output is set to null, unlike the case of an unknown
        // number, which leaves it untouched.
        if (fn) *fn = nullptr;
        return;
    }
    const int slot = hook_slot(hook);
    if (slot >= 0 && fn) *fn = g_settings->hooks[slot];
}

int32_t ORb_exthook_med_dcm_params_get(void* page, void* page2, void* value1, void* value2, void* value3) {
    return run_hook(19, [&](settings_hook_fn fn) {
        // Hooks are stored under one generic type, so the pointer must be cast back to the
        // signature of its number before the call; calling through another type is undefined.
        reinterpret_cast<settings_hook_dcm_params_fn>(fn)(page, page2, value1, value2, value3);
    });
}

int32_t ORb_exthook_med_info_dup(void* page, void* new_page) {
    return run_hook(12, [&](settings_hook_fn fn) { reinterpret_cast<settings_hook_dup_fn>(fn)(page, new_page); });
}

int32_t ORr_MMX_usage_set(int32_t usage) {
    if (!g_settings) return static_cast<int32_t>(KR_ERR(-1, 0, 1));
    g_settings->mmx_usage = usage;
    return 0;
}

int32_t ORr_MMX_usage_get(int32_t* usage) {
    if (!g_settings) return static_cast<int32_t>(KR_ERR(-1, 0, 1));
    if (usage) *usage = g_settings->mmx_usage;
    return 0;
}

// The null test comes first, so the switch is read only when the block exists. Any non-zero usage
// counts as on.
bool ORr_vector_code_on() { return !g_settings || g_settings->mmx_usage != 0; }

int32_t settings_globals_init() {
    // A second start counts as a failure and leaves the existing block and its hooks as they are.
    if (g_settings) return 1;
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    auto* g = static_cast<settings_globals*>(KR_memm_alloc(tag, sizeof(settings_globals), __FILE__, __LINE__));
    if (!g) return 1;
    std::memset(g, 0, sizeof(*g));
    g->tag = tag;
    g->mmx_usage = 1;
    // Published last, once the tag and the default are in place, so no caller finds a half-filled
    // block through the pointer.
    g_settings = g;
    return 0;
}

int32_t settings_globals_done() {
    settings_globals* g = g_settings;
    if (!g) return 0;
    // The pointer is cleared before the memory goes, so later calls take the not-started path
    // instead of reading a freed block.
    g_settings = nullptr;
    return KR_memm_free_all(g->tag, __FILE__, __LINE__) >= 1 ? 1 : 0;
}

// ---- per instance ----------------------------------------------------------------------------

// The colour manager's part of the record is made and released through PX_OPTIONAL functions, so
// the runtime also links without it.
void* settings_record_create() {
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    auto* r = static_cast<settings_record*>(KR_memm_alloc(tag, sizeof(settings_record), __FILE__, __LINE__));
    if (!r) return nullptr;
    std::memset(r, 0, sizeof(*r));
    r->tag = tag;
    // Only the defaults that differ from zero are listed from here on; all other fields keep the
    // zero from the memset.
    r->display_flags = 8;
    r->display_mode = 1;
    r->resolution_units = 2;
    r->magnify_width = 200;
    r->magnify_height = 200;
    r->magnification = 8;
    r->colorspace_level = 2;
    // An absent create function leaves cpm_globals null and is no error, while one that is present
    // and returns null fails the whole record, which is then freed by its tag.
    if (PXCPMGlobals_create && !(r->cpm_globals = PXCPMGlobals_create())) {
        KR_memm_free_all(tag, __FILE__, __LINE__);
        return nullptr;
    }
    // Comes after the last step that can fail, so a failed creation has no colour books to undo.
    if (iPX_colorbooks_init) iPX_colorbooks_init();
    return r;
}

int32_t settings_record_destroy(void* record) {
    auto* r = static_cast<settings_record*>(record);
    if (!r) return 0;
    // Having no profiles to release counts as 1, so the final result depends on the memory alone
    // in that case. The profiles go first because their pointer is stored in the record that is
    // freed last.
    const int32_t profiles = r->cpm_globals && PXCPMGlobals_release ? PXCPMGlobals_release(r->cpm_globals) : 1;
    if (iPX_colorbooks_done) iPX_colorbooks_done();
    // The display block and the record are all under the record's own tag.
    return KR_memm_free_all(r->tag, __FILE__, __LINE__) >= 1 && profiles == 1 ? 1 : 0;
}

// Declares r in the surrounding function and returns from it when the look-up fails, so it fits
// only functions that return int32_t and have no outputs to fill on failure.
#define SETTINGS_RECORD_OR_RETURN(r)         \
    settings_record* r = nullptr;            \
    if (const int32_t s_ = record_get(&r)) { \
        return s_;                           \
    }

namespace {

// A whole-number setting of the calling thread's record: stored as given; read into *out when
// the caller gives a place. The look-up's failure code when the thread has no record.
template <class Field>
int32_t field_set(Field settings_record::*field, int32_t value) {
    SETTINGS_RECORD_OR_RETURN(r);
    // The cast matters for offscreen_draw, which is unsigned: -1 is stored as 0xFFFFFFFF, and
    // field_get turns it back into -1.
    r->*field = static_cast<Field>(value);
    return 0;
}

template <class Field>
int32_t field_get(Field settings_record::*field, int32_t* out) {
    SETTINGS_RECORD_OR_RETURN(r);
    if (out) *out = static_cast<int32_t>(r->*field);
    return 0;
}

}  // namespace

int32_t ORr_status_callback_set(settings_status_fn callback, void* user_data) {
    SETTINGS_RECORD_OR_RETURN(r);
    r->status_cb = callback;
    r->status_user_data = user_data;
    return 0;
}

int32_t ORr_status_callback_get(settings_status_fn* callback, void** user_data) {
    settings_record* r = nullptr;
    const int32_t status = record_get(&r);
    // The macro is not used here because the outputs must be written on failure too: both become
    // null, so a caller that ignores the status does not use a stale callback.
    if (callback) *callback = status == 0 ? r->status_cb : nullptr;
    if (user_data) *user_data = status == 0 ? r->status_user_data : nullptr;
    return status;
}

// The member pointer selects the field, so these one-line setters and getters share the same
// look-up and failure path.
int32_t ORr_load_color_reduction_set(int32_t value) { return field_set(&settings_record::load_color_reduction, value); }

int32_t ORr_load_color_reduction_get(int32_t* value) {
    return field_get(&settings_record::load_color_reduction, value);
}

int32_t iPX_load_alpha_mode_set(int32_t value) { return field_set(&settings_record::load_alpha_mode, value); }

int32_t iPX_load_alpha_mode_get(int32_t* value) { return field_get(&settings_record::load_alpha_mode, value); }

int32_t iPX_load_extra_mode_set(int32_t value) { return field_set(&settings_record::load_extra_mode, value); }

int32_t iPX_load_extra_mode_get(int32_t* value) { return field_get(&settings_record::load_extra_mode, value); }

int32_t ORr_load_rect_set(int64_t left, int64_t top, int64_t width, int64_t height) {
    SETTINGS_RECORD_OR_RETURN(r);
    // Stored without any range check; setting width and height to 0 turns the rectangle off again.
    r->load_rect[0] = left;
    r->load_rect[1] = top;
    r->load_rect[2] = width;
    r->load_rect[3] = height;
    return 0;
}

int32_t ORr_load_rect_get(int64_t* left, int64_t* top, int64_t* width, int64_t* height, int32_t* active) {
    SETTINGS_RECORD_OR_RETURN(r);
    if (left) *left = r->load_rect[0];
    if (top) *top = r->load_rect[1];
    if (width) *width = r->load_rect[2];
    if (height) *height = r->load_rect[3];
    // One non-zero side is enough: 0, 0, 0, 50 is active, while 10, 20, 0, 0 is not, since the
    // position does not count.
    if (active) *active = (r->load_rect[2] != 0 || r->load_rect[3] != 0) ? 1 : 0;
    return 0;
}

int32_t ORr_load_size_set(int64_t width, int64_t height) {
    SETTINGS_RECORD_OR_RETURN(r);
    r->load_size[0] = width;
    r->load_size[1] = height;
    return 0;
}

int32_t ORr_load_size_get(int64_t* width, int64_t* height, int32_t* active) {
    SETTINGS_RECORD_OR_RETURN(r);
    if (width) *width = r->load_size[0];
    if (height) *height = r->load_size[1];
    // Same rule as for the rectangle: 800 by 0 is active, and only 0 by 0 is not.
    if (active) *active = (r->load_size[0] != 0 || r->load_size[1] != 0) ? 1 : 0;
    return 0;
}

void ORr_display_options_set(const void* block, const int32_t* flags) {
    settings_record* r = nullptr;
    if (record_get(&r) != 0) return;
    if (block) {
        // The first block allocates the storage; later ones overwrite it in place, as the size is
        // fixed.
        if (!r->display_block) {
            r->display_block = KR_memm_alloc(r->tag, SETTINGS_DISPLAY_BLOCK_SIZE, __FILE__, __LINE__);
            if (!r->display_block) {
                // A failed allocation is recorded, but the function goes on, so the flags below
                // are still applied.
                KR_ERR(-1000, SETTINGS_DISPLAY_BLOCK_SIZE, r->tag);
            }
        }
        // Copies the full fixed size, so the caller must supply that many readable bytes and may
        // release its own block afterwards.
        if (r->display_block) std::memcpy(r->display_block, block, SETTINGS_DISPLAY_BLOCK_SIZE);
    } else if (r->display_block) {
        KR_memm_free(r->tag, r->display_block, __FILE__, __LINE__);
        // Must be null after the free, or the next set would copy into released memory instead of
        // allocating again.
        r->display_block = nullptr;
    }
    if (flags) r->display_flags = *flags;
}

int32_t ORr_display_options_get(const void** block, int32_t* flags) {
    SETTINGS_RECORD_OR_RETURN(r);
    // The instance's block is kept but never handed back.
    if (block) *block = nullptr;
    if (flags) *flags = r->display_flags;
    return 0;
}

int32_t ORr_display_mode_set(int32_t mode) {
    settings_record* r = nullptr;
    if (record_get(&r) == 0) r->display_mode = mode;
    // The result is the error check, not the look-up's code that most setters here return.
    return KR_error_check();
}

int32_t ORr_display_mode_get(int32_t* mode) {
    settings_record* r = nullptr;
    // On a failed look-up *mode keeps its old value, so callers should go by the result.
    if (record_get(&r) == 0 && mode) *mode = r->display_mode;
    return KR_error_check();
}

int32_t ORb_offscreen_draw_set(int32_t value) { return field_set(&settings_record::offscreen_draw, value); }

int32_t ORb_offscreen_draw_get(int32_t* value) { return field_get(&settings_record::offscreen_draw, value); }

int32_t ORb_offscreen_draw_dimensions_set(int64_t width, int64_t height) {
    SETTINGS_RECORD_OR_RETURN(r);
    // Zero is accepted as a size. For example, -1 and 600 change only the height.
    if (width >= 0) r->offscreen_width = width;
    if (height >= 0) r->offscreen_height = height;
    return 0;
}

int32_t ORb_offscreen_draw_dimensions_get(int64_t* width, int64_t* height) {
    SETTINGS_RECORD_OR_RETURN(r);
    if (width) *width = r->offscreen_width;
    if (height) *height = r->offscreen_height;
    return 0;
}

int32_t ORr_color_space_level_set(int32_t colorspace, int32_t level) {
    // Tested before the look-up, so a wrong colour space gives this error even on a thread without
    // a record.
    if (colorspace != 7) return static_cast<int32_t>(KR_ERR_TEXT(-2444, 0, 1, "Color space ID is not defined"));
    SETTINGS_RECORD_OR_RETURN(r);
    // Other levels are ignored silently: level 3 keeps the current one and still returns 0.
    if (level == 1 || level == 2) r->colorspace_level = static_cast<uint32_t>(level);
    return 0;
}

int32_t ORr_color_space_level_get(int32_t colorspace, int32_t* level) {
    if (colorspace != 7) return static_cast<int32_t>(KR_ERR_TEXT(-2444, 0, 1, "Color space ID is not defined"));
    SETTINGS_RECORD_OR_RETURN(r);
    if (level) *level = static_cast<int32_t>(r->colorspace_level);
    return 0;
}

int32_t ORr_resolution_units_set(int32_t units) { return field_set(&settings_record::resolution_units, units); }

int32_t ORr_resolution_units_get(int32_t* units) { return field_get(&settings_record::resolution_units, units); }

int32_t ORr_CutHeight_set(int32_t height) { return field_set(&settings_record::cut_height, height); }

int32_t ORr_CutHeight_get(int32_t* height) { return field_get(&settings_record::cut_height, height); }

void ORr_GUI_pan_attribute_set(int32_t attribute, uint64_t value) {
    settings_record* r = nullptr;
    if (record_get(&r) != 0) return;
    if (attribute != 0) {
        KR_ERR(-600, attribute, 0);
        return;
    }
    // Only the low 32 bits are kept, so 0x100000002 is stored as 2.
    r->pan_attribute0 = static_cast<uint32_t>(value);
}

uint64_t ORr_GUI_pan_attribute_get(int32_t attribute) {
    settings_record* r = nullptr;
    if (record_get(&r) != 0) return kAttributeFailure;
    if (attribute != 0) {
        KR_ERR(-600, attribute, 0);
        return kAttributeFailure;
    }
    return r->pan_attribute0;
}

void ORr_GUI_magnify_attribute_set(int32_t attribute, uint64_t value) {
    settings_record* r = nullptr;
    if (record_get(&r) != 0) return;
    switch (attribute) {
        case 0:
            // The signed comparison rejects zero and values with the top bit set, so a caller's
            // negative number cannot replace the current width; the height below follows the same
            // rule.
            if (static_cast<int64_t>(value) > 0) r->magnify_width = value;
            break;
        case 1:
            if (static_cast<int64_t>(value) > 0) r->magnify_height = value;
            break;
        case 2:
            // Only the low 16 bits count, and they are read as signed: 0xFFF8 becomes -8, while
            // 0x10000 has none of them set and changes nothing.
            if (value & 0xFFFFu) r->magnification = static_cast<int16_t>(value & 0xFFFFu);
            break;
        case 3: r->magnify_round = static_cast<uint32_t>(value); break;
        case 4: r->magnify_group = static_cast<uint32_t>(value); break;
        case 5: r->magnify_attribute5 = static_cast<uint32_t>(value); break;
        // An unknown attribute is recorded with its number, and the record stays unchanged.
        default: KR_ERR(-600, attribute, 0);
    }
}

uint64_t ORr_GUI_magnify_attribute_get(int32_t attribute) {
    settings_record* r = nullptr;
    if (record_get(&r) != 0) return kAttributeFailure;
    switch (attribute) {
        case 0: return r->magnify_width;
        case 1: return r->magnify_height;
        // Widened through a signed type, so a stored -8 comes back as 0xFFFFFFFFFFFFFFF8 and not
        // as 0xFFF8.
        case 2: return static_cast<uint64_t>(static_cast<int64_t>(r->magnification));
        case 3: return r->magnify_round;
        case 4: return r->magnify_group;
        case 5: return r->magnify_attribute5;
        default: KR_ERR(-600, attribute, 0); return kAttributeFailure;
    }
}

void* ORr_cpm_settings_get() {
    settings_record* r = nullptr;
    // The record keeps ownership: settings_record_destroy releases the profiles, so the pointer
    // must not be used after that. Null stands both for a failed look-up and for a record without
    // profiles.
    return record_get(&r) == 0 ? r->cpm_globals : nullptr;
}
