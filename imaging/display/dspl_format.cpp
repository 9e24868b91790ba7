/*
 * Routes display work to the stage that can draw an image, through a table that maps a 16-bit
 * stage code to a row of operation pointers. Start-up fills the table. After that each stage call
 * picks a code from the image or its prepared state, copies the pointer out under the table's
 * mutex and calls it with the mutex released. A draw runs prepare first, since the state it fills
 * steers the later calls, and ends by releasing the state and the scale record. Display buffers
 * use the same table for construction and unmapping, and each carries its own named mutex.
 */
#include "dspl_format.h"

#include <cstring>

#include "dspl_output.h"
#include "dspl_stages.h"
#include "model/page_attributes.h"
#include "model/px_page.h"
#include "model/px_palette.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"
#include "dspl_exporter.h"

namespace {

// Null before start-up and after shutdown; lookups and registrations then return -1 without
// recording an error.
PXDsplFormatTable* g_table = nullptr;

// Set while the library starts or stops: nothing else can walk the table then, and a named mutex
// taken on the thread that loads or unloads the library would keep the library loaded for as
// long as that thread lives (its held list is a thread-local object with a destructor).
bool g_setting_up = false;

// The table's mutex for one walk; the stage operations run only after it is released.
class table_lock {
public:
    // During set-up the lock counts as taken without opening anything, so handle_ stays null.
    // Otherwise a result of 0 from OS_mutex_open means the mutex was not had, and callers must
    // test taken() before they touch the table.
    explicit table_lock(const PXDsplFormatTable* table)
        : taken_(g_setting_up || OS_mutex_open(table->mutex_name, 0xFFFFFFFFu, &handle_) != 0) {}
    ~table_lock() {
        if (taken_) OS_mutex_release(handle_);
    }
    bool taken() const { return taken_; }

private:
    // Declared before taken_ on purpose: members initialise in declaration order, so the null is
    // stored first and OS_mutex_open then writes the handle over it. Swapped, the null would wipe
    // out the opened handle.
    OS_mutex handle_ = nullptr;
    bool taken_;
};

// Erases the signature so that all stages fit one table. The compiler can no longer check the
// match: whoever calls a slot must cast back to the exact type of the function registered there,
// so a new entry needs the signature its slot is called with.
template <class Fn>
PXDsplOperation as_operation(Fn fn) {
    return reinterpret_cast<PXDsplOperation>(fn);
}

// For stages with nothing to free in slot 9. An empty slot would make the scale record's release
// answer -4840 whenever stage_tables is set, so a function that does nothing is registered
// instead.
int64_t weights_release_none(PXDsplScaleRecord*) { return 0; }

// The lookup of every call: -1 without a table, -4801 recorded when the mutex is not had; the
// operation (null when no record has the code) otherwise.
int64_t lookup(int16_t code, uint32_t slot, PXDsplOperation* out, bool* found = nullptr) {
    *out = nullptr;
    // Lets a caller tell an unknown stage code from a known one whose slot is empty; both give a
    // null operation and a result of 0.
    if (found) *found = false;
    if (!g_table) return -1;
    table_lock lock(g_table);
    if (!lock.taken()) return KR_ERR(-4801, 0, 0);
    // A linear walk is enough because codes are unique: registration reuses the record of a code
    // it already finds.
    for (int32_t i = 0; i < g_table->count; ++i) {
        if (g_table->records[i].stage_code != code) continue;
        if (found) *found = true;
        // A slot beyond the row is not read; the operation stays null and the result is still 0,
        // so callers decide what that means.
        if (slot < kDsplSlots) *out = g_table->records[i].slots[slot];
        return 0;
    }
    return 0;
}

// The image check and the lookup of a stage call that takes an image; missing operations record
// -4840 with the slot.
template <class Fn>
int64_t stage_operation(HIORRA image, int16_t code, uint32_t slot, Fn* out) {
    *out = nullptr;
    // The validity check is itself a pointer that may be unset; until it is set, every image is
    // refused with -4830.
    if (!iPX_image_is_valid || !iPX_image_is_valid(image)) return KR_ERR(-4830, 0, 0);
    PXDsplOperation op = nullptr;
    if (const int64_t r = lookup(code, slot, &op)) return r;
    if (!op) return KR_ERR(-4840, slot, 0);
    *out = reinterpret_cast<Fn>(op);
    return 0;
}

int16_t image_code(HIORRA image) { return static_cast<int16_t>(ORb_image_compression_type_get(image)); }

// The prepare lookup sends grey above 8 bits to the LUT stage whatever the layout.
int16_t refined_code(HIORRA image) {
    // For example, a grey page of 16 bits gives 503 even if its compression type would select
    // another stage, while grey of 8 bits keeps its own code.
    if (ORb_colorspace_get(image) == 2 && ORb_bit_depth_get(image) > 8) return 503;
    return image_code(image);
}

// The later calls of a draw go to the stage that prepared its state, so that a grey page of 32
// bits prepared by the LUT stage is not drawn by the standard stage from a state it did not make.
int16_t state_code(HIORRA image, const PXDsplStageState* state) {
    // A stage_id of 0 says nothing about who prepared the state, so the image's own code is used
    // then, as it is with no state at all.
    return state && state->stage_id != 0 ? static_cast<int16_t>(state->stage_id) : image_code(image);
}

}  // namespace

