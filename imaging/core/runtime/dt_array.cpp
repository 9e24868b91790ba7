/*
 * Keeps pointer arrays that grow and shrink in whole steps, and separately sorts plain C arrays in
 * place. Each array operation first checks that the handle is a registered live record, then works
 * on storage allocated under the record's own tag. Adding keeps a sorted array in compare order,
 * which lets both find calls share a binary search; unsorted arrays are scanned from the front.
 * The sorts use no array record: three typed entry points feed one template.
 */
#include "dt_array.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "kr_memm.h"
#include "live_objects.h"

namespace {

// The live-object check comes first, so the two marks are read only after it has accepted the
// pointer.
bool valid(const DT_array* a) {
    return KR_live_check(a, KR_object_kind::dt_array) && a->mark == DT_ARRAY_MARK && a->signature == DT_ARRAY_SIGNATURE;
}

void** storage_alloc(const DT_array* a, int32_t capacity) {
    return static_cast<void**>(
        KR_memm_alloc(a->tag, sizeof(void*) * static_cast<uint64_t>(capacity), __FILE__, __LINE__));
}

bool search(const DT_array* a, const void* key, int32_t* index) {
    // Without a compare function no lookup can match, so both find calls return -1.
    if (!a->compare || a->count == 0) return false;
    if (a->sorted) {
        int32_t lo = 0;
        int32_t hi = a->count - 1;
        while (lo <= hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            // The key is the first argument and the element the second. Among equal elements this
            // may stop at any of them, while the linear scan below returns the first.
            const int32_t c = a->compare(key, a->elements[mid]);
            if (c == 0) {
                *index = mid;
                return true;
            }
            if (c < 0) {
                hi = mid - 1;
            } else {
                lo = mid + 1;
            }
        }
        return false;
    }
    for (int32_t i = 0; i < a->count; ++i) {
        if (a->compare(key, a->elements[i]) == 0) {
            *index = i;
            return true;
        }
    }
    return false;
}

}  // namespace

int32_t DT_array_create(KR_memm_tag tag, DT_array** array, int32_t step, int32_t sorted, DT_compare_fn compare) {
    // A positive step is required because removal divides by it and growth relies on it to make
    // room.
    if (!array || step <= 0 || (sorted && !compare)) return -1;
    auto* a = static_cast<DT_array*>(KR_memm_alloc(tag, sizeof(DT_array), __FILE__, __LINE__));
    if (!a) return -1000;
    *a = DT_array{DT_ARRAY_MARK, DT_ARRAY_SIGNATURE, tag, 0, 0, step, nullptr, sorted, compare};
    // A record that cannot be registered would fail every later check, so it is freed and the
    // caller's pointer stays unwritten.
    if (!KR_live_insert(a, KR_object_kind::dt_array)) {
        KR_memm_free(tag, a, __FILE__, __LINE__);
        return -1000;
    }
    *array = a;
    return 0;
}

int32_t DT_array_destroy(DT_array* a) {
    if (!valid(a)) return -1;
    KR_live_erase(a);
    KR_memm_free(a->tag, a->elements, __FILE__, __LINE__);
    a->mark = 0;
    a->signature = 0;
    KR_memm_free(a->tag, a, __FILE__, __LINE__);
    return 0;
}

int32_t DT_array_add(DT_array* a, void* element, int32_t* index) {
    if (!valid(a)) return -1;
    if (a->count == a->capacity) {
        // Checked by subtraction, because the sum itself could overflow int32_t.
        if (a->capacity > INT32_MAX - a->step) return -1000;
        const int32_t capacity = a->capacity + a->step;
        // The new block is obtained before the old one is released, so a failed allocation leaves
        // the array as it was.
        void** grown = storage_alloc(a, capacity);
        if (!grown) return -1000;
        if (a->count) std::memcpy(grown, a->elements, sizeof(void*) * static_cast<std::size_t>(a->count));
        KR_memm_free(a->tag, a->elements, __FILE__, __LINE__);
        a->elements = grown;
        a->capacity = capacity;
    }
    int32_t at = a->count;
    if (a->sorted && a->compare) {
        // Before the first element that compares above the new one, so equal elements keep the
        // order in which they came.
        for (int32_t i = 0; i < a->count; ++i) {
            // Here the stored element comes first, the reverse of the search. Adding 5 to 3, 5, 8
            // stops at 8, giving index 2, after the existing 5.
            if (a->compare(a->elements[i], element) > 0) {
                at = i;
                break;
            }
        }
        std::memmove(&a->elements[at + 1], &a->elements[at], sizeof(void*) * static_cast<std::size_t>(a->count - at));
    }
    a->elements[at] = element;
    ++a->count;
    if (index) *index = at;
    return 0;
}

int32_t DT_array_item_set(DT_array* a, int32_t index, void* element) {
    // A sorted array refuses replacement, since an arbitrary element could break the order the
    // binary search needs.
    if (!valid(a) || a->sorted || index < 0 || index >= a->count) return -1;
    a->elements[index] = element;
    return 0;
}

