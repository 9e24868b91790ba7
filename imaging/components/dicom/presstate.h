// Presentation states, their graphic annotations and overlay planes (presstate.cpp, overlay.cpp):
// a presentation state applied to an image's display group (displayed area, VOI, orientation,
// annotation marks) and extracted back from it, the Grayscale Standard Display Function, and the
// marks of the outside annotation component ART, whose function table is bound by name.
#pragma once

#include <pxcore/pximage.h>

#include <cstdint>

#include "dataset.h"
#include "med_grey.h"

struct PXLUT;

namespace med {

// The table "ART.all" hands out: 16 slots, slot 1 unused. The component declares its image
// arguments as untyped pointers; calls go through these exact types.
using art_create_fn = int32_t (*)(void* image, const uint8_t* attributes, int32_t* id);
using art_walk_fn = int32_t (*)(void* image, int32_t* id, void* reserved);
using art_attributes_get_fn = int32_t (*)(void* image, int32_t id, uint8_t* attributes);
using art_item_get_fn = int32_t (*)(void* image, int32_t id, const char* name, void* buffer, int32_t* size);
using art_attributes_set_fn = int32_t (*)(void* image, int32_t id, const uint8_t* attributes);
using art_delete_fn = int32_t (*)(void* image, int32_t id);
using art_item_set_fn = int32_t (*)(void* image, int32_t, int32_t, int32_t id, const char* name, const void* data,
                                    int32_t size);
using art_group_callback = int32_t (*)(void* image, int32_t id, void* user);
using art_group_each_fn = int32_t (*)(void* image, const uint8_t* block, art_group_callback callback, void* user);
using art_render_fn = int32_t (*)(void* image, int32_t, int32_t, int32_t mode, const char* group, int32_t);
using art_begin_fn = int32_t (*)(void* image, int32_t* state);
using art_end_fn = int32_t (*)(void* image, int32_t state);
using art_save_fn = int32_t (*)(void* image, void* buffer, int64_t size);
using art_load_fn = int32_t (*)(void* image, int32_t, int32_t, const void* buffer, int32_t);
using art_saved_size_fn = int32_t (*)(void* image, int64_t* size);

struct art_table {
    art_create_fn create;
    void (*unused)();
    art_walk_fn first;
    art_walk_fn next;
    art_attributes_get_fn attributes_get;
    art_item_get_fn item_get;
    art_attributes_set_fn attributes_set;
    art_delete_fn remove;
    art_item_set_fn item_set;
    art_group_each_fn group_each;
    art_render_fn render;
    art_begin_fn begin;
    art_end_fn end;
    art_save_fn save;
    art_load_fn load;
    art_saved_size_fn saved_size;
};
static_assert(sizeof(art_table) == 16 * sizeof(void*));

constexpr int32_t kArtAttributeSize = 164;

// The ART table, attaching the component first: null with -3700 and its text when the component
// is not there, or with the core's error when the table cannot be had.
const art_table* med_art_bind();

// 256 measured luminances (cd/m2) of driving levels 0 .. 255.
struct med_gsdf_table {
    double luminance[256];
};
double med_gsdf_luminance(double jnd);
double med_gsdf_jnd(double luminance);

int32_t MED_PS_apply(HIORRA image, HIORRA ps, uint32_t flags, int32_t group, const med_lut* display);
int32_t MED_PS_pres_state_GSDF_apply(HIORRA image, HIORRA ps, uint32_t flags, int32_t group, const PXLUT* lut);
int32_t MED_PS_extract(HIORRA image, HIORRA ps, int32_t ignored, int32_t group);
int32_t MED_PS_GSDF_LUT_build(int32_t n, const med_gsdf_table* table, med_lut* record);
int32_t MED_PS_GSDF_LUT_init(int32_t n, const med_gsdf_table* table, PXLUT* lut);

// Annotation marks of an image (presstate.cpp).
void med_ps_marks_delete(const art_table& art, HIORRA image);
void med_ps_annotations_apply(const art_table& art, DCM_DS* ps, HIORRA image);
void med_ps_annotations_write(const art_table& art, HIORRA image, DCM_DS* ps);

// Overlay planes (overlay.cpp).
int32_t MED_overlay_apply(HIORRA image);
int32_t MED_overlay_extract(HIORRA image);
// The 48-byte header and bottom-up rows of the plane's bits, or null; its size in `size`.
uint8_t* med_overlay_bitmap_make(uint32_t columns, uint32_t rows, const uint8_t* data, int64_t* size);

// The lookup table sequences (lutseq.cpp).
int32_t MED_DCM_DS_LUT_exists(HIORRA image, HIORRA ps, uint32_t tag);
int32_t MED_DCM_DS_LUT_copy_get(HIORRA image, HIORRA ps, uint32_t tag, PXLUT** out);
int32_t MED_DCM_DS_LUT_update_from(HIORRA image, uint32_t tag, const PXLUT* lut);
int32_t MED_PS_pres_LUT_set(HIORRA image, const med_lut* record);
int32_t MED_PS_pres_LUT_get(HIORRA ps, med_lut* record);
int32_t MED_PS_pres_LUT_info_get(HIORRA image, void* info);

// Record forms.
int32_t MED_PS_apply_args(const uint64_t* a);
int32_t MED_PS_pres_state_GSDF_apply_args(const uint64_t* a);
int32_t MED_PS_extract_args(const uint64_t* a);
int32_t MED_PS_GSDF_LUT_build_args(const uint64_t* a);
int32_t MED_PS_GSDF_LUT_init_args(const uint64_t* a);
int32_t MED_overlay_apply_args(const uint64_t* a);
int32_t MED_overlay_extract_args(const uint64_t* a);
int32_t MED_DCM_DS_LUT_exists_args(const uint64_t* a);
int32_t MED_DCM_DS_LUT_copy_get_args(const uint64_t* a);
int32_t MED_DCM_DS_LUT_update_from_args(const uint64_t* a);
int32_t MED_PS_pres_LUT_set_args(const uint64_t* a);
int32_t MED_PS_pres_LUT_get_args(const uint64_t* a);
int32_t MED_PS_pres_LUT_info_get_args(const uint64_t* a);

// Small helpers over the flat element list shared by both sources.
namespace ps_detail {
// The index past the content of entry i (the first later entry of its level or above).
uint32_t content_end(const ElemList* list, uint32_t i);
// The first entry of `tag` among the direct children of the range [begin, end) at `level`, or -1.
int64_t child(const ElemList* list, uint32_t begin, uint32_t end, uint16_t level, uint32_t tag);
// The first entry of `tag` anywhere in the list, or -1.
int64_t anywhere(const ElemList* list, uint32_t tag);
// Inserts an element at the top level of the list (replacing one of the same tag there).
int32_t top_insert(ElemList* list, uint32_t tag, uint16_t vr, const void* value, uint32_t length);
// Removes a top-level element and its content when present.
void top_remove(ElemList* list, uint32_t tag);
// The 32-bit integers of the ART component's argument records, at byte offsets.
void put32(uint8_t* p, int32_t v);
int32_t get32(const uint8_t* p);
// Whether an ART call succeeded; a failure's code is recorded.
bool art_ok(int32_t rc);
}  // namespace ps_detail

}  // namespace med