// ---- table management ------------------------------------------------------------------------

namespace {
int32_t format_manager_init();
}  // namespace

// Wraps the real work so that the flag is cleared on whichever path format_manager_init returns,
// failure included. Left set, it would make every later table_lock skip the mutex.
int32_t ORb_dspl_format_manager_init() {
    g_setting_up = true;
    const int32_t result = format_manager_init();
    g_setting_up = false;
    return result;
}

namespace {

int32_t format_manager_init() {
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    auto* table = static_cast<PXDsplFormatTable*>(KR_MEMM_ALLOC(tag, sizeof(PXDsplFormatTable)));
    if (!table) return static_cast<int32_t>(KR_ERR(-1000, 0, 0));
    // Zeroing gives a null record array and a count of 0, the empty table that the first
    // registration grows from.
    std::memset(table, 0, sizeof *table);
    table->memory_tag = static_cast<int32_t>(tag);
    if (const int32_t r = OS_mutex_ID_allocate(&table->mutex_name)) {
        KR_MEMM_FREE(tag, table);
        g_table = nullptr;
        return r;
    }
    // Must be set before the registrations below, because ORb_dspl_format_handler_set works on
    // g_table and returns -1 without it.
    g_table = table;

    struct registration {
        int16_t code;
        int32_t slot;
        PXDsplOperation operation;
    };
    const registration standard_stage[] = {
        {0, 3, as_operation(std_scale_buffer_create)},
        {0, 4, as_operation(std_scale_rows)},
        {0, 5, as_operation(std_scale_mask)},
        {0, 6, as_operation(std_scale_prepare)},
        {0, 7, as_operation(std_scale_state_release)},
        {0, 8, as_operation(std_scale_arrays_create)},
        {0, 9, as_operation(std_scale_weights_release)},
    };
    int64_t sum = 0;
    // Slots 0 to 2 construct, map and unmap a display buffer and are registered for code 0 only;
    // slots 3 to 9 are the drawing operations.
    sum += ORb_dspl_format_handler_set(0, 0, as_operation(std_buffer_construct));
    sum += ORb_dspl_format_handler_set(0, 1, as_operation(std_buffer_pixels_map));
    sum += ORb_dspl_format_handler_set(0, 2, as_operation(std_buffer_pixels_unmap));
    for (const registration& r : standard_stage) sum += ORb_dspl_format_handler_set(0, r.slot, r.operation);
    const registration others[] = {
        {500, 3, as_operation(rle_scale_buffer_create)},
        {500, 4, as_operation(rle_scale_rows)},
        {500, 5, as_operation(rle_scale_mask)},
        {500, 6, as_operation(rle_scale_prepare)},
        {500, 7, as_operation(rle_scale_state_release)},
        {500, 8, as_operation(rle_scale_arrays_create)},
        {500, 9, as_operation(rle_scale_weights_release)},
        {501, 3, as_operation(cmyk_scale_buffer_create)},
        {501, 4, as_operation(cmyk_scale_rows)},
        {501, 5, as_operation(cmyk_scale_mask)},
        {501, 6, as_operation(cmyk_scale_prepare)},
        {501, 7, as_operation(cmyk_scale_state_release)},
        {501, 8, as_operation(cmyk_scale_arrays_create)},
        {501, 9, as_operation(weights_release_none)},
        {503, 3, as_operation(med_scale_buffer_create)},
        {503, 4, as_operation(med_scale_rows)},
        {503, 5, as_operation(med_scale_mask)},
        {503, 6, as_operation(med_scale_prepare)},
        {503, 7, as_operation(med_scale_state_release)},
        {503, 8, as_operation(med_scale_arrays_create)},
        {503, 9, as_operation(weights_release_none)},
    };
    for (const registration& r : others) sum += ORb_dspl_format_handler_set(r.code, r.slot, r.operation);
    // Code 2048 gets its own record with the standard stage's drawing operations, but no buffer
    // slots.
    for (const registration& r : standard_stage) sum += ORb_dspl_format_handler_set(2048, r.slot, r.operation);
    // The results are added up and tested once, so a failed start-up returns a total rather than
    // the code of one call. The partly filled table is torn down first.
    if (sum != 0) {
        ORb_dspl_format_manager_done();
        return static_cast<int32_t>(sum);
    }
    return 0;
}

}  // namespace

