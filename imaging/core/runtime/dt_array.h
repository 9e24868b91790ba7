// Growable pointer array behind every registry of the plain-function parts. The array never owns
// what its elements point to. Every operation returns 0 on success, -1 for an array that is not a
// live DT_array or an index out of range, -1000 when memory fails (the array is then unchanged).
#pragma once

#include <pxcore/pxdefs.h>

#include <cstdint>

// Negative, 0 or positive like a string comparison.
using DT_compare_fn = int32_t (*)(const void* a, const void* b);

struct DT_array {
    int32_t mark;       // always 48
    int32_t signature;  // 0x64776172, "rawd" in memory order
    KR_memm_tag tag;    // the record and the element storage are allocated under it
    int32_t capacity;
    int32_t count;
    int32_t step;
    void** elements;
    int32_t sorted;  // keep the elements in the order of compare
    DT_compare_fn compare;
};

constexpr int32_t DT_ARRAY_MARK = 48;
constexpr int32_t DT_ARRAY_SIGNATURE = 0x64776172;

int32_t DT_array_create(KR_memm_tag tag, DT_array** array, int32_t step, int32_t sorted, DT_compare_fn compare);
int32_t DT_array_destroy(DT_array* array);
int32_t DT_array_add(DT_array* array, void* element, int32_t* index);
// Refused (-1) in a sorted array.
int32_t DT_array_item_set(DT_array* array, int32_t index, void* element);
int32_t DT_array_item_get(const DT_array* array, int32_t index, void** element);
// The element for which compare(key, element) is 0; -1 when none.
int32_t DT_array_find(const DT_array* array, const void* key, void** element);
int32_t DT_array_find_index(const DT_array* array, const void* key, int32_t* index);
int32_t DT_array_count_get(const DT_array* array, int32_t* count);
// Moves the last element into the removed one's place (order is not kept).
int32_t DT_array_item_remove(DT_array* array, int32_t index, int32_t* removed);
// Compares two elements by their addresses.
int32_t DT_compare_identity(const void* a, const void* b);

// In-place ascending sorts with a caller compare that receives elements by value. Not stable.
void ORr_array_sort(uint16_t* array, int32_t (*compare)(uint16_t, uint16_t), int32_t count);
void ORr_array_sort_32(uint32_t* array, int32_t (*compare)(uint32_t, uint32_t), int32_t count);
void ORr_array_sort_PTR(void** array, int32_t (*compare)(void*, void*), int32_t count);
