// The flat element lists and the data set record. Every allocation an operation needs is made
// before the list is touched, so an operation that cannot get memory leaves the list as it was.
#include "dataset.h"

#include <algorithm>
#include <cstring>

#include "med_core.h"
#include "tagutils.h"

namespace med {

namespace {

// Stores DICOM elements in flat arrays where nesting is a level number, not a tree of pointers: a
// sequence or item is followed by its deeper entries and closed by a delimiter one level down.
// List functions read, insert and move relative to one shared cursor, current, so a call's result
// depends on the moves before it. A data set record holds two such lists, file meta and main, plus
// cached pixel attributes that its insert and set calls refresh. Memory goes under the record's
// tag, and failures add to an error count that many calls return.
constexpr uint64_t kMaxStoredLength = 0xFFFFFFFEull;

uint16_t group_of(uint32_t tag) { return static_cast<uint16_t>(tag >> 16); }
uint16_t element_of(uint32_t tag) { return static_cast<uint16_t>(tag & 0xFFFF); }
bool is_item_tag(uint32_t tag) {
    return tag == DCM_TAG_ITEM || tag == DCM_TAG_ITEM_DELIMITATION || tag == DCM_TAG_SEQUENCE_DELIMITATION;
}

// A zero-filled block under tag, or null with 22051 and -1000 recorded.
void* alloc_zeroed(KR_memm_tag tag, uint64_t size, int32_t code = 22051) {
    // A size of 0 still asks for one byte, so a null result means failure and not an empty
    // request. With code 0 the first error is left out, but -1000 is still recorded.
    void* block =
        size > static_cast<uint64_t>(PTRDIFF_MAX) ? nullptr : p_KR_memm_alloc(tag, size ? size : 1, __FILE__, __LINE__);
    if (!block) {
        if (code) MED_ERR(code, static_cast<int64_t>(tag), static_cast<int64_t>(size));
        MED_ERR(-1000, static_cast<int64_t>(tag), static_cast<int64_t>(size));
        return nullptr;
    }
    std::memset(block, 0, size ? size : 1);
    return block;
}

void free_block(KR_memm_tag tag, void* block) {
    if (block) p_KR_memm_free(tag, block, __FILE__, __LINE__);
}

// Decides whether the value field of an entry means anything. Sequences, delimiters and elements
// of undefined length carry no bytes of their own; an item does so when its VR is OB, as the
// fragments of encapsulated pixel data do.
bool holds_value(uint16_t vr, uint32_t tag, uint32_t length) {
    if (length == DCM_UNDEFINED_LENGTH || vr == DCM_VR_SQ) return false;
    return !is_item_tag(tag) || (tag == DCM_TAG_ITEM && vr == DCM_VR_OB);
}

// Nothing in the entry flags ownership of a buffer: it follows from vr, tag and length together.
// So free_value must run before any of these three is overwritten, or a long value would be taken
// for an inline one and its buffer lost.
bool has_own_buffer(const DCM_DE& e) {
    return holds_value(e.vr, e.tag, e.length) && e.length > DCM_INLINE_VALUE && e.value.buffer;
}

void free_value(KR_memm_tag tag, DCM_DE& e) {
    if (has_own_buffer(e)) free_block(tag, e.value.buffer);
    // Clearing the whole value field drops the old pointer, so a second call on the same entry
    // frees nothing.
    std::memset(&e.value, 0, sizeof(e.value));
}

// A value made ready for an entry: its padded length, and its own buffer when it is long.
struct prepared_value {
    bool store = false;
    uint32_t length = 0;
    uint8_t* buffer = nullptr;
};

// Pads an odd length by one byte (0 for OB and UI, a blank otherwise); false with the errors
// recorded when a buffer was needed and could not be had.
bool prepare_value(KR_memm_tag tag, uint32_t tag_number, uint16_t vr, const void* value, uint32_t length,
                   prepared_value* out) {
    *out = {};
    out->length = length;
    // Without bytes to store, the stated length is kept unpadded and store stays false. An entry
    // filled from this has its value field zeroed, so a long one has a null buffer and
    // DCM_DE_value gives null for it.
    if (!value || !holds_value(vr, tag_number, length)) return true;
    // DICOM values have even length, so 5 becomes 6 and 4 stays 4. The sum is done in 64 bits so
    // that the largest 32-bit length cannot wrap to 0 before the limit check.
    const uint64_t padded = length + uint64_t{length & 1u};
    if (padded > kMaxStoredLength) {
        MED_ERR(22051, static_cast<int64_t>(tag), static_cast<int64_t>(padded));
        return false;
    }
    out->store = true;
    out->length = static_cast<uint32_t>(padded);
    if (padded > DCM_INLINE_VALUE) {
        // The two extra bytes stay zero, so a long text value is followed by a terminator that its
        // length does not count.
        out->buffer = static_cast<uint8_t*>(alloc_zeroed(tag, padded + 2));
        if (!out->buffer) return false;
    }
    return true;
}

// Cannot fail, because prepare_value has done the allocating. The caller must have released the
// old value and set e.vr, which picks the pad byte. From here on the entry owns v.buffer. The
// length argument is the unpadded one, while v.length is what the entry records.
void place_value(DCM_DE& e, const prepared_value& v, const void* value, uint32_t length) {
    std::memset(&e.value, 0, sizeof(e.value));
    e.length = v.length;
    if (!v.store) return;
    uint8_t* at = v.buffer ? v.buffer : e.value.bytes;
    if (v.buffer) e.value.buffer = v.buffer;
    if (length) std::memcpy(at, value, length);
    if (v.length != length) at[length] = (e.vr == DCM_VR_OB || e.vr == DCM_VR_UI) ? 0x00 : 0x20;
}

void write_info(const DCM_DE& e, uint32_t* tag, uint16_t* vr, uint32_t* length, uint16_t* level, int32_t* vm) {
    if (tag) *tag = e.tag;
    if (vr) *vr = e.vr;
    if (length) *length = e.length;
    if (level) *level = e.level;
    if (vm) *vm = e.vm;
}

// Needs a list that is not empty: with count 0 the subtraction would wrap. A cursor left past the
// end is read as the last entry.
uint32_t clamped(const ElemList* list) { return list->current < list->count ? list->current : list->count - 1; }

// The first and last index of the run of entries of level >= level around index c.
uint32_t run_first(const ElemList* list, uint32_t c, uint16_t level) {
    while (c > 0 && list->entries[c - 1].level >= level) --c;
    // Entries of greater level are the content of siblings and so belong to the run. It ends after
    // the parent, the nearest earlier entry of lower level, or at index 0.
    return c;
}
uint32_t run_last(const ElemList* list, uint32_t c, uint16_t level) {
    while (c + 1 < list->count && list->entries[c + 1].level >= level) ++c;
    return c;
}
// One past the content of entry i (the entries after it of greater level).
uint32_t content_end(const ElemList* list, uint32_t i) {
    // Take a sequence with one item holding one value: sequence 0, item 1, value 2, item delimiter
    // 2, sequence delimiter 1, then the next element at level 0. From index 0 this gives 5, from
    // the item at index 1 it gives 4, and for a plain value it is simply the next index.
    uint32_t j = i + 1;
    while (j < list->count && list->entries[j].level > list->entries[i].level) ++j;
    return j;
}

// The nearest entry of exactly `level` at or before i within its parent (false when there is none).
bool sibling_at_or_before(const ElemList* list, uint32_t i, uint16_t level, uint32_t* found) {
    // Walks back out of the content of earlier siblings. Stopping on a lower level means the
    // parent was reached, so there is no sibling to find.
    while (list->entries[i].level > level) {
        if (i == 0) return false;
        --i;
    }
    if (list->entries[i].level != level) return false;
    *found = i;
    return true;
}

// Where a new element of tag goes when it sorts after every sibling ending at `last` but a
// trailing delimiter (before which it then goes); false when the siblings must be searched. An
// item follows an item: items keep their order.
bool follows_last_sibling(const ElemList* list, uint32_t last, uint16_t level, uint32_t tag, uint32_t* at) {
    uint32_t i = 0;
    if (!sibling_at_or_before(list, last, level, &i)) return false;
    *at = last + 1;
    if (DCM_DE_is_delimiter(list->entries[i])) {
        // The delimiter stays last whatever the tag (group FFFF sorts after it).
        *at = i;
        if (i == 0) return false;
        uint32_t previous = 0;
        // No sibling before the delimiter: an empty parent right before it takes the element.
        if (!sibling_at_or_before(list, i - 1, level, &previous)) return list->entries[i - 1].level < level;
        i = previous;
    }
    const uint32_t t = list->entries[i].tag;
    // The test relies on siblings standing in ascending tag order, which insertion keeps: if the
    // last one is smaller, no sibling can have the new tag. An equal tag other than an item gives
    // false, so that the caller searches and can replace the existing element.
    return t < tag || (tag == DCM_TAG_ITEM && t == tag);
}

// Moves to the nearest sibling of entry i after it (or before it) within its parent; the number
// of further siblings that way, or -1 (and no move) when there is none.
int32_t sibling_step(ElemList* list, uint32_t i, bool forward) {
    const uint16_t at = list->entries[i].level;
    int32_t rest = -1;
    for (uint32_t j = i;;) {
        // Going forward, the index is raised before it is tested; going back, it is tested for 0
        // before it is lowered, so the loop ends before a wrapped index is used.
        if (forward ? ++j >= list->count : j-- == 0) break;
        if (list->entries[j].level < at) break;
        if (list->entries[j].level != at) continue;
        // The cursor moves at the first sibling met, and the loop then goes on merely to count.
        // With three siblings ahead, rest goes from -1 to 0, 1 and 2, so 2 remain after the move.
        // The closing delimiter has the level of the children and counts as one of them.
        if (rest < 0) list->current = j;
        ++rest;
    }
    return rest;
}

// Room for extra more entries; false with the errors recorded (the list unchanged).
bool reserve(ElemList* list, uint32_t extra) {
    // Added in 64 bits, since two large 32-bit counts could wrap and seem to fit.
    if (uint64_t{list->count} + extra <= list->capacity) return true;
    // Growing by half the capacity (at least the fixed step) keeps a long parse linear: a fixed
    // step alone copied the whole array every few entries.
    const uint64_t step = uint64_t{DCM_LIST_GROWTH} * ((extra + DCM_LIST_GROWTH - 1) / DCM_LIST_GROWTH);
    const uint64_t capacity = uint64_t{list->capacity} + std::max<uint64_t>(step, list->capacity / 2);
    if (capacity > 0xFFFFFFFFull) {
        MED_ERR(22051, static_cast<int64_t>(list->mem_tag), 0);
        MED_ERR(-1000, static_cast<int64_t>(list->mem_tag), 0);
        return false;
    }
    auto* grown = static_cast<DCM_DE*>(alloc_zeroed(list->mem_tag, capacity * sizeof(DCM_DE)));
    if (!grown) return false;
    if (list->count) std::memcpy(grown, list->entries, uint64_t{list->count} * sizeof(DCM_DE));
    // The entries are copied as raw bytes, so their value buffers pass to the new array and just
    // the old array is freed. References to entries and pointers to inline values taken before a
    // growing call are stale afterwards; take them again after reserve.
    free_block(list->mem_tag, list->entries);
    list->entries = grown;
    list->capacity = static_cast<uint32_t>(capacity);
    return true;
}

// The caller must have reserved n entries, as nothing is checked here. Moved entries take their
// buffer pointers along.
void open_gap(ElemList* list, uint32_t at, uint32_t n) {
    std::memmove(list->entries + at + n, list->entries + at, uint64_t{list->count - at} * sizeof(DCM_DE));
    // After the move the gap still holds copies of shifted entries, buffer pointers included.
    // Zeroing it stops two entries from claiming one buffer.
    std::memset(list->entries + at, 0, uint64_t{n} * sizeof(DCM_DE));
    list->count += n;
}

// The level passed in is one more than that of the sequence or item being closed, which makes the
// delimiter the last entry of its content.
void set_delimiter(DCM_DE& e, uint32_t tag, uint16_t level) {
    std::memset(&e, 0, sizeof(e));
    e.tag = tag;
    e.vr = DCM_VR_NONE;
    e.level = level;
}

// The index of the delimiter closing the sequence or item at index i.
uint32_t closing_delimiter(const ElemList* list, uint32_t i) { return content_end(list, i) - 1; }

// Writes the pixel attribute cache of a record from an element just stored in its main list.
void refresh_cache(DCM_DS* ds, uint32_t tag, const uint8_t* value, uint32_t length) {
    // A missing or too short value resets the photometric code, while the numeric attributes keep
    // what they had.
    if (!value || length < 2) {
        if (tag == 0x00280004u) ds->photometric = 0;
        return;
    }
    int16_t first;
    // Copied out with memcpy because the value bytes need not be aligned for a 16-bit read.
    std::memcpy(&first, value, 2);
    switch (tag) {
        case 0x00280002u: ds->samples_per_pixel = first; break;
        case 0x00280100u: ds->bits_allocated = first; break;
        case 0x00280101u: ds->bits_stored = first; break;
        case 0x00280102u: ds->high_bit = first; break;
        case 0x00280120u:
            // The mere presence of a padding value element switches padding on.
            ds->padding_value = first;
            ds->padding_enabled = 1;
            break;
        case 0x00280004u: {
            // At most 16 bytes are copied into 17 zeroed ones, so the name is terminated even when
            // the stored value is longer or has no terminator.
            char name[17] = {};
            std::memcpy(name, value, length < 16 ? length : 16);
            uint32_t code = 0;
            DCM_util_photometric_from_name(name, &code);
            ds->photometric = code;
            break;
        }
        default: break;
    }
}

// Works on the entry under the cursor, so it must follow an insert or set directly. After a
// sequence is inserted the cursor is on its delimiter, whose tag matches no cached attribute.
void refresh_cache_from_current(DCM_DS* ds, ElemList* list) {
    if (list->current >= list->count) return;
    const DCM_DE& e = list->entries[list->current];
    refresh_cache(ds, e.tag, DCM_DE_value(e), e.length);
}

bool value_access_ready(ElemList* list) {
    if (!list) {
        MED_ERR(-1005, 0, 0);
        return false;
    }
    if (list->count == 0) {
        MED_ERR(22038, 0, 0);
        return false;
    }
    // A cursor past the end, as DCM_list_move_index leaves for a bad index, is put back on the
    // first entry here. The functions that use clamped take the last entry instead.
    if (list->current >= list->count) list->current = 0;
    return true;
}

}  // namespace

// ---- lists -----------------------------------------------------------------------------------

int32_t DCM_list_create(ElemList* list, KR_memm_tag tag) {
    std::memset(list, 0, sizeof(*list));
    list->mem_tag = tag;
    list->entries = static_cast<DCM_DE*>(alloc_zeroed(tag, uint64_t{DCM_LIST_GROWTH} * sizeof(DCM_DE), 0));
    if (!list->entries) return -1000;
    list->capacity = DCM_LIST_GROWTH;
    return 0;
}

// Values go before the array, because their buffers can be reached only through the entries. The
// memory tag is kept, so a later insert can grow the list again from capacity 0.
void DCM_list_release(ElemList* list) {
    if (!list) return;
    for (uint32_t i = 0; i < list->count; ++i) free_value(list->mem_tag, list->entries[i]);
    free_block(list->mem_tag, list->entries);
    list->entries = nullptr;
    list->capacity = list->count = list->current = 0;
}

// The pointer leads into the list's own storage: into the entry itself for a short value, into its
// buffer for a long one. An insert or removal can move entries, so a pointer to a short value must
// not be kept across one.
const uint8_t* DCM_DE_value(const DCM_DE& e) {
    if (!holds_value(e.vr, e.tag, e.length)) return nullptr;
    if (e.length > DCM_INLINE_VALUE) return e.value.buffer;
    return e.value.bytes;
}

bool DCM_DE_is_delimiter(const DCM_DE& e) {
    return e.tag == DCM_TAG_ITEM_DELIMITATION || e.tag == DCM_TAG_SEQUENCE_DELIMITATION;
}

int32_t DCM_list_insert(ElemList* list, uint32_t tag, uint16_t vr, uint32_t length, const void* value, int32_t vm,
                        bool replace) {
    // Element 0000 of a group is its group length. It is dropped and reported as success, so a
    // result of 0 does not prove that an entry was added.
    if (!list || element_of(tag) == 0) return 0;
    // The empty VR is kept for structural entries such as delimiters, so an ordinary element
    // without a VR is stored as unknown.
    if (vr == DCM_VR_NONE && !is_item_tag(tag)) vr = DCM_VR_UN;
    // A cursor past the end is normal here: closing the last outermost sequence leaves it there.
    // Taking the level of the first entry then makes the insert go on at the outer level.
    uint32_t p = list->current < list->count ? list->current : 0;
    const uint16_t level = list->count ? list->entries[p].level : 0;

    // Nothing is added for a delimiter, because inserting the sequence or item already wrote one.
    // Just the cursor moves: from a value at level 2 it steps over the item delimiter to the
    // sequence delimiter at level 1, and the next item is then inserted before that.
    if (tag == DCM_TAG_ITEM_DELIMITATION || tag == DCM_TAG_SEQUENCE_DELIMITATION) {
        // A stream's delimiter closes the open item or sequence: step past its content.
        if (level > 0 && p > 0) {
            ++p;
            while (p < list->count && list->entries[p].level >= level) ++p;
            list->current = p;
        }
        return 0;
    }

    // The siblings of level `level` around the current entry; the first of them only when the
    // new element does not simply follow the last one (a stream's usual order).
    uint32_t first = 0, last = 0, appended_at = 0;
    bool appended = false;
    if (list->count) {
        const uint32_t c = clamped(list);
        last = run_last(list, c, level);
        appended = follows_last_sibling(list, last, level, tag, &appended_at);
        if (!appended) first = run_first(list, c, level);
    }
    const bool structure = vr == DCM_VR_SQ || tag == DCM_TAG_ITEM;
    if (structure && level >= 0xFFFF) {
        // The delimiter's level would not fit: nesting this deep comes only from a hostile stream.
        MED_ERR(-1, tag, level);
        return -1;
    }

    // Items share one tag, so replacing by tag would merge them; they are therefore always added.
    // If the new element follows the last sibling, no sibling with its tag exists and the search
    // is skipped.
    if (replace && tag != DCM_TAG_ITEM && list->count && !appended) {
        for (uint32_t i = first; i <= last; ++i) {
            DCM_DE& e = list->entries[i];
            if (e.level != level || e.tag != tag) continue;
            const bool was_sequence = e.vr == DCM_VR_SQ;
            if (was_sequence && vr == DCM_VR_SQ) {
                // A sequence replaced by a sequence keeps its items (and its one delimiter).
                list->current = closing_delimiter(list, i);
                return 0;
            }
            if (was_sequence || vr == DCM_VR_SQ) {
                // A change between sequence and value: the old element goes with its content, and
                // the new one is inserted in its place below.
                if (vr == DCM_VR_SQ && !reserve(list, 2)) return -1000;
                prepared_value v;
                if (!prepare_value(list->mem_tag, tag, vr, value, length, &v)) return -1000;
                // The buffer was a trial to see that memory can be had before the old content is
                // destroyed. The insert below prepares its own.
                free_block(list->mem_tag, v.buffer);
                list->current = i;
                DCM_list_remove_current(list);
                list->current = i < list->count ? i : (list->count ? list->count - 1 : 0);
                return DCM_list_insert(list, tag, vr, length, value, vm, false);
            }
            prepared_value v;
            // The new buffer is made before the old one is freed, so a failure leaves the old
            // value in place.
            if (!prepare_value(list->mem_tag, tag, vr, value, length, &v)) return -1000;
            free_value(list->mem_tag, e);
            e.vr = vr;
            e.reserved = 0;
            e.vm = vm;
            e.level = level;
            place_value(e, v, value, length);
            list->current = i;
            return 0;
        }
    }

    prepared_value v;
    // Room in the array comes first: if the value then fails, just the capacity has grown. In the
    // opposite order a failed reserve would leave the value's buffer without an owner.
    if (!reserve(list, structure ? 2 : 1)) return -1000;
    if (!prepare_value(list->mem_tag, tag, vr, value, length, &v)) return -1000;

    uint32_t at = appended ? appended_at : list->count ? last + 1 : 0;
    // Finds the first sibling with a greater tag, or the delimiter, and skips deeper entries. With
    // siblings 00080060, 00100010 and 00280010, a new 00100020 lands before 00280010 and so after
    // all content of 00100010. An equal tag does not stop the search, so a duplicate goes after
    // the one present.
    for (uint32_t i = first; list->count && !appended && i <= last; ++i) {
        const DCM_DE& sibling = list->entries[i];
        if (sibling.level == level && (sibling.tag > tag || DCM_DE_is_delimiter(sibling))) {
            at = i;
            break;
        }
    }
    open_gap(list, at, structure ? 2 : 1);
    DCM_DE& e = list->entries[at];
    e.tag = tag;
    e.vr = vr;
    e.vm = vm;
    e.level = level;
    place_value(e, v, value, length);
    list->current = at;
    if (structure) {
        // A structure gets its delimiter at once, so the list is well formed even while a stream
        // is still being read. The cursor rests on that delimiter, whose level is that of the
        // children, so the next insert goes inside the new structure.
        set_delimiter(list->entries[at + 1],
                      vr == DCM_VR_SQ ? DCM_TAG_SEQUENCE_DELIMITATION : DCM_TAG_ITEM_DELIMITATION,
                      static_cast<uint16_t>(level + 1));
        list->current = at + 1;
    }
    return 0;
}

// Counts the values itself, from the bytes as given and before padding, and replaces a sibling
// with the same tag. A null value counts as length 0 for the values but keeps its length in the
// entry.
int32_t DCM_list_insert_value(ElemList* list, uint32_t tag, uint16_t vr, const void* value, uint32_t length) {
    const int32_t vm = DCM_util_value_count(static_cast<const uint8_t*>(value), value ? length : 0, vr, nullptr);
    return DCM_list_insert(list, tag, vr, length, value, vm, true);
}

int32_t DCM_list_remove_current(ElemList* list) {
    if (!list || list->count == 0) return 0;
    const uint32_t i = clamped(list);
    // A delimiter cannot be removed by itself, as its sequence or item would stay open; it goes
    // together with the entry it closes.
    if (DCM_DE_is_delimiter(list->entries[i])) return 1;
    const uint32_t end = content_end(list, i);
    for (uint32_t j = i; j < end; ++j) free_value(list->mem_tag, list->entries[j]);
    std::memmove(list->entries + i, list->entries + end, uint64_t{list->count - end} * sizeof(DCM_DE));
    list->count -= end - i;
    // The tail beyond the new count still holds copies of moved entries with their buffer
    // pointers, so it is zeroed.
    std::memset(list->entries + list->count, 0, uint64_t{end - i} * sizeof(DCM_DE));
    list->current = i < list->count ? i : (list->count ? list->count - 1 : 0);
    return 0;
}

int32_t DCM_list_append_value(ElemList* list, uint32_t length, const void* value, int32_t vm, bool replace) {
    if (!value_access_ready(list) || list->mem_tag == 0) return error_count();
    // A copy and not a reference, since the entry is removed below while its tag, VR and count are
    // still needed.
    const DCM_DE e = list->entries[list->current];
    const uint8_t* old = DCM_DE_value(e);
    const uint32_t old_length = old ? e.length : 0;
    const uint64_t combined = uint64_t{old_length} + length;
    if (combined > kMaxStoredLength) {
        MED_ERR(22036, static_cast<int64_t>(combined), 0);
        return error_count();
    }
    // Old and new bytes are joined in a separate block first, because removing the element frees
    // the old value.
    auto* joined = static_cast<uint8_t*>(alloc_zeroed(list->mem_tag, combined, 0));
    if (!joined) {
        MED_ERR(22036, static_cast<int64_t>(combined), 0);
        return error_count();
    }
    if (old_length) std::memcpy(joined, old, old_length);
    if (length && value) std::memcpy(joined + old_length, value, length);
    // The new value is checked for room before the old element goes.
    prepared_value v;
    if (!prepare_value(list->mem_tag, e.tag, e.vr, joined, static_cast<uint32_t>(combined), &v) ||
        (!reserve(list, 1))) {
        MED_ERR(22037, group_of(e.tag), element_of(e.tag));
        free_block(list->mem_tag, joined);
        return error_count();
    }
    free_block(list->mem_tag, v.buffer);
    DCM_list_remove_current(list);
    if (DCM_list_insert(list, e.tag, e.vr, static_cast<uint32_t>(combined), joined, e.vm + vm, replace) != 0)
        MED_ERR(22037, group_of(e.tag), element_of(e.tag));
    free_block(list->mem_tag, joined);
    return error_count();
}

int32_t DCM_list_copy(ElemList* destination, const ElemList* source) {
    if (!destination || !source) {
        MED_ERR(-1005, 0, 0);
        return -1005;
    }
    const uint32_t start = destination->count;
    if (!reserve(destination, source->count)) return 22051;
    for (uint32_t i = 0; i < source->count; ++i) {
        const DCM_DE& from = source->entries[i];
        DCM_DE to = from;
        if (has_own_buffer(from)) {
            to.value.buffer = static_cast<uint8_t*>(alloc_zeroed(destination->mem_tag, uint64_t{from.length} + 2));
            if (!to.value.buffer) return 22051;
            std::memcpy(to.value.buffer, from.value.buffer, from.length);
        }
        // An entry joins the destination after it has its own buffer. If the allocation above
        // fails, the source's pointer in the local copy is dropped, and releasing the destination
        // cannot free the source's buffer.
        destination->entries[destination->count++] = to;
    }
    // The source's cursor is carried over, shifted by the entries that were there before: with 4
    // present and the source at 2, it becomes 6. If that is out of range the cursor goes to the
    // first entry.
    destination->current = start + source->current < destination->count ? start + source->current : 0;
    return 0;
}

int32_t DCM_list_insert_list(ElemList* destination, ElemList* source) {
    if (!destination || !source) {
        MED_ERR(-1005, 0, 0);
        return -1005;
    }
    if (source->count == 0) return 0;
    int32_t remaining = 0;
    for (;;) {
        const DCM_DE& e = source->entries[clamped(source)];
        // Levels alternate: sequences and ordinary elements stand at even levels, items at odd
        // ones. A sequence delimiter is thus at an odd level and an item delimiter at an even one.
        // The checks below use this to refuse a list whose nesting is broken.
        const bool odd = e.level & 1;
        if (e.vr == DCM_VR_SQ || e.tag == DCM_TAG_ITEM) {
            if (e.vr == DCM_VR_SQ && odd) {
                MED_ERR_TEXT(22035, e.tag, 0, "Misplaced Sequence has been found.");
                return 22035;
            }
            if (e.tag == DCM_TAG_ITEM && !odd) {
                MED_ERR_TEXT(22035, DCM_TAG_ITEM, 0, "Misplaced Item has been found.");
                return 22035;
            }
            const bool fragment = e.tag == DCM_TAG_ITEM && e.vr == DCM_VR_OB;
            if (fragment) {
                if (DCM_list_insert(destination, e.tag, e.vr, e.length, DCM_DE_value(e), e.vm, false) != 0)
                    return -1000;
            } else {
                if (DCM_list_insert(destination, e.tag, e.vr, e.length, nullptr, e.vm, false) != 0) return -1000;
                // The new structure's delimiter is current in the destination, so the children
                // land before it; in the source, descend to the first child.
                const uint32_t structure_at = destination->current - 1;
                const uint32_t parent = clamped(source);
                // The recursion runs through the children until it meets their delimiter and
                // returns 0 there. It uses the source's own cursor, which is why parent is
                // remembered and put back afterwards.
                if (parent + 1 < source->count && source->entries[parent + 1].level == e.level + 1) {
                    source->current = parent + 1;
                    const int32_t status = DCM_list_insert_list(destination, source);
                    if (status != 0) return status;
                }
                // Ascend in both: back to the structure in the source, past its delimiter in the
                // destination (where the next sibling goes).
                source->current = parent;
                destination->current = content_end(destination, structure_at);
            }
        } else if (e.tag == DCM_TAG_SEQUENCE_DELIMITATION) {
            // The closing delimiter of the run being copied ends this call. It is not copied,
            // since the destination got its own when the structure was inserted.
            if (odd) return 0;
            MED_ERR_TEXT(22035, DCM_TAG_SEQUENCE_DELIMITATION, 0,
                         "Misplaced Sequence Delimitation Item has been found.");
            return 22035;
        } else if (e.tag == DCM_TAG_ITEM_DELIMITATION) {
            if (!odd) return 0;
            MED_ERR_TEXT(22035, DCM_TAG_ITEM_DELIMITATION, 0, "Misplaced Item Delimitation Item has been found.");
            return 22035;
        } else {
            if (DCM_list_insert_value(destination, e.tag, e.vr, DCM_DE_value(e), DCM_DE_value(e) ? e.length : 0) != 0)
                return -1000;
        }
        DCM_list_move_next(source, 2, nullptr, nullptr, nullptr, nullptr, nullptr, &remaining);
        // A count of 0 still means that the cursor moved, to the last sibling, which has yet to be
        // copied. Just -1 says there was nothing to move to.
        if (remaining < 0) return 0;
    }
}

// ---- navigation ------------------------------------------------------------------------------

int32_t DCM_list_curr_info(const ElemList* list, uint32_t* tag, uint16_t* vr, uint32_t* length, uint16_t* level,
                           int32_t* vm) {
    // Having no current entry gives 1 without recording an error, and the output arguments are
    // left alone.
    if (!list || list->count == 0 || list->current >= list->count) return 1;
    write_info(list->entries[list->current], tag, vr, length, level, vm);
    return 0;
}

int32_t DCM_list_move_descend(ElemList* list, uint32_t* tag, uint16_t* vr, uint32_t* length, uint16_t* level,
                              int32_t* vm) {
    if (!list || list->count == 0) return error_count();
    uint32_t i = clamped(list);
    // Children follow their parent directly, so looking at the next entry is enough. For an empty
    // sequence or item that entry is its delimiter. Without content the cursor stays where it is,
    // and the information is still written.
    if (i + 1 < list->count && list->entries[i + 1].level == list->entries[i].level + 1) ++i;
    list->current = i;
    write_info(list->entries[i], tag, vr, length, level, vm);
    return error_count();
}

int32_t DCM_list_move_ascend(ElemList* list, uint32_t* tag, uint16_t* vr, uint32_t* length, uint16_t* level,
                             int32_t* vm) {
    if (!list || list->count == 0) return error_count();
    uint32_t i = clamped(list);
    // The first earlier entry of lower level is the parent, whatever lies between. At level 0
    // there is no parent and the cursor stays.
    const uint16_t from = list->entries[i].level;
    if (i > 0 && from > 0) {
        while (i > 0 && list->entries[i].level >= from) --i;
    }
    list->current = i;
    write_info(list->entries[i], tag, vr, length, level, vm);
    return error_count();
}

int32_t DCM_list_move_first(ElemList* list, int32_t mode, uint32_t* tag, uint16_t* vr, uint32_t* length,
                            uint16_t* level, int32_t* vm) {
    if (!list || list->count == 0) return error_count();
    const uint32_t i = clamped(list);
    // Mode 1 means the whole list; any other mode means the siblings of the current entry.
    list->current = mode == 1 ? 0 : run_first(list, i, list->entries[i].level);
    write_info(list->entries[list->current], tag, vr, length, level, vm);
    return error_count();
}

namespace {
// One step forward or back: the whole list (mode 1) or among siblings; remaining as the moves say.
int32_t move_step(ElemList* list, int32_t mode, bool forward, uint32_t* tag, uint16_t* vr, uint32_t* length,
                  uint16_t* level, int32_t* vm, int32_t* remaining) {
    int32_t rest = -1;
    if (list && list->count) {
        const uint32_t i = clamped(list);
        list->current = i;
        if (forward ? i + 1 < list->count : i > 0) {
            if (mode == 1) {
                list->current = forward ? i + 1 : i - 1;
                // Counts what is left after the step. With 5 entries, going forward from index 2
                // lands on 3 and leaves 1; going back from 2 lands on 1 and also leaves 1.
                rest = static_cast<int32_t>(forward ? list->count - i - 2 : i - 1);
            } else {
                rest = sibling_step(list, i, forward);
            }
        }
        write_info(list->entries[list->current], tag, vr, length, level, vm);
    }
    if (remaining) *remaining = rest;
    return error_count();
}
}  // namespace

int32_t DCM_list_move_next(ElemList* list, int32_t mode, uint32_t* tag, uint16_t* vr, uint32_t* length, uint16_t* level,
                           int32_t* vm, int32_t* remaining) {
    return move_step(list, mode, true, tag, vr, length, level, vm, remaining);
}

int32_t DCM_list_move_prev(ElemList* list, int32_t mode, uint32_t* tag, uint16_t* vr, uint32_t* length, uint16_t* level,
                           int32_t* vm, int32_t* remaining) {
    return move_step(list, mode, false, tag, vr, length, level, vm, remaining);
}

int32_t DCM_list_move_last(ElemList* list, int32_t mode, uint32_t* tag, uint16_t* vr, uint32_t* length, uint16_t* level,
                           int32_t* vm) {
    if (!list || list->count == 0) return error_count();
    const uint32_t i = clamped(list);
    list->current = mode == 1 ? list->count - 1 : run_last(list, i, list->entries[i].level);
    write_info(list->entries[list->current], tag, vr, length, level, vm);
    return error_count();
}

int32_t DCM_list_move_index(ElemList* list, uint32_t index) {
    if (!list) {
        MED_ERR(-1005, 0, 0);
        return error_count();
    }
    // A bad index records an error and parks the cursor one past the end, where DCM_list_curr_info
    // reports no current entry.
    list->current = index < list->count ? index : list->count;
    if (index >= list->count) MED_ERR(22035, index, list->count);
    return error_count();
}

namespace {
// Moves through the candidates (the whole list, or the current element's siblings) from the first
// until a tag matches under the mask; without a match the last candidate stays current.
void search(ElemList* list, int32_t mode, uint32_t tag, uint32_t mask, uint32_t* out_tag, uint16_t* vr,
            uint32_t* length, uint16_t* level, int32_t* vm, int32_t* found) {
    if (found) *found = 0;
    if (!list || list->count == 0) return;
    DCM_list_move_first(list, mode, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The loop runs while the last move succeeded. At 0 remaining the cursor is on the last
    // candidate, which still has to be tested; -1 ends the search.
    for (int32_t remaining = 0; remaining >= 0;) {
        const DCM_DE& e = list->entries[list->current];
        if ((e.tag & mask) == tag) {
            write_info(e, out_tag, vr, length, level, vm);
            if (found) *found = 1;
            return;
        }
        DCM_list_move_next(list, mode, nullptr, nullptr, nullptr, nullptr, nullptr, &remaining);
    }
}
}  // namespace

int32_t DCM_list_find(ElemList* list, int32_t mode, uint32_t tag, uint32_t* out_tag, uint16_t* vr, uint32_t* length,
                      uint16_t* level, int32_t* vm, int32_t* found) {
    if (found) *found = 0;
    search(list, mode, tag, 0xFFFFFFFFu, out_tag, vr, length, level, vm, found);
    return error_count();
}

// ---- values ----------------------------------------------------------------------------------

int32_t DCM_list_curr_data_get(ElemList* list, void* destination, uint32_t size, uint32_t* copied) {
    if (!value_access_ready(list)) return error_count();
    if (!destination) {
        MED_ERR(-3330, 0, 0);
        return error_count();
    }
    // The whole destination is cleared first, so bytes beyond a short value read as zero. A value
    // longer than size is cut without an error, and copied tells how much was written.
    std::memset(destination, 0, size);
    const DCM_DE& e = list->entries[list->current];
    const uint8_t* value = DCM_DE_value(e);
    const uint32_t n = value ? (size < e.length ? size : e.length) : 0;
    if (n) std::memcpy(destination, value, n);
    if (copied) *copied = n;
    return error_count();
}

int32_t DCM_list_curr_data_item_get(ElemList* list, uint32_t n, void* destination, uint32_t size, uint32_t* copied) {
    if (!value_access_ready(list)) return error_count();
    if (!destination) {
        MED_ERR(-3330, 0, 0);
        return error_count();
    }
    const DCM_DE& e = list->entries[list->current];
    const bool any_count = e.vr == DCM_VR_OB || e.vr == DCM_VR_UN || e.vr == DCM_VR_OW;
    if (!any_count && static_cast<int64_t>(n) > e.vm) {
        MED_ERR(-1, n, e.vm);
        return error_count();
    }
    const uint8_t* value = DCM_DE_value(e);
    const uint32_t length = value ? e.length : 0;
    if (DCM_util_is_text_vr(e.vr)) {
        if (size == 0) {
            MED_ERR(-1, size, 1);
            return error_count();
        }
        auto* out = static_cast<char*>(destination);
        uint32_t at = 0;
        // Items are counted from 0 and separated by backslashes. For item 1 of A\B\C the loop
        // meets the first backslash at index 1, and the step of the for statement then moves to
        // index 2, the start of B.
        for (uint32_t skipped = 0; skipped < n && at < length; ++at)
            if (value[at] == '\\') ++skipped;
        uint32_t used = 0;
        while (at < length && value[at] != '\\' && used < size - 1) out[used++] = static_cast<char>(value[at++]);
        out[used] = 0;
        // The count includes the terminating zero. A longer item is cut to size - 1 characters.
        if (copied) *copied = used + 1;
        return error_count();
    }
    const uint32_t value_size = DCM_util_value_size(e.vr);
    if (value_size == 0 || size < value_size) {
        MED_ERR(-1, size, value_size);
        return error_count();
    }
    // Worked out in 64 bits so that a large n cannot wrap back into range. With a value size of 2,
    // item 3 starts at byte 6 and needs a length of at least 8.
    const uint64_t offset = uint64_t{n} * value_size;
    if (offset + value_size > length) {
        MED_ERR(-1, n, length);
        return error_count();
    }
    std::memcpy(destination, value + offset, value_size);
    if (copied) *copied = value_size;
    return error_count();
}

int32_t DCM_list_curr_data_get_string(ElemList* list, uint32_t first, int32_t count, uint8_t separator, char* text,
                                      int32_t size) {
    // The text is made empty before any check, so the caller has a valid string even when this
    // returns early.
    if (text && size > 0) text[0] = 0;
    if (!value_access_ready(list)) return error_count();
    if (!text || size <= 0) {
        MED_ERR(-3330, 0, 0);
        return error_count();
    }
    const DCM_DE& e = list->entries[list->current];
    const uint8_t* value = DCM_DE_value(e);
    const uint32_t length = value ? e.length : 0;
    int64_t values = 0;
    if (DCM_util_is_text_vr(e.vr)) {
        values = e.vm;
    } else if (const uint32_t value_size = DCM_util_value_size(e.vr)) {
        // Binary values are counted from the length and not from vm: 6 bytes of a 2-byte type make
        // 3 values. A VR with no fixed value size leaves the count at 0.
        values = length / value_size;
    }
    // A negative count means all values from first on. Otherwise the end is first + count, cut to
    // what exists: from 1 with count 5 in a value of 3 gives 3.
    int64_t end = count < 0 ? values : int64_t{first} + count;
    if (end > values) end = values;
    if (!value) return error_count();  // SQ, items and elements without a value: an empty text
    if (!MED_DCM_util_data_to_string(value, e.vr, length, first, static_cast<int32_t>(end), text, size, separator))
        text[0] = 0;
    return error_count();
}

int32_t DCM_list_curr_data_item_get_string(ElemList* list, uint32_t n, char* text, int32_t size) {
    return DCM_list_curr_data_get_string(list, n, 1, 0, text, size);
}

int32_t DCM_list_curr_data_set(ElemList* list, const void* value, uint32_t length) {
    if (!list) {
        MED_ERR(-1005, 0, 0);
        return error_count();
    }
    if (!value) {
        MED_ERR(-3330, 0, 0);
        return error_count();
    }
    if (list->count == 0 || list->current >= list->count) return error_count();
    DCM_DE& e = list->entries[list->current];
    if (element_of(e.tag) == 0) return error_count();
    // Pixel data, sequences, items and delimiters cannot be given a value this way. Undefined
    // length is refused too, as it is not a number of bytes that could be copied.
    if (e.tag == 0x7FE00010u || is_item_tag(e.tag) || e.vr == DCM_VR_SQ || e.vr == DCM_VR_NONE ||
        length == DCM_UNDEFINED_LENGTH) {
        MED_ERR(-1, e.tag, e.vr);
        return error_count();
    }
    prepared_value v;
    // Once this succeeds nothing below can fail, so the old value is given up only when its
    // successor is ready.
    if (!prepare_value(list->mem_tag, e.tag, e.vr, value, length, &v)) return error_count();
    free_value(list->mem_tag, e);
    place_value(e, v, value, length);
    e.reserved = 0;
    // Counted after the value is placed, because the count is taken from the stored bytes and the
    // padded length.
    e.vm = DCM_util_value_count(DCM_DE_value(e), e.length, e.vr, nullptr);
    return error_count();
}

int32_t DCM_list_curr_data_item_set(ElemList* list, uint32_t n, const void* value, uint32_t length) {
    if (!value_access_ready(list)) return error_count();
    if (!value) {
        MED_ERR(-3330, 0, 0);
        return error_count();
    }
    DCM_DE& e = list->entries[list->current];
    const bool any_count = e.vr == DCM_VR_OB || e.vr == DCM_VR_UN || e.vr == DCM_VR_OF || e.vr == DCM_VR_OW ||
                           e.vr == DCM_VR_OD || e.vr == DCM_VR_OL || e.vr == DCM_VR_OV;
    if (!any_count && static_cast<int64_t>(n) > e.vm) {
        MED_ERR(-1, n, e.vm);
        return error_count();
    }
    const uint8_t* old = DCM_DE_value(e);
    uint32_t old_length = old ? e.length : 0;
    if (DCM_util_is_text_vr(e.vr)) {
        // The pad byte of an even-length value belongs to no item.
        while (old_length > 0 && (old[old_length - 1] == ' ' || old[old_length - 1] == 0)) --old_length;
        // Before item n, the new item, then from the backslash that ends item n. A new item after
        // the last one gets its separator.
        uint32_t start = 0;
        for (uint32_t skipped = 0; skipped < n && start < old_length; ++start)
            if (old[start] == '\\') ++skipped;
        uint32_t stop = start;
        while (stop < old_length && old[stop] != '\\') ++stop;
        // An index equal to the number of values adds a new one at the end; a smaller one
        // replaces. An element with no values yet takes the other path, so its first value gets no
        // separator in front.
        const bool append = static_cast<int64_t>(n) == e.vm && e.vm > 0;
        const uint32_t kept = append ? old_length : start;
        // Setting item 1 of A\B\C to XY keeps 2 bytes, adds 2 and keeps the last 2, which makes 6:
        // A\XY\C. Adding C as item 2 to A\B keeps 3 bytes and adds a separator and 1, which makes
        // 5, padded to 6 when stored.
        const uint64_t total = uint64_t{kept} + (append ? 1 : 0) + length + (append ? 0 : old_length - stop);
        if (total > kMaxStoredLength) {
            MED_ERR(-1000, static_cast<int64_t>(list->mem_tag), static_cast<int64_t>(total));
            return error_count();
        }
        auto* joined = static_cast<uint8_t*>(alloc_zeroed(list->mem_tag, total, 0));
        if (!joined) return error_count();
        uint64_t at = 0;
        std::memcpy(joined, old, kept);
        at = kept;
        if (append) joined[at++] = '\\';
        std::memcpy(joined + at, value, length);
        at += length;
        if (!append && old_length > stop) std::memcpy(joined + at, old + stop, old_length - stop);
        // The joined text passes through the ordinary set call, which pads it, frees the old value
        // and counts the values again. That is why it had to be built in a block of its own.
        DCM_list_curr_data_set(list, joined, static_cast<uint32_t>(total));
        free_block(list->mem_tag, joined);
        return error_count();
    }
    if (e.vr == DCM_VR_OF || e.vr == DCM_VR_SQ) {
        MED_ERR(-1, e.vr, 0);
        return error_count();
    }
    const uint32_t value_size = DCM_util_value_size(e.vr);
    if (value_size == 0 || length < value_size) {
        MED_ERR(-1, length, value_size);
        return error_count();
    }
    const uint64_t offset = uint64_t{n} * value_size;
    if (!old || offset + value_size > old_length) {
        MED_ERR(-1, n, old_length);
        return error_count();
    }
    // Overwrites one binary value where it lies, so length and value count stay as they are. Bytes
    // beyond the value size are ignored.
    std::memcpy(const_cast<uint8_t*>(old) + offset, value, value_size);
    return error_count();
}

// ---- the record ------------------------------------------------------------------------------

bool DCM_DS_is_valid(const DCM_DS* ds) { return ds && ds->signature == DCM_DS_SIGNATURE; }

namespace {
bool check(const DCM_DS* ds) {
    if (DCM_DS_is_valid(ds)) return true;
    MED_ERR(22035, 0, 0);
    return false;
}
}  // namespace

DCM_DS* DCM_DS_new() {
    // A tag of its own ties all memory of the record together, so that one call can release it
    // both on failure here and in DCM_DS_free.
    const KR_memm_tag tag = p_KR_memm_unique_tag_get(__FILE__, __LINE__);
    auto* ds = static_cast<DCM_DS*>(alloc_zeroed(tag, sizeof(DCM_DS), 0));
    if (!ds) {
        p_KR_memm_free_all(tag, __FILE__, __LINE__);
        return nullptr;
    }
    ds->signature = DCM_DS_SIGNATURE;
    ds->mem_tag = tag;
    ds->padding_display = 64;
    ds->photometric = 2;
    // An error that was already recorded before the call also makes this fail, so start with an
    // error count of zero.
    if (DCM_list_create(&ds->file_meta, tag) != 0 || DCM_list_create(&ds->main, tag) != 0 || error_count() != 0) {
        ds->signature = 0;
        p_KR_memm_free_all(tag, __FILE__, __LINE__);
        return nullptr;
    }
    return ds;
}

void DCM_DS_free(DCM_DS* ds) {
    if (!DCM_DS_is_valid(ds)) return;
    // The tag is read out first because the record itself lies in memory that is freed before the
    // last use of the tag.
    const KR_memm_tag tag = ds->mem_tag;
    DCM_list_release(&ds->file_meta);
    DCM_list_release(&ds->main);
    free_block(tag, ds->preamble);
    free_block(tag, ds->stored_frame);
    ds->signature = 0;
    free_block(tag, ds);
    // Sweeps up whatever is still allocated under the tag, such as blocks from DCM_DS_buffer_alloc
    // that were not given back. Those must not be used after the record is gone.
    p_KR_memm_free_all(tag, __FILE__, __LINE__);
}

uint8_t* DCM_DS_stored_frame_alloc(DCM_DS* ds, int64_t size) {
    if (!DCM_DS_is_valid(ds)) return nullptr;
    // The old frame goes first, even if the new size is then refused, so after a null result the
    // record holds no stored frame. Unlike the other blocks here, the new one is not zero-filled.
    DCM_DS_stored_frame_release(ds);
    if (size <= 0 || size > DCM_STORED_FRAME_MAX) return nullptr;
    auto* block = static_cast<uint8_t*>(p_KR_memm_alloc(ds->mem_tag, static_cast<uint64_t>(size), __FILE__, __LINE__));
    if (!block) return nullptr;
    ds->stored_frame = block;
    ds->stored_frame_size = size;
    return block;
}

void DCM_DS_stored_frame_release(DCM_DS* ds) {
    if (!DCM_DS_is_valid(ds)) return;
    free_block(ds->mem_tag, ds->stored_frame);
    ds->stored_frame = nullptr;
    ds->stored_frame_size = 0;
    ds->stored_photometric = 0;
}

// This is the 64-bit FNV-1a hash. A seed of 0 starts afresh; passing the previous result as seed
// goes on from it, so rows that are not adjacent in memory can be hashed one after another.
uint64_t DCM_rows_hash(uint64_t seed, const uint8_t* bytes, int64_t count) {
    uint64_t h = seed ? seed : 0xCBF29CE484222325ull;
    for (int64_t i = 0; i < count; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
    return h;
}

// Makes a deep copy: attributes, preamble and both lists get memory under the new record's own
// tag, so either record can be freed first. The stored frame is not carried over.
DCM_DS* DCM_DS_duplicate(const DCM_DS* ds) {
    if (!check(ds)) return nullptr;
    DCM_DS* copy = DCM_DS_new();
    if (!copy) return nullptr;
    copy->frames = ds->frames;
    copy->part10_read = ds->part10_read;
    copy->ts_id = ds->ts_id;
    copy->group_lengths = ds->group_lengths;
    copy->bits_allocated = ds->bits_allocated;
    copy->bits_stored = ds->bits_stored;
    copy->high_bit = ds->high_bit;
    copy->samples_per_pixel = ds->samples_per_pixel;
    copy->padding_enabled = ds->padding_enabled;
    copy->padding_value = ds->padding_value;
    copy->padding_display = ds->padding_display;
    copy->photometric = ds->photometric;
    copy->file_meta_present = ds->file_meta_present;
    copy->preamble_from_caller = ds->preamble_from_caller;
    if (ds->preamble) {
        uint8_t* preamble = DCM_DS_preamble_ptr_get(copy);
        if (preamble) std::memcpy(preamble, ds->preamble, 128);
    }
    // The error count is tested as well, because a failed preamble allocation shows up only there.
    // Any failure discards the whole copy.
    if (error_count() != 0 || DCM_list_copy(&copy->file_meta, &ds->file_meta) != 0 ||
        DCM_list_copy(&copy->main, &ds->main) != 0) {
        DCM_DS_free(copy);
        return nullptr;
    }
    return copy;
}

void DCM_DS_bits_get(const DCM_DS* ds, int16_t* allocated, int16_t* stored, int16_t* high_bit, int16_t* samples) {
    const bool ok = DCM_DS_is_valid(ds);
    if (allocated) *allocated = ok ? ds->bits_allocated : 0;
    if (stored) *stored = ok ? ds->bits_stored : 0;
    if (high_bit) *high_bit = ok ? ds->high_bit : 0;
    if (samples) *samples = ok ? ds->samples_per_pixel : 0;
}

void DCM_DS_bits_set(DCM_DS* ds, int16_t allocated, int16_t stored, int16_t high_bit, int16_t samples) {
    if (!DCM_DS_is_valid(ds)) return;
    // A negative argument means leave this one as it is, so a caller can change a single
    // attribute.
    if (allocated >= 0) ds->bits_allocated = allocated;
    if (stored >= 0) ds->bits_stored = stored;
    if (high_bit >= 0) ds->high_bit = high_bit;
    if (samples >= 0) ds->samples_per_pixel = samples;
}

uint32_t DCM_DS_TS_id_get(const DCM_DS* ds) { return DCM_DS_is_valid(ds) ? ds->ts_id : 0; }
void DCM_DS_TS_id_set(DCM_DS* ds, uint32_t ts_id) {
    if (DCM_DS_is_valid(ds)) ds->ts_id = ts_id;
}
void DCM_DS_part10_flag_set(DCM_DS* ds, uint32_t flag) {
    if (DCM_DS_is_valid(ds)) ds->part10_read = flag;
}
uint32_t DCM_DS_mem_tag_get(const DCM_DS* ds) { return DCM_DS_is_valid(ds) ? ds->mem_tag : 0; }
uint32_t DCM_DS_photometric_get(const DCM_DS* ds) { return DCM_DS_is_valid(ds) ? ds->photometric : 0; }
void DCM_DS_photometric_set(DCM_DS* ds, uint32_t code) {
    if (DCM_DS_is_valid(ds)) ds->photometric = code;
}
void DCM_DS_padding_get(const DCM_DS* ds, uint32_t* enabled, int32_t* value, uint8_t* display) {
    const bool ok = DCM_DS_is_valid(ds);
    if (enabled) *enabled = ok ? ds->padding_enabled : 0;
    if (value) *value = ok ? ds->padding_value : 0;
    if (display) *display = ok ? ds->padding_display : 0;
}
void DCM_DS_padding_set(DCM_DS* ds, uint32_t enabled, int32_t value, uint8_t display) {
    if (!DCM_DS_is_valid(ds)) return;
    ds->padding_enabled = enabled;
    ds->padding_value = value;
    ds->padding_display = display;
}
uint32_t DCM_DS_frames_get(const DCM_DS* ds) { return DCM_DS_is_valid(ds) ? ds->frames : 0; }
void DCM_DS_frames_set(DCM_DS* ds, uint32_t frames) {
    if (DCM_DS_is_valid(ds)) ds->frames = frames;
}

uint8_t* DCM_DS_preamble_ptr_get(DCM_DS* ds) {
    if (!DCM_DS_is_valid(ds)) return nullptr;
    // The 128-byte preamble is allocated at the first request and belongs to the record. Merely
    // asking for it therefore creates one, filled with zeros.
    if (!ds->preamble) ds->preamble = static_cast<uint8_t*>(alloc_zeroed(ds->mem_tag, 128, 0));
    return ds->preamble;
}

void* DCM_DS_buffer_alloc(DCM_DS* ds, uint64_t size) {
    if (!DCM_DS_is_valid(ds)) return nullptr;
    return alloc_zeroed(ds->main.mem_tag, size, 0);
}

void DCM_DS_buffer_free(DCM_DS* ds, void* buffer) {
    if (DCM_DS_is_valid(ds)) free_block(ds->main.mem_tag, buffer);
}

ElemList* DCM_DS_list_get(DCM_DS* ds, int32_t which) {
    if (!DCM_DS_is_valid(ds)) return nullptr;
    if (which == 1) return &ds->main;
    // The file meta list exists in each record, but it is handed out only once it has been marked
    // as present.
    if (which == 2 && ds->file_meta_present) return &ds->file_meta;
    return nullptr;
}

void DCM_DS_cache_refresh(DCM_DS* ds) {
    if (!DCM_DS_is_valid(ds)) return;
    for (uint32_t i = 0; i < ds->main.count; ++i) {
        const DCM_DE& e = ds->main.entries[i];
        // Nested elements are passed over: an icon image sequence, for one, has its own rows, bits
        // and photometric elements, which would overwrite those of the main image. Attributes
        // whose element is missing keep their cached value.
        if (e.level == 0) refresh_cache(ds, e.tag, DCM_DE_value(e), e.length);
    }
}

void DCM_DS_defaults_apply(DCM_DS* ds) {
    // Without a transfer syntax id the record is left untouched, and values that are already set
    // are not replaced.
    if (!DCM_DS_is_valid(ds) || ds->ts_id == 0) return;
    if (ds->photometric == 0) ds->photometric = 2;
    if (ds->frames == 0) ds->frames = 1;
}

int32_t iMED_DCM_DS_orig_TS_get(const DCM_DS* ds, uint32_t* ts_id, uint32_t* part10, uint32_t* group_lengths) {
    const bool ok = check(ds);
    if (ts_id) *ts_id = ok ? ds->ts_id : 0;
    if (part10) *part10 = ok ? ds->part10_read : 0;
    if (group_lengths) *group_lengths = ok ? ds->group_lengths : 0;
    return error_count();
}

int32_t iMED_DCM_DS_is_empty(const DCM_DS* ds, int32_t* empty) {
    const bool ok = check(ds);
    // An invalid record counts as empty, and the error from check is recorded as well.
    if (empty) *empty = !ok || ds->main.count == 0 ? 1 : 0;
    return error_count();
}

int32_t iMED_DCM_DS_info_get(const DCM_DS* ds, uint32_t* count, uint16_t* deepest) {
    if (!check(ds)) return error_count();
    uint16_t deep = 0;
    for (uint32_t i = 0; i < ds->main.count; ++i)
        if (ds->main.entries[i].level > deep) deep = ds->main.entries[i].level;
    if (count) *count = ds->main.count;
    if (deepest) *deepest = deep;
    return error_count();
}

int32_t iMED_DCM_DS_DE_insert(DCM_DS* ds, uint32_t tag, uint16_t vr, const void* value, uint32_t length) {
    if (!check(ds)) return error_count();
    // Group 0002 is the file meta information and has its own list; all other groups go to the
    // main list, which alone feeds the cached attributes.
    const bool meta = group_of(tag) == 0x0002;
    ElemList* list = meta ? &ds->file_meta : &ds->main;
    // The element number is tested again because the list drops group lengths and still returns 0.
    // Without it, a dropped one could mark the file meta as present, or refresh the cache from an
    // unrelated current entry.
    if (DCM_list_insert_value(list, tag, vr, value, length) == 0 && element_of(tag) != 0) {
        if (meta) ds->file_meta_present = 1;
        if (!meta) refresh_cache_from_current(ds, list);
    }
    return error_count();
}

int32_t iMED_DCM_DS_curr_remove(DCM_DS* ds, int32_t* removed) {
    if (!check(ds)) return error_count();
    const uint32_t before = ds->main.count;
    const int32_t refused = DCM_list_remove_current(&ds->main);
    // Removing from an empty list also returns 0, so the drop in count is what proves that
    // something went.
    if (removed) *removed = refused == 0 && ds->main.count < before ? 1 : 0;
    return error_count();
}

int32_t iMED_DCM_DS_curr_index_get(DCM_DS* ds, uint32_t* index) {
    if (!check(ds)) return error_count();
    if (ds->main.count == 0) {
        MED_ERR(22038, 0, 0);
        return error_count();
    }
    if (index) *index = ds->main.current;
    return error_count();
}

int32_t iMED_DCM_DS_move_find_first(DCM_DS* ds, int32_t mode, uint16_t group, uint32_t* tag, uint16_t* vr,
                                    uint32_t* length, uint16_t* level, int32_t* vm, int32_t* found) {
    if (found) *found = 0;
    if (!check(ds)) return error_count();
    // The mask leaves just the group to compare: for group 0010 the target is 00100000, and an
    // element such as 00100010 matches it.
    search(&ds->main, mode, uint32_t{group} << 16, 0xFFFF0000u, tag, vr, length, level, vm, found);
    return error_count();
}

int32_t iMED_DCM_DS_curr_info_get(DCM_DS* ds, uint32_t* tag, uint16_t* vr, uint32_t* length, uint16_t* level,
                                  int32_t* vm) {
    if (!check(ds)) return error_count();
    DCM_list_curr_info(&ds->main, tag, vr, length, level, vm);
    return error_count();
}

int32_t iMED_DCM_DS_curr_data_get_string(DCM_DS* ds, char* text, int32_t size) {
    if (!check(ds)) return error_count();
    return DCM_list_curr_data_get_string(&ds->main, 0, -1, '|', text, size);
}

int32_t iMED_DCM_DS_curr_data_set(DCM_DS* ds, const void* value, uint32_t length) {
    if (!check(ds)) return error_count();
    // The set call returns the running total of errors and not its own result, so comparing the
    // totals is how success is told. The cache is refreshed only if no error was added.
    const int32_t before = error_count();
    DCM_list_curr_data_set(&ds->main, value, length);
    if (error_count() == before) refresh_cache_from_current(ds, &ds->main);
    return error_count();
}

int32_t DCM_DS_curr_value_ref(DCM_DS* ds, const uint8_t** address, uint32_t* reserved, uint32_t* length) {
    if (!check(ds)) return error_count();
    ElemList* list = &ds->main;
    if (!value_access_ready(list)) return error_count();
    const DCM_DE& e = list->entries[list->current];
    const bool structure = e.vr == DCM_VR_SQ || (is_item_tag(e.tag) && !(e.tag == DCM_TAG_ITEM && e.vr == DCM_VR_OB));
    if (address) *address = DCM_DE_value(e);
    if (reserved) *reserved = e.reserved;
    // Structures are reported as having undefined length, whatever length was stored when they
    // were inserted.
    if (length) *length = structure ? DCM_UNDEFINED_LENGTH : e.length;
    return error_count();
}

int32_t DCM_DS_curr_value_ptr(DCM_DS* ds, const uint8_t** address) {
    if (!check(ds)) return error_count();
    ElemList* list = &ds->main;
    if (!value_access_ready(list)) return error_count();
    const DCM_DE& e = list->entries[list->current];
    // Gives an address only for values held in their own buffer; a short value lives in the entry
    // and yields null. Sequences yield null as well, as their value field is zeroed on insertion.
    if (address) *address = e.length > DCM_INLINE_VALUE ? e.value.buffer : nullptr;
    return error_count();
}

int32_t DCM_DS_in_private_sequence(DCM_DS* ds) {
    if (!DCM_DS_is_valid(ds) || ds->main.count == 0) return 0;
    const ElemList* list = &ds->main;
    uint32_t i = clamped(list);
    // Climbs through the ancestors: the next earlier entry with a level below this one is the
    // parent, and its level becomes the new mark. From a value at level 2 it meets the item at 1
    // and then the sequence at 0. The current entry itself is not tested.
    uint16_t below = list->entries[i].level;
    while (i > 0 && below > 0) {
        --i;
        const DCM_DE& e = list->entries[i];
        if (e.level < below) {
            // Odd group numbers are private in DICOM, so one such sequence anywhere above the
            // current entry is enough.
            if (e.vr == DCM_VR_SQ && (group_of(e.tag) & 1)) return 1;
            below = e.level;
        }
    }
    return 0;
}

}  // namespace med