int32_t ORb_dspl_format_manager_done() {
    PXDsplFormatTable* table = g_table;
    if (!table) return 0;
    // Released at shutdown or after a failed start-up, when no other thread walks the table, and
    // without the table's mutex for the reason g_setting_up gives.
    int32_t result = 0;
    // The tag and the mutex name are copied out because both live in the table, which is freed
    // before the name is.
    const auto tag = static_cast<KR_memm_tag>(table->memory_tag);
    char* name = table->mutex_name;
    if (table->records && KR_MEMM_FREE(tag, table->records)) result = static_cast<int32_t>(KR_ERR(-3030, 0, 0));
    if (KR_MEMM_FREE(tag, table)) result = static_cast<int32_t>(KR_ERR(-3030, 0, 0));
    OS_mutex_ID_free(name);
    g_table = nullptr;
    return result;
}

// Registers an operation, replacing one already in that slot. A new code gets a record with its
// other slots null. The mutex is held across the search and the growth, so two threads cannot both
// add the same code.
int64_t ORb_dspl_format_handler_set(int16_t stage_code, int32_t slot, PXDsplOperation operation) {
    if (!g_table) return -1;
    if (slot < 0 || slot >= kDsplSlots) return KR_ERR(-4825, slot, 0);
    table_lock lock(g_table);
    if (!lock.taken()) return KR_ERR(-4801, 0, 0);
    for (int32_t i = 0; i < g_table->count; ++i) {
        if (g_table->records[i].stage_code == stage_code) {
            g_table->records[i].slots[slot] = operation;
            return 0;
        }
    }
    const int64_t r = ORb_dspl_format_entry_add(g_table, stage_code);
    // A new record is appended at the end, so it is the one at count - 1.
    if (r == 0) g_table->records[g_table->count - 1].slots[slot] = operation;
    return r;
}

// Grows the array by exactly one record by copying it to a new block. The caller must hold the
// table's mutex, and pointers into the old array are dead afterwards, which is why lookups copy
// the operation out instead of keeping a record.
int64_t ORb_dspl_format_entry_add(PXDsplFormatTable* table, int16_t stage_code) {
    const auto tag = static_cast<KR_memm_tag>(table->memory_tag);
    const uint64_t bytes = (static_cast<uint64_t>(table->count) + 1) * sizeof(PXDsplStageRecord);
    auto* records = static_cast<PXDsplStageRecord*>(KR_MEMM_ALLOC(tag, bytes));
    if (!records) return KR_ERR(-1000, 0, 0);
    std::memset(records, 0, bytes);
    if (table->count) std::memcpy(records, table->records, table->count * sizeof(PXDsplStageRecord));
    int64_t result = 0;
    // If freeing the old array fails, that is reported, yet the new array is still installed and
    // counted.
    if (table->records && KR_MEMM_FREE(tag, table->records)) result = KR_ERR(-3030, 0, 0);
    table->records = records;
    records[table->count].stage_code = stage_code;
    ++table->count;
    return result;
}