int32_t DT_array_item_get(const DT_array* a, int32_t index, void** element) {
    if (!valid(a) || !element || index < 0 || index >= a->count) return -1;
    *element = a->elements[index];
    return 0;
}

int32_t DT_array_find(const DT_array* a, const void* key, void** element) {
    int32_t index = 0;
    if (!valid(a) || !element || !search(a, key, &index)) return -1;
    *element = a->elements[index];
    return 0;
}

int32_t DT_array_find_index(const DT_array* a, const void* key, int32_t* index) {
    int32_t found = 0;
    if (!valid(a) || !index || !search(a, key, &found)) return -1;
    *index = found;
    return 0;
}

int32_t DT_array_count_get(const DT_array* a, int32_t* count) {
    if (!valid(a) || !count) return -1;
    *count = a->count;
    return 0;
}

int32_t DT_array_item_remove(DT_array* a, int32_t index, int32_t* removed) {
    if (!valid(a)) return -1;
    if (removed) *removed = 0;
    // An index out of range is not an error here: the call returns 0 and reports 0 through
    // removed.
    if (index < 0 || index >= a->count) return 0;
    a->elements[index] = a->elements[a->count - 1];
    a->elements[a->count - 1] = nullptr;
    --a->count;
    if (removed) *removed = 1;

    const int32_t spare = a->capacity - a->count;
    if (spare >= a->step) {
        // Gives back whole steps only. With step 4, capacity 12 and count 4, spare is 8 and the
        // new capacity is 4. Capacity stays a multiple of step, so an emptied array reaches
        // exactly 0.
        const int32_t capacity = a->capacity - (spare / a->step) * a->step;
        if (capacity == 0) {
            KR_memm_free(a->tag, a->elements, __FILE__, __LINE__);
            a->elements = nullptr;
            a->capacity = 0;
        } else if (void** smaller = storage_alloc(a, capacity)) {  // a failed shrink keeps the old storage
            std::memcpy(smaller, a->elements, sizeof(void*) * static_cast<std::size_t>(a->count));
            KR_memm_free(a->tag, a->elements, __FILE__, __LINE__);
            a->elements = smaller;
            a->capacity = capacity;
        }
    }
    return 0;
}

int32_t DT_compare_identity(const void* a, const void* b) {
    // Converted to integers because ordering unrelated pointers with < is not specified by the
    // language.
    const auto x = reinterpret_cast<std::uintptr_t>(a);
    const auto y = reinterpret_cast<std::uintptr_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

namespace {

// Median-of-three quicksort down to parts of 9 elements, finished by an exchange sort.
template <class T, class Compare>
void sort_part(T* a, Compare compare, int32_t left, int32_t right) {
    while (right - left + 1 > 9) {
        const int32_t mid = left + (right - left) / 2;
        if (compare(a[left], a[mid]) > 0) std::swap(a[left], a[mid]);
        if (compare(a[left], a[right]) > 0) std::swap(a[left], a[right]);
        if (compare(a[mid], a[right]) > 0) std::swap(a[mid], a[right]);
        // Copied by value, because the swaps below may move another element into the middle slot.
        const T pivot = a[mid];
        int32_t i = left;
        int32_t j = right;
        while (i <= j) {
            while (compare(a[i], pivot) < 0) ++i;
            while (compare(a[j], pivot) > 0) --j;
            if (i <= j) {
                // Elements equal to the pivot are swapped too; both indexes then step on, so runs
                // of duplicates cannot stall the loop.
                std::swap(a[i], a[j]);
                ++i;
                --j;
            }
        }
        if (left < j) sort_part(a, compare, left, j);
        // The left part is sorted by recursion, the right part by going round this loop again. Any
        // element left between j and i equals the pivot and is already in place.
        left = i;
    }
    for (int32_t i = left; i < right; ++i) {
        for (int32_t k = i + 1; k <= right; ++k) {
            if (compare(a[i], a[k]) > 0) std::swap(a[i], a[k]);
        }
    }
}

template <class T, class Compare>
void sort_all(T* a, Compare compare, int32_t count) {
    // Null arguments and counts below 2, negative ones included, leave the array untouched.
    if (!a || !compare || count <= 1) return;
    sort_part(a, compare, 0, count - 1);
}

}  // namespace

void ORr_array_sort(uint16_t* array, int32_t (*compare)(uint16_t, uint16_t), int32_t count) {
    sort_all(array, compare, count);
}

void ORr_array_sort_32(uint32_t* array, int32_t (*compare)(uint32_t, uint32_t), int32_t count) {
    sort_all(array, compare, count);
}

void ORr_array_sort_PTR(void** array, int32_t (*compare)(void*, void*), int32_t count) {
    sort_all(array, compare, count);
}