int64_t ORb_dspl_format_handler_get(int16_t stage_code, uint32_t slot, PXDsplOperation* out) {
    bool found = false;
    if (const int64_t r = lookup(stage_code, slot, out, &found)) return r;
    // A slot out of range is an error only for a registered code; an unknown code gives 0 and a
    // null operation whatever the slot.
    if (found && slot >= kDsplSlots) return KR_ERR(-4825, slot, 0);
    return 0;
}

const PXDsplFormatTable* ORb_dspl_format_table_peek() { return g_table; }

// ---- display buffers -------------------------------------------------------------------------

int64_t ORb_dspl_buffer_create(int32_t width, int32_t rows, int16_t stage_code, uint16_t bits, uint8_t reserved0,
                               const int32_t reserved[4], int32_t extra_length, uint8_t reserved1,
                               int32_t palette_entries, const void* palette, const void* extra, PXDsplBuffer** out) {
    *out = nullptr;
    PXDsplOperation op = nullptr;
    if (const int64_t r = lookup(stage_code, 0, &op)) return r;
    // A code without a constructor is not an error: the result is 0 and *out stays null, so
    // callers must check the pointer as well as the result. With the start-up table this happens
    // for 500, 501, 503 and 2048.
    if (!op) return 0;
    PXDsplBuffer* buffer = nullptr;
    const int64_t r =
        reinterpret_cast<dspl_buffer_construct_fn>(op)(width, rows, stage_code, bits, reserved0, reserved, extra_length,
                                                       reserved1, palette_entries, palette, extra, &buffer);
    if (r != 0) return r;
    // The signature is stamped here and not by the constructor; ORb_dspl_buffer_delete frees
    // nothing without it.
    buffer->signature = kDsplBufferSignature;
    if (const int32_t m = OS_mutex_ID_allocate(&buffer->mutex_name)) {
        buffer->mutex_name = nullptr;
        ORb_dspl_buffer_delete(buffer);
        return m;
    }
    *out = buffer;
    return 0;
}

int64_t ORb_dspl_buffer_delete(PXDsplBuffer* buffer) {
    if (!buffer) return KR_ERR(-4830, 0, 0);
    OS_mutex handle = nullptr;
    if (OS_mutex_open(buffer->mutex_name, 0xFFFFFFFFu, &handle) == 0) return KR_ERR(-4801, 0, 0);
    int64_t result = 0;
    const bool valid = buffer->signature == kDsplBufferSignature;
    // Kept aside because the header holding it is freed below, while the name is still needed
    // after the mutex is released.
    char* name = buffer->mutex_name;
    if (!valid) {
        result = KR_ERR(-4830, 0, 0);
    } else {
        PXDsplOperation op = nullptr;
        // Takes the table's mutex while the buffer's is held. Code that needs both must keep this
        // order, buffer first, or two threads can deadlock.
        result = lookup(buffer->stage_code, 2, &op);
        if (result == 0 && op) result = reinterpret_cast<dspl_buffer_fn>(op)(buffer);
        const auto tag = static_cast<KR_memm_tag>(buffer->memory_tag);
        if (KR_MEMM_FREE(tag, buffer)) result = KR_ERR(-3030, 0, 0);
        // Runs after the header is freed and clears whatever else was allocated under the buffer's
        // tag.
        KR_memm_free_all(tag, __FILE__, __LINE__);
    }
    OS_mutex_release(handle);
    if (valid) OS_mutex_ID_free(name);
    return result;
}

// The block is laid out as header, extra bytes, then palette at 4 bytes an entry. With 12 extra
// bytes the palette starts 12 bytes past the header. With no entries the pointer is the end of the
// block and must not be read.
uint8_t* ORb_dspl_buffer_palette_get(PXDsplBuffer* buffer) {
    return reinterpret_cast<uint8_t*>(buffer + 1) + buffer->extra_length;
}

int64_t std_buffer_construct(int32_t width, int32_t rows, int16_t stage_code, uint16_t bits, uint8_t reserved0,
                             const int32_t reserved[4], int32_t extra_length, uint8_t reserved1,
                             int32_t palette_entries, const void* palette, const void* extra, PXDsplBuffer** out) {
    *out = nullptr;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return KR_ERR(-4835, bits, 0);
    // Negative sizes would wrap into huge blocks or a header that lies about its pixels.
    if (width < 0 || rows < 0 || extra_length < 0 || palette_entries < 0 || palette_entries > 256)
        return KR_ERR(-1000, 0, 0);
    // Added in 64 bits, since an extra_length near INT32_MAX plus the header would overflow 32
    // bits. A full palette of 256 entries adds 1024 bytes.
    const int64_t size = int64_t{sizeof(PXDsplBuffer)} + extra_length + 4 * int64_t{palette_entries};
    if (size > INT32_MAX) return KR_ERR(-1000, 0, 0);
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    auto* b = static_cast<PXDsplBuffer*>(KR_MEMM_ALLOC(tag, static_cast<uint64_t>(size)));
    if (!b) return KR_ERR(-1000, 0, 0);
    // Leaves pixels and section null, so the buffer has no pixels until it is mapped, and an extra
    // or palette given as a length without data reads as zeros.
    std::memset(b, 0, static_cast<std::size_t>(size));
    b->size = static_cast<int32_t>(size);
    b->memory_tag = tag;
    b->stage_code = stage_code;
    b->bits_per_pixel = bits;
    b->width = width;
    b->rows = rows;
    b->reserved0 = reserved0;
    if (reserved) std::memcpy(b->reserved, reserved, sizeof b->reserved);
    b->reserved1 = reserved1;
    b->palette_entries = palette_entries;
    b->extra_length = extra_length;
    auto* tail = reinterpret_cast<uint8_t*>(b + 1);
    if (extra_length && extra) std::memcpy(tail, extra, static_cast<std::size_t>(extra_length));
    if (palette_entries && palette)
        std::memcpy(tail + extra_length, palette, 4 * static_cast<std::size_t>(palette_entries));
    *out = b;
    return 0;
}

int64_t std_buffer_pixels_map(PXDsplBuffer* b) {
    // Mapping again replaces the old view. The fields are cleared at once so that a refusal below
    // leaves a buffer without pixels, not one pointing at an unmapped view.
    if (b->pixels) {
        OS_section_unmap(b->section, b->pixels);
        b->section = nullptr;
        b->pixels = nullptr;
        b->pixel_size = 0;
    }
    // Stride and size in 64 bits: a size that does not fit the 32-bit field is refused rather than
    // mapped short.
    const int64_t size = dspl_pixel_bytes_get(b->width, b->rows, b->bits_per_pixel);
    if (size <= 0 || size > kDsplMaxPixelBytes) return KR_ERR(-1000, 0, 0);
    b->pixel_size = static_cast<int32_t>(size);
    void* view = nullptr;
    if (!OS_section_map(static_cast<uint64_t>(size), &b->section, &view)) {
        b->pixel_size = 0;
        return KR_ERR(-1000, 0, 0);
    }
    b->pixels = static_cast<uint8_t*>(view);
    return 0;
}

// Does not clear pixels or section, because ORb_dspl_buffer_delete frees the header straight
// afterwards; the buffer's pixels must not be used after this call.
int64_t std_buffer_pixels_unmap(PXDsplBuffer* b) {
    if (b->pixels) OS_section_unmap(b->section, b->pixels);
    return 0;
}

// ---- stage calls -----------------------------------------------------------------------------

int64_t ORb_dspl_stage_prepare(HIORRA image, int32_t group_id, void* window, win::HDC dc, PXDsplGroup* group,
                               const PXDsplRect* destination, PXDsplStageState* state) {
    // Cleared before any check, so a prepare that fails early leaves memory_tag at 0 and the state
    // can still be passed to ORb_dspl_stage_release.
    if (state) std::memset(state, 0, sizeof *state);
    // Checked here as well as in stage_operation because refined_code reads the image's colour
    // space and depth before that function runs.
    if (!iPX_image_is_valid || !iPX_image_is_valid(image)) return KR_ERR(-4830, 0, 0);
    dspl_prepare_fn op;
    if (const int64_t r = stage_operation(image, refined_code(image), 6, &op)) return r;
    return op(image, group_id, window, dc, group, destination, state);
}

int64_t ORb_dspl_scale_record_prepare(HIORRA image, int32_t group_id, PXDsplGroup* group, PXDsplStageState* state,
                                      PXDsplScaleRecord* scale) {
    if (!iPX_image_is_valid || !iPX_image_is_valid(image)) return KR_ERR(-4830, 0, 0);
    // Stored in the record so that its release can find the right slot 9 later without the image
    // or the state.
    scale->stage_code = state_code(image, state);
    dspl_scale_build_fn op;
    if (const int64_t r = stage_operation(image, static_cast<int16_t>(scale->stage_code), 8, &op)) return r;
    return op(image, group_id, group, state, scale);
}

int64_t ORb_dspl_stage_buffer_create(HIORRA image, int64_t width, int64_t rows, int64_t budget, PXDsplStageState* state,
                                     PXDsplBuffer** out) {
    *out = nullptr;
    dspl_stage_buffer_create_fn op;
    if (const int64_t r = stage_operation(image, state_code(image, state), 3, &op)) return r;
    return op(image, width, rows, budget, state, out);
}

int64_t ORb_dspl_stage_rows_render(HIORRA image, PXDsplGroup* group, const PXDsplRect* tile, PXDsplStageState* state,
                                   PXDsplScaleRecord* scale, PXDsplBuffer* buffer, PX_status_callback callback,
                                   void* data) {
    dspl_rows_render_fn op;
    if (const int64_t r = stage_operation(image, state_code(image, state), 4, &op)) return r;
    return op(image, group, tile, state, scale, buffer, callback, data);
}

int64_t ORb_dspl_stage_mask_render(HIORRA image, PXDsplBuffer* buffer, PXDsplStageState* state, void* group,
                                   const PXDsplRect* tile, const uint8_t* transparent, PXDsplScaleRecord* scale,
                                   PXDsplBuffer* mask) {
    dspl_mask_render_fn op;
    if (const int64_t r = stage_operation(image, state_code(image, state), 5, &op)) return r;
    return op(image, buffer, state, group, tile, transparent, scale, mask);
}

// Finds the stage through the state's own stage_id, so the image need not exist any more. A tag of
// 0 means there is nothing to hand back, and the final clearing makes a second release a no-op.
int64_t ORb_dspl_stage_release(PXDsplStageState* state) {
    if (!state) return 0;
    int64_t result = 0;
    if (state->memory_tag != 0) {
        PXDsplOperation op = nullptr;
        result = lookup(state->stage_id, 7, &op);
        // Here -4840 is only returned, not recorded as stage_operation does.
        if (result == 0) result = op ? reinterpret_cast<dspl_state_release_fn>(op)(state) : -4840;
    }
    std::memset(state, 0, sizeof *state);
    return result;
}

int64_t ORb_dspl_scale_record_release(PXDsplScaleRecord* scale) {
    if (!scale) return 0;
    int64_t result = 0;
    if (scale->memory_tag != 0) {
        // The stage frees its own tables first, while the record is still intact; the maps are
        // then freed here under the record's tag, even if the stage's release failed. A failed
        // free of a map replaces any earlier result with -3030.
        if (scale->stage_tables) {
            PXDsplOperation op = nullptr;
            result = ORb_dspl_format_handler_get(static_cast<int16_t>(scale->stage_code), 9, &op);
            if (result == 0) result = op ? reinterpret_cast<dspl_weights_release_fn>(op)(scale) : -4840;
        }
        for (void* map : scale->maps) {
            if (map && KR_memm_free(scale->memory_tag, map, __FILE__, __LINE__)) result = -3030;
        }
    }
    std::memset(scale, 0, sizeof *scale);
    return result;
}

// ---- display layer globals -------------------------------------------------------------------

int32_t ORb_dspl_globals_init() {
    dspl_bilevel_palette_create();
    return 0;
}

int32_t ORb_dspl_globals_reset() {
    dspl_bilevel_palette_free();
    return 0;
}
