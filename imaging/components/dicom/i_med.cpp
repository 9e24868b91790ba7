// The component's entry points: info_get answers its identity, attach registers the function
// table, init binds the core's functions, registers the DICOM format filter, installs the settings
// hooks and creates the user tag store, done undoes all of it. The core calls attach, init and
// done under its component lock, so the bound pointers are written only there.
//
// Init is all or nothing for the core: a name it cannot resolve ends init with that status before
// anything is registered or installed, and done works after any prefix of the binding, because it
// calls the hook setter and the unregister function only when they were bound.
#include <pxcore/pxcomponent.h>

#include <algorithm>
#include <array>
#include <climits>

#include "dcm_read.h"
#include "dcm_write.h"
#include "elemlist.h"
#include "encoding.h"
#include "image_dataset.h"
#include "file_header.h"
#include "med_contrast.h"
#include "med_component.h"
#include "med_core.h"
#include "med_color.h"
#include "med_depth.h"
#include "med_grey.h"
#include "med_record.h"
#include "med_values.h"
#include "presstate.h"
#include "tagutils.h"

// C linkage keeps the entry names unmangled so that they can be looked up by name, and default
// visibility exports them even when the rest of the library is compiled with hidden symbols.
#define MED_EXPORT extern "C" __attribute__((visibility("default")))

namespace med {

namespace {

// Erases a function's type so that functions of different signatures fit in one table. The
// compiler checks nothing after this: a changed parameter list still compiles here, while a caller
// that converts the pointer back to the old type passes the wrong arguments.
template <class F>
comm_direct_fn direct(F* function) {
    // Converting between function pointer types is allowed, but the result may be called only
    // after it is converted back to the function's real type.
    return reinterpret_cast<comm_direct_fn>(function);
}

// The settings hooks in the order they are installed and removed.
struct hook_row {
    // The number under which the hook is set. CPb_MED_done passes the same number with a null
    // function to take the hook out again.
    int32_t type;
    settings_hook_fn fn;
};
// CPb_MED_init and CPb_MED_done both walk this array, so a row added here is installed and removed
// without further changes. The casts hide the hooks' real signatures, so a hook that no longer
// matches what its type number calls for is not caught by the compiler.
const hook_row kHooks[] = {
    {12, reinterpret_cast<settings_hook_fn>(MED_exthook_info_dup)},
    {13, reinterpret_cast<settings_hook_fn>(MED_exthook_image_event)},
    {18, reinterpret_cast<settings_hook_fn>(MED_exthook_info_delete)},
    {19, reinterpret_cast<settings_hook_fn>(MED_exthook_dcm_params_get)},
};

// Reads argument n of a call record, counted from 0, as an image handle. The *_args functions
// below are built from this and the two helpers that follow: they unpack a record of 64-bit slots
// into a typed call.
HIORRA image_slot(const uint64_t* a, int n) { return slot<HIORRA>(a, n); }
// T is the type pointed to, not the pointer type: pointer_slot<const char>(a, 0) gives a const
// char*, and an output that receives a list pointer is read with pointer_slot<ElemList*>, which
// gives an ElemList**.
template <class T>
T* pointer_slot(const uint64_t* a, int n) {
    // The pointer comes back as the caller stored it, with no null test, so a null argument
    // travels on to the function being called.
    return slot<T*>(a, n);
}
// For signed 32-bit arguments. Unsigned ones are read with slot<uint32_t> or by casting the slot,
// which keeps its low 32 bits.
int32_t int32_slot(const uint64_t* a, int n) { return slot<int32_t>(a, n); }

// ---- F1: the version ----------------------------------------------------------------------------

int32_t version_numbers(int32_t* major, int32_t* minor, int32_t* update, int32_t* fourth) {
    // Emptying the error stack first makes the count returned at the end belong to this call
    // alone. The call goes through a pointer bound during init, so this function cannot run before
    // CPb_MED_init or after CPb_MED_done.
    p_KR_error_clear();
    // A caller may pass null for the numbers it does not want. The first three values are also
    // written out in CPb_MED_info_get, so a version change has to be made in both places.
    if (major) *major = 18;
    if (minor) *minor = 1;
    if (update) *update = 0;
    if (fourth) *fourth = 1;
    return error_count();
}

// ---- F2: operations on the data set's main list (22035 for a missing or bad data set) ----------

ElemList* main_of(DCM_DS* ds) {
    // The result points into the data set itself, not to a copy, so moves and changes made through
    // it act on the caller's data set, and it must not be used once the data set is gone.
    if (DCM_DS_is_valid(ds)) return &ds->main;
    // The wrappers below need no error path of their own: they skip the list call when this
    // function returns null and then return error_count(), which reports the error recorded here.
    MED_ERR(22035, 0, 0);
    return nullptr;
}
// Sizes and lengths from a caller: a negative one gives nothing rather than a huge unsigned one.
uint32_t size_of(int32_t size) { return size > 0 ? static_cast<uint32_t>(size) : 0u; }

// This wrapper and the next hand the data set on without going through main_of, so the checks on
// it are left to the internal function, whose status is returned unchanged.
int32_t ds_is_empty(DCM_DS* ds, int32_t* empty) { return iMED_DCM_DS_is_empty(ds, empty); }
// The interface has signed outputs and the internal function unsigned ones. Signed and unsigned
// forms of the same integer type may alias each other, so the callee can write straight into the
// caller's variables without temporaries.
int32_t ds_orig_TS_get(DCM_DS* ds, int32_t* ts_id, int32_t* skipped, int32_t* group_lengths) {
    return iMED_DCM_DS_orig_TS_get(ds, reinterpret_cast<uint32_t*>(ts_id), reinterpret_cast<uint32_t*>(skipped),
                                   reinterpret_cast<uint32_t*>(group_lengths));
}
int32_t ds_info_get(DCM_DS* ds, int32_t* count, uint32_t* deepest) {
    // The depth needs a temporary because the internal function writes 16 bits and the caller's
    // variable has 32. Passing the caller's pointer through would leave the upper half of it
    // unset.
    uint16_t deep = 0;
    uint32_t n = 0;
    // Called before the validity test, so the internal function sees a bad data set as well and
    // can record its error. The test below decides only whether results are written.
    iMED_DCM_DS_info_get(ds, &n, &deep);
    // With a bad data set the caller's variables keep their old values instead of being
    // overwritten with the zeros of the temporaries. list_info_get differs here: it stores its
    // results in either case.
    if (DCM_DS_is_valid(ds)) {
        if (count) *count = static_cast<int32_t>(n);
        if (deepest) *deepest = deep;
    }
    return error_count();
}
int32_t ds_curr_data_get(DCM_DS* ds, void* destination, int32_t size, uint32_t* copied) {
    // A size of -1 goes on as 0; a plain cast would have announced a buffer of 4294967295 bytes.
    // With a bad data set the list call is skipped, and then this function does not write to
    // copied.
    if (ElemList* list = main_of(ds)) DCM_list_curr_data_get(list, destination, size_of(size), copied);
    return error_count();
}
// The item number is converted without a range check, so -1 reaches the list function as
// 4294967295. Limits on n are therefore that function's concern, while a negative size is already
// turned into 0 here.
int32_t ds_curr_data_item_get(DCM_DS* ds, int32_t n, void* destination, int32_t size, int32_t* copied) {
    if (ElemList* list = main_of(ds))
        DCM_list_curr_data_item_get(list, static_cast<uint32_t>(n), destination, size_of(size),
                                    reinterpret_cast<uint32_t*>(copied));
    return error_count();
}
// Here the caller's size is unsigned and the list function takes a signed one, the reverse of the
// two functions above. Sizes over INT32_MAX are cut to it: 3000000000 becomes 2147483647, where a
// bare cast would give -1294967296.
int32_t ds_curr_data_item_get_string(DCM_DS* ds, uint32_t n, char* text, uint32_t size) {
    if (ElemList* list = main_of(ds))
        DCM_list_curr_data_item_get_string(list, n, text, static_cast<int32_t>(std::min<uint32_t>(size, INT32_MAX)));
    return error_count();
}
// Pattern of the move functions: main_of checks the data set, the list function does the move and
// fills the outputs, and whatever it returns is dropped. The status is the error count, so a
// failure reaches the caller only if it was recorded on the error stack.
int32_t ds_move_descend(DCM_DS* ds, uint32_t* tag, uint16_t* vr, uint32_t* length, uint16_t* level, int32_t* vm) {
    if (ElemList* list = main_of(ds)) DCM_list_move_descend(list, tag, vr, length, level, vm);
    return error_count();
}
int32_t ds_move_ascend(DCM_DS* ds, uint32_t* tag, uint16_t* vr, uint32_t* length, uint16_t* level, int32_t* vm) {
    if (ElemList* list = main_of(ds)) DCM_list_move_ascend(list, tag, vr, length, level, vm);
    return error_count();
}
// The mode is handed to the list function unchecked, here and in the next, previous, last and find
// forms.
int32_t ds_move_first(DCM_DS* ds, int32_t mode, uint32_t* tag, uint16_t* vr, uint32_t* length, uint16_t* level,
                      int32_t* vm) {
    if (ElemList* list = main_of(ds)) DCM_list_move_first(list, mode, tag, vr, length, level, vm);
    return error_count();
}
// Compared with the first and last forms, next and previous have one more output, remaining, at
// the end. The record form takes its arguments by position, so this order is part of the
// interface.
int32_t ds_move_next(DCM_DS* ds, int32_t mode, uint32_t* tag, uint16_t* vr, uint32_t* length, uint16_t* level,
                     int32_t* vm, int32_t* remaining) {
    if (ElemList* list = main_of(ds)) DCM_list_move_next(list, mode, tag, vr, length, level, vm, remaining);
    return error_count();
}
int32_t ds_move_prev(DCM_DS* ds, int32_t mode, uint32_t* tag, uint16_t* vr, uint32_t* length, uint16_t* level,
                     int32_t* vm, int32_t* remaining) {
    if (ElemList* list = main_of(ds)) DCM_list_move_prev(list, mode, tag, vr, length, level, vm, remaining);
    return error_count();
}
// The other moves get their element details from the same list call. Moving to an index is a call
// without outputs, so the details are fetched in a second step.
int32_t ds_move_index(DCM_DS* ds, int32_t index, uint32_t* tag, uint16_t* vr, uint32_t* length, uint16_t* level,
                      int32_t* vm) {
    if (ElemList* list = main_of(ds)) {
        // The details are read only after a move that returned 0. After a failed one they would
        // describe an element the caller did not ask for, so the outputs are left as they were. A
        // negative index is not caught here: -1 is passed on as 4294967295.
        if (DCM_list_move_index(list, static_cast<uint32_t>(index)) == 0)
            DCM_list_curr_info(list, tag, vr, length, level, vm);
    }
    return error_count();
}
// The signed output is reinterpreted as unsigned, as in ds_orig_TS_get, and the status of the
// internal function is returned as it is.
int32_t ds_curr_index_get(DCM_DS* ds, int32_t* index) {
    return iMED_DCM_DS_curr_index_get(ds, reinterpret_cast<uint32_t*>(index));
}
int32_t ds_move_last(DCM_DS* ds, int32_t mode, uint32_t* tag, uint16_t* vr, uint32_t* length, uint16_t* level,
                     int32_t* vm) {
    if (ElemList* list = main_of(ds)) DCM_list_move_last(list, mode, tag, vr, length, level, vm);
    return error_count();
}
int32_t ds_move_find(DCM_DS* ds, int32_t mode, uint32_t tag, uint32_t* out_tag, uint16_t* vr, uint32_t* length,
                     uint16_t* level, int32_t* vm, int32_t* found) {
    // Cleared before the data set is checked. With a bad data set DCM_list_find is not called, and
    // without this line the caller could read an old value in found as a hit.
    if (found) *found = 0;
    if (ElemList* list = main_of(ds)) DCM_list_find(list, mode, tag, out_tag, vr, length, level, vm, found);
    return error_count();
}
// Searches by a 16-bit group where ds_move_find takes a full 32-bit tag. That difference is why
// find_record has the key's type as a template parameter. This function does not clear found
// itself; in the record form find_record does it beforehand.
int32_t ds_move_find_first(DCM_DS* ds, int32_t mode, uint16_t group, uint32_t* tag, uint16_t* vr, uint32_t* length,
                           uint16_t* level, int32_t* vm, int32_t* found) {
    return iMED_DCM_DS_move_find_first(ds, mode, group, tag, vr, length, level, vm, found);
}

// The two that change values run the image's follow-up checks after the operation.
int32_t DS_curr_data_set(HIORRA image, const void* value, uint32_t length) {
    // If entry_ready turns the image down, neither the change nor the follow-up check runs, and
    // the result is 0 instead of an error count.
    if (!entry_ready(image)) return 0;
    iMED_DCM_DS_curr_data_set(DCM_DS_of_image(image), value, length);
    // Runs whether or not the set succeeded, since the status of the call above is not looked at.
    // It takes the image, not the data set, and the count returned below is read after both steps,
    // so it can include errors from either.
    DCM_DS_after_set_check(image);
    return error_count();
}
// The length is signed here but unsigned in the internal insert, which is why this function tests
// it before converting. The data set wrappers turn a negative size into 0; this one treats it as
// an error and inserts nothing.
int32_t DS_DE_insert(HIORRA image, uint32_t tag, uint16_t vr, const void* value, int32_t length) {
    if (!entry_ready(image)) return 0;
    if (length < 0) {
        // Records -3320 with the offending length as detail. Converted without this test, a length
        // of -1 would ask the insert for 4294967295 bytes of value. The follow-up check is skipped
        // too, as nothing has changed.
        MED_ERR(-3320, length, 0);
        return error_count();
    }
    iMED_DCM_DS_DE_insert(DCM_DS_of_image(image), tag, vr, value, static_cast<uint32_t>(length));
    // Inserting has its own follow-up check, different from the one after a changed value. It also
    // runs without regard to the outcome of the insert.
    DCM_DS_insert_check(image);
    return error_count();
}

// The record forms of the two searches set found to 0 first and search only a data set the image
// carries (without one only 22020 is recorded).
template <auto Search, class Key>
int32_t find_record(const uint64_t* a) {
    // The slot numbers below follow the parameter order of the searches, with the image in place
    // of the data set: slot 1 is the mode, slot 2 the key, slots 3 to 7 the element details and
    // slot 8 the found flag. A new parameter in the middle of a search would shift all the later
    // ones.
    const auto image = slot<HIORRA>(a, 0);
    const auto mode = slot<int32_t>(a, 1);
    // Key must be the type of the search's own parameter: uint32_t for the tag of ds_move_find,
    // uint16_t for the group of ds_move_find_first.
    const auto key = slot<Key>(a, 2);
    const auto tag = slot<uint32_t*>(a, 3);
    const auto vr = slot<uint16_t*>(a, 4);
    const auto length = slot<uint32_t*>(a, 5);
    const auto level = slot<uint16_t*>(a, 6);
    const auto vm = slot<int32_t*>(a, 7);
    const auto found = slot<int32_t*>(a, 8);
    // This comes before the image check on purpose: an image that entry_ready turns down also
    // leaves found at 0.
    if (found) *found = 0;
    if (!entry_ready(image)) return 0;
    DCM_DS* ds = DCM_DS_of_image(image);
    // An image without a data set ends here. Calling ds_move_find with null would take it through
    // main_of, which would put a second error, 22035, on the stack. The return value of Search is
    // dropped because the count is read afterwards.
    if (ds) Search(ds, mode, key, tag, vr, length, level, vm, found);
    return error_count();
}

// ---- F3 -----------------------------------------------------------------------------------------

// Checks the image itself.
int32_t DS_bits_get(HIORRA image, int32_t* allocated, int32_t* stored, int32_t* high_bit, int32_t* samples) {
    p_KR_error_clear();
    // The internal function writes 16-bit values while the interface has 32-bit ones, so they pass
    // through these variables and are widened. Starting from 0 means that a value the callee
    // leaves unset reaches the caller as 0 and not as garbage.
    int16_t a = 0, s = 0, h = 0, n = 0;
    iMED_DCM_DS_bits_get(image, &a, &s, &h, &n);
    if (allocated) *allocated = a;
    if (stored) *stored = s;
    if (high_bit) *high_bit = h;
    if (samples) *samples = n;
    return error_count();
}

// ---- F8 -----------------------------------------------------------------------------------------

int32_t list_info_get(const ElemList* list, int32_t* count, uint32_t* deepest) {
    uint32_t n = 0;
    uint16_t deep = 0;
    // The callee's own result is kept and returned, unlike in the data set functions, which return
    // the error count. The temporaries are needed for the 16-bit depth, as in ds_info_get.
    const int32_t result = MED_ElemList_info_get(list, &n, &deep);
    // Stored whatever the result was, so after a failure the caller finds the initial zeros
    // wherever the callee wrote nothing.
    if (count) *count = static_cast<int32_t>(n);
    if (deepest) *deepest = deep;
    return result;
}

// From here on are hand-written record forms: each takes its arguments out of the slots in
// parameter order and calls the matching function. Slot number and type have to be kept in step
// with that function's declaration, because the record itself carries no type information.
int32_t DS_create_args(const uint64_t* a) { return MED_DCM_DS_create(image_slot(a, 0), int32_slot(a, 1)); }
int32_t DS_destroy_args(const uint64_t* a) { return MED_DCM_DS_destroy(image_slot(a, 0)); }
int32_t DS_exists_args(const uint64_t* a) { return MED_DCM_DS_exists(image_slot(a, 0), pointer_slot<int32_t>(a, 1)); }
int32_t load_DICOM_args(const uint64_t* a) {
    // The cast of a slot to uint32_t keeps its low 32 bits, so whatever stands in the upper half
    // is ignored: a slot of 0x100000005 is passed on as 5.
    return DCM_load_file(pointer_slot<const char>(a, 0), pointer_slot<HIORRA>(a, 1), static_cast<uint32_t>(a[2]),
                         static_cast<uint32_t>(a[3]));
}
// The writer's rows: the save settings are 32-bit values in their slots' low bytes.
int32_t save_DICOM_args(const uint64_t* a) {
    // Slots 3 to 8 are six neighbouring arguments of the same type. Two of them swapped would
    // still compile and would save with the wrong settings, so compare the order with
    // DCM_save_file when changing it.
    return DCM_save_file(pointer_slot<const char>(a, 0), image_slot(a, 1), int32_slot(a, 2), slot<uint32_t>(a, 3),
                         slot<uint32_t>(a, 4), slot<uint32_t>(a, 5), slot<uint32_t>(a, 6), slot<uint32_t>(a, 7),
                         slot<uint32_t>(a, 8));
}
int32_t save_DICOM_FD_args(const uint64_t* a) {
    // The first slot is taken as a full 64-bit signed value, not cut to 32 bits, so a slot with
    // all bits set arrives as -1. The remaining slots are laid out as in save_DICOM_args.
    return DCM_save_FD(static_cast<int64_t>(a[0]), image_slot(a, 1), int32_slot(a, 2), slot<uint32_t>(a, 3),
                       slot<uint32_t>(a, 4), slot<uint32_t>(a, 5), slot<uint32_t>(a, 6), slot<uint32_t>(a, 7),
                       slot<uint32_t>(a, 8));
}
int32_t load_DICOM_FD_args(const uint64_t* a) {
    // The layout is not that of load_DICOM_args: a 32-bit argument follows the first one, so the
    // pointer that receives the image is in slot 2 here and in slot 1 there.
    return DCM_load_FD(static_cast<int64_t>(a[0]), static_cast<uint32_t>(a[1]), pointer_slot<HIORRA>(a, 2),
                       static_cast<uint32_t>(a[3]), int32_slot(a, 4));
}
int32_t IP_reduce_depth_with_LUT_args(const uint64_t* a) {
    return MED_IP_reduce_depth_with_LUT(image_slot(a, 0), pointer_slot<const uint8_t>(a, 1),
                                        static_cast<uint32_t>(a[2]));
}
int32_t display_color_limits_args(const uint64_t* a) {
    // Slot 0 is the image and slots 1 to 9 are nine signed integers. They are read as int32_t so
    // that negative limits keep their sign.
    return MED_display_color_limits(image_slot(a, 0), int32_slot(a, 1), int32_slot(a, 2), int32_slot(a, 3),
                                    int32_slot(a, 4), int32_slot(a, 5), int32_slot(a, 6), int32_slot(a, 7),
                                    int32_slot(a, 8), int32_slot(a, 9));
}
int32_t display_color_set_args(const uint64_t* a) {
    return MED_display_color_set(image_slot(a, 0), static_cast<uint32_t>(a[1]), pointer_slot<const uint8_t>(a, 2),
                                 pointer_slot<const uint8_t>(a, 3), pointer_slot<const uint8_t>(a, 4));
}
int32_t display_color_create_args(const uint64_t* a) {
    // There is no image here, so slot 0 is a plain integer. The three table pointers are writable,
    // whereas display_color_set_args passes its tables as const.
    return MED_display_color_create(int32_slot(a, 0), static_cast<uint32_t>(a[1]), static_cast<uint32_t>(a[2]),
                                    static_cast<uint32_t>(a[3]), pointer_slot<uint8_t>(a, 4),
                                    pointer_slot<uint8_t>(a, 5), pointer_slot<uint8_t>(a, 6));
}
// The list copies clear the stack and take no image check (an invalid image records 22020).
int32_t DS_copy_get(HIORRA image, ElemList** out) {
    // The clear goes through a pointer bound during init. With it, the errors found after the call
    // come from this call and not from an earlier one.
    p_KR_error_clear();
    return MED_DCM_DS_copy_get(image, out);
}
// Takes the list as const, so the caller's list is only read through this pointer.
int32_t DS_update_from(HIORRA image, const ElemList* list) {
    p_KR_error_clear();
    return MED_DCM_DS_update_from(image, list);
}
int32_t FileMetaInfo_copy_get(HIORRA image, ElemList** out) {
    p_KR_error_clear();
    return MED_DCM_FileMetaInfo_copy_get(image, out);
}
// Calls the wrapper above and not MED_DCM_DS_copy_get, so that the record form clears the error
// stack just as the direct form does. The two record forms after it do the same.
int32_t DS_copy_get_args(const uint64_t* a) { return DS_copy_get(image_slot(a, 0), pointer_slot<ElemList*>(a, 1)); }
int32_t DS_update_from_args(const uint64_t* a) {
    return DS_update_from(image_slot(a, 0), pointer_slot<const ElemList>(a, 1));
}
int32_t FileMetaInfo_copy_get_args(const uint64_t* a) {
    return FileMetaInfo_copy_get(image_slot(a, 0), pointer_slot<ElemList*>(a, 1));
}

int32_t DS_preamble_set_args(const uint64_t* a) {
    return MED_DCM_DS_preamble_set(image_slot(a, 0), pointer_slot<const void>(a, 1), static_cast<uint32_t>(a[2]));
}
int32_t DS_part10_get_args(const uint64_t* a) {
    // Slots 1 and 2 are numbers; the destination and the pointer that receives a size come after
    // them. In the set form below there is one number before the data pointer, so the pointer is
    // in slot 2.
    return MED_DCM_DS_part10_get(image_slot(a, 0), static_cast<uint32_t>(a[1]), static_cast<uint32_t>(a[2]),
                                 pointer_slot<void>(a, 3), pointer_slot<uint32_t>(a, 4));
}
int32_t DS_part10_set_args(const uint64_t* a) {
    return MED_DCM_DS_part10_set(image_slot(a, 0), static_cast<uint32_t>(a[1]), pointer_slot<const void>(a, 2),
                                 static_cast<uint32_t>(a[3]));
}

// The file meta operations of the element-list table answer the error count.
int32_t meta_list_reset_slot(HIORRA image) {
    // Whatever the reset returns is not used; the wrapper exists to give the slot an error count
    // as its result. Unlike DS_copy_get it does not clear the error stack first.
    DCM_DS_meta_list_reset(image);
    return error_count();
}
int32_t meta_list_drop_slot(HIORRA image) {
    DCM_DS_meta_list_drop(image);
    return error_count();
}
int32_t meta_flag_slot(HIORRA image, uint32_t* flag) {
    // With a null flag the image is not looked at at all, so nothing is recorded about it by this
    // call.
    if (flag) *flag = DCM_DS_meta_flag_of_image(image);
    return error_count();
}

}  // namespace

// Slot order is the interface; a slot whose operation this build does not hold yet is null.
const std::array<comm_direct_fn, kElemListSlots> med_elemlist_table = [] {
    // The braces set all the slots to null first, so an index without an assignment below stays
    // null. Callers reach these functions by number: existing numbers must not change, and an
    // index must stay below kElemListSlots, since operator[] does not check it.
    std::array<comm_direct_fn, kElemListSlots> slots{};
    // The functions are stored here as they are. Their named rows in med_function_table go through
    // plain<> instead, so the two ways into the same function are not interchangeable without
    // looking at that wrapper.
    slots[0] = direct(MED_ElemList_init);
    slots[1] = direct(MED_ElemList_copy);
    slots[2] = direct(MED_ElemList_DE_insert);
    slots[3] = direct(MED_ElemList_curr_data_get);
    slots[4] = direct(MED_ElemList_curr_data_item_get);
    slots[5] = direct(MED_ElemList_move_find);
    slots[6] = direct(MED_ElemList_move_index);
    slots[7] = direct(MED_ElemList_curr_index_get);
    slots[8] = direct(MED_ElemList_curr_info_get);
    slots[9] = direct(MED_ElemList_curr_remove);
    slots[10] = direct(MED_ElemList_read_file);
    slots[11] = direct(MED_ElemList_read_mem);
    slots[12] = direct(MED_ElemList_write_file);
    slots[13] = direct(MED_ElemList_write_mem);
    slots[14] = direct(MED_ElemList_save_size_calc);
    slots[15] = direct(MED_ElemList_debug_dump);
    slots[16] = direct(MED_ElemList_destroy);
    slots[17] = direct(MED_DCM_DS_create);
    slots[18] = direct(MED_DCM_DS_preamble_set);
    slots[19] = direct(MED_DCM_DS_part10_set);
    // Slots 20, 21 and 26 hold the local wrappers that clear the error stack first. They are the
    // same functions the named rows use, so both ways in behave alike.
    slots[20] = direct(DS_copy_get);
    slots[21] = direct(DS_update_from);
    slots[22] = direct(MED_DCM_DS_exists);
    // Slots 23 to 25 use the wrappers that answer the error count. Slot 27 belongs to the same
    // group of operations but holds its function directly, so its result is that function's own.
    slots[23] = direct(meta_list_reset_slot);
    slots[24] = direct(meta_list_drop_slot);
    slots[25] = direct(meta_flag_slot);
    slots[26] = direct(FileMetaInfo_copy_get);
    slots[27] = direct(DCM_DS_meta_list_update_from);
    slots[28] = direct(MED_ElemList_curr_data_item_get_string);
    slots[29] = direct(MED_ElemList_curr_data_get_string);
    slots[30] = direct(MED_ElemList_curr_data_set);
    slots[31] = direct(MED_ElemList_curr_data_item_set);
    slots[32] = direct(MED_ElemList_move_last);
    slots[33] = direct(MED_ElemList_move_find_first);
    slots[34] = direct(MED_ElemList_move_descend);
    slots[35] = direct(MED_ElemList_move_ascend);
    slots[36] = direct(MED_ElemList_move_first);
    slots[37] = direct(MED_ElemList_move_next);
    slots[38] = direct(MED_ElemList_move_prev);
    slots[39] = direct(MED_ElemList_insert_list);
    // This is the raw function, which writes the depth as uint16_t. The named row
    // MED_ElemList_info_get uses list_info_get, which writes it as uint32_t. A caller that gets
    // the function from this slot must pass a 16-bit variable for the depth.
    slots[40] = direct(MED_ElemList_info_get);
    slots[41] = direct(DCM_util_VR_item_type_get);
    slots[42] = direct(MED_DCM_util_tag_info_get);
    // The table is filled once, during static initialisation, and is constant afterwards. Row 0 of
    // med_function_table gives out the address of its storage, so the array has to stay in place
    // as long as anyone uses the interface.
    return slots;
}();

// Row 0 hands out the element-list interface (an address, not a function; no argument-record
// form). The MED_ rows follow in table order; a row whose two forms this build does not hold yet
// is not registered, so its name stays unknown to the core rather than resolving to nothing.
const med_function_row med_function_table[kFunctionRows] = {
    {"ElemList", reinterpret_cast<comm_direct_fn>(const_cast<comm_direct_fn*>(med_elemlist_table.data())), nullptr},
    {"MED_version_numbers", direct(version_numbers), frame<version_numbers>::record},
    {"MED_DCM_load_DICOM", direct(DCM_load_file), load_DICOM_args},
    {"MED_DCM_save_DICOM", direct(DCM_save_file), save_DICOM_args},
    {"MED_DCM_load_DICOM_FD", direct(DCM_load_FD), load_DICOM_FD_args},
    {"MED_DCM_save_DICOM_FD", direct(DCM_save_FD), save_DICOM_FD_args},
    {"MED_DCM_DS_is_empty", direct(on_data_set<ds_is_empty>::direct), on_data_set<ds_is_empty>::record},
    {"MED_DCM_DS_orig_TS_get", direct(on_data_set<ds_orig_TS_get>::direct), on_data_set<ds_orig_TS_get>::record},
    {"MED_DCM_DS_curr_info_get", direct(on_data_set<iMED_DCM_DS_curr_info_get>::direct),
     on_data_set<iMED_DCM_DS_curr_info_get>::record},
    {"MED_DCM_DS_info_get", direct(on_data_set<ds_info_get>::direct), on_data_set<ds_info_get>::record},
    {"MED_DCM_DS_curr_data_get", direct(on_data_set<ds_curr_data_get>::direct), on_data_set<ds_curr_data_get>::record},
    {"MED_DCM_DS_curr_data_item_get", direct(on_data_set<ds_curr_data_item_get>::direct),
     on_data_set<ds_curr_data_item_get>::record},
    {"MED_DCM_DS_curr_data_item_get_string", direct(on_data_set<ds_curr_data_item_get_string>::direct),
     on_data_set<ds_curr_data_item_get_string>::record},
    {"MED_DCM_DS_curr_data_get_string", direct(on_data_set<iMED_DCM_DS_curr_data_get_string>::direct),
     on_data_set<iMED_DCM_DS_curr_data_get_string>::record},
    {"MED_DCM_DS_curr_data_set", direct(DS_curr_data_set), frame<DS_curr_data_set>::record},
    {"MED_DCM_DS_move_descend", direct(on_data_set<ds_move_descend>::direct), on_data_set<ds_move_descend>::record},
    {"MED_DCM_DS_move_ascend", direct(on_data_set<ds_move_ascend>::direct), on_data_set<ds_move_ascend>::record},
    {"MED_DCM_DS_move_first", direct(on_data_set<ds_move_first>::direct), on_data_set<ds_move_first>::record},
    {"MED_DCM_DS_move_next", direct(on_data_set<ds_move_next>::direct), on_data_set<ds_move_next>::record},
    {"MED_DCM_DS_move_prev", direct(on_data_set<ds_move_prev>::direct), on_data_set<ds_move_prev>::record},
    {"MED_DCM_DS_move_index", direct(on_data_set<ds_move_index>::direct), on_data_set<ds_move_index>::record},
    {"MED_DCM_DS_curr_index_get", direct(on_data_set<ds_curr_index_get>::direct),
     on_data_set<ds_curr_index_get>::record},
    {"MED_DCM_DS_move_last", direct(on_data_set<ds_move_last>::direct), on_data_set<ds_move_last>::record},
    {"MED_DCM_DS_move_find", direct(on_data_set<ds_move_find>::direct), find_record<ds_move_find, uint32_t>},
    {"MED_DCM_DS_move_find_first", direct(on_data_set<ds_move_find_first>::direct),
     find_record<ds_move_find_first, uint16_t>},
    {"MED_DCM_DS_create", direct(MED_DCM_DS_create), DS_create_args},
    {"MED_DCM_DS_update_file", direct(MED_DCM_DS_update_file), frame<MED_DCM_DS_update_file>::record},
    {"MED_DCM_DS_destroy", direct(MED_DCM_DS_destroy), DS_destroy_args},
    {"MED_DCM_DS_DE_insert", direct(DS_DE_insert), frame<DS_DE_insert>::record},
    {"MED_DCM_DS_curr_remove", direct(on_data_set<iMED_DCM_DS_curr_remove>::direct),
     on_data_set<iMED_DCM_DS_curr_remove>::record},
    {"MED_DCM_DS_exists", direct(MED_DCM_DS_exists), DS_exists_args},
    {"MED_DCM_util_VR_info_string", direct(plain<MED_DCM_util_VR_info_string>::direct),
     plain<MED_DCM_util_VR_info_string>::record},
    {"MED_DCM_util_VR_info_mode", direct(plain<MED_DCM_util_VR_info_mode>::direct),
     plain<MED_DCM_util_VR_info_mode>::record},
    {"MED_DCM_util_tag_info_get", direct(plain<MED_DCM_util_tag_info_get>::direct),
     plain<MED_DCM_util_tag_info_get>::record},
    {"MED_DCM_DS_Rescale_get", direct(MED_DCM_DS_Rescale_get), MED_DCM_DS_Rescale_get_args},
    {"MED_DCM_DS_Window_Level_get", direct(MED_DCM_DS_Window_Level_get), MED_DCM_DS_Window_Level_get_args},
    {"MED_DCM_DS_Window_Level_get_64", direct(MED_DCM_DS_Window_Level_get_64), MED_DCM_DS_Window_Level_get_64_args},
    {"MED_DCM_util_tag_info_add", direct(plain<MED_DCM_util_tag_info_add>::direct),
     plain<MED_DCM_util_tag_info_add>::record},
    {"MED_DCM_util_tag_info_free", direct(plain<MED_DCM_util_tag_info_free>::direct),
     plain<MED_DCM_util_tag_info_free>::record},
    {"MED_DCM_util_data_to_string", direct(plain<MED_DCM_util_data_to_string>::direct),
     plain<MED_DCM_util_data_to_string>::record},
    {"MED_DCM_DS_PixPadVal_get", direct(MED_DCM_DS_PixPadVal_get), MED_DCM_DS_PixPadVal_get_args},
    {"MED_DCM_DS_PixPadVal_set", direct(MED_DCM_DS_PixPadVal_set), MED_DCM_DS_PixPadVal_set_args},
    {"MED_DCM_DS_preamble_get", direct(on_image<iMED_DCM_DS_preamble_get>::direct),
     on_image<iMED_DCM_DS_preamble_get>::record},
    {"MED_DCM_DS_preamble_set", direct(MED_DCM_DS_preamble_set), DS_preamble_set_args},
    {"MED_DCM_DS_TS_get", direct(on_data_set<iMED_DCM_DS_TS_get>::direct), on_data_set<iMED_DCM_DS_TS_get>::record},
    {"MED_DCM_DS_TS_set", direct(on_data_set<iMED_DCM_DS_TS_set>::direct), on_data_set<iMED_DCM_DS_TS_set>::record},
    {"MED_DCM_DS_part10_get", direct(MED_DCM_DS_part10_get), DS_part10_get_args},
    {"MED_DCM_DS_part10_set", direct(MED_DCM_DS_part10_set), DS_part10_set_args},
    {"MED_display_contrast", direct(MED_display_contrast), MED_display_contrast_args},
    {"MED_display_grayscale_LUT_build", direct(MED_display_grayscale_LUT_build), MED_display_grayscale_LUT_build_args},
    {"MED_display_grayscale_LUT_build_auto", direct(MED_display_grayscale_LUT_build_auto),
     MED_display_grayscale_LUT_build_auto_args},
    {"MED_display_color_limits", direct(MED_display_color_limits), display_color_limits_args},
    {"MED_display_color_set", direct(MED_display_color_set), display_color_set_args},
    {"MED_display_color_create", direct(MED_display_color_create), display_color_create_args},
    {"MED_display_contrast_auto", direct(MED_display_contrast_auto), MED_display_contrast_auto_args},
    {"MED_IP_min_max", direct(MED_IP_min_max), MED_IP_min_max_args},
    {"MED_IP_min_max_64", direct(MED_IP_min_max_64), MED_IP_min_max_64_args},
    {"MED_IP_reduce_depth_with_LUT", direct(MED_IP_reduce_depth_with_LUT), IP_reduce_depth_with_LUT_args},
    {"MED_IP_reduce_depth_with_downshift", direct(MED_IP_reduce_depth_with_downshift),
     MED_IP_reduce_depth_with_downshift_args},
    {"MED_IP_promote_to_16_gray", direct(MED_IP_promote_to_16_gray), MED_IP_promote_to_16_gray_args},
    {"MED_IP_normalize", direct(MED_IP_normalize), MED_IP_normalize_args},
    {"MED_IP_high_bit_transform", direct(MED_IP_high_bit_transform), MED_IP_high_bit_transform_args},
    {"MED_IP_swap_bytes", direct(MED_IP_swap_bytes), MED_IP_swap_bytes_args},
    {"MED_overlay_extract", direct(MED_overlay_extract), MED_overlay_extract_args},
    {"MED_overlay_apply", direct(MED_overlay_apply), MED_overlay_apply_args},
    {"MED_IP_contrast", direct(MED_IP_contrast), MED_IP_contrast_args},
    {"MED_IP_contrast_auto", direct(MED_IP_contrast_auto), MED_IP_contrast_auto_args},
    {"MED_IP_histo_clear", direct(MED_IP_histo_clear), MED_IP_histo_clear_args},
    {"MED_IP_histo_tabulate", direct(MED_IP_histo_tabulate), MED_IP_histo_tabulate_args},
    {"MED_DCM_DS_bits_get", direct(DS_bits_get), frame<DS_bits_get>::record},
    {"MED_PS_apply", direct(MED_PS_apply), MED_PS_apply_args},
    {"MED_PS_pres_state_GSDF_apply", direct(MED_PS_pres_state_GSDF_apply), MED_PS_pres_state_GSDF_apply_args},
    {"MED_PS_extract", direct(MED_PS_extract), MED_PS_extract_args},
    {"MED_PS_GSDF_LUT_init", direct(MED_PS_GSDF_LUT_init), MED_PS_GSDF_LUT_init_args},
    {"MED_PS_GSDF_LUT_build", direct(MED_PS_GSDF_LUT_build), MED_PS_GSDF_LUT_build_args},
    {"MED_PS_pres_LUT_info_get", direct(MED_PS_pres_LUT_info_get), MED_PS_pres_LUT_info_get_args},
    {"MED_PS_pres_LUT_get", direct(MED_PS_pres_LUT_get), MED_PS_pres_LUT_get_args},
    {"MED_PS_pres_LUT_set", direct(MED_PS_pres_LUT_set), MED_PS_pres_LUT_set_args},
    {"MED_PS_display_contrast", direct(MED_PS_display_contrast), MED_PS_display_contrast_args},
    {"MED_PS_display_contrast_auto", direct(MED_PS_display_contrast_auto), MED_PS_display_contrast_auto_args},
    {"MED_PS_display_contrast_auto_64", direct(MED_PS_display_contrast_auto_64), MED_PS_display_contrast_auto_64_args},
    {"MED_DCM_DS_LUT_exists", direct(MED_DCM_DS_LUT_exists), MED_DCM_DS_LUT_exists_args},
    {"MED_DCM_DS_LUT_copy_get", direct(MED_DCM_DS_LUT_copy_get), MED_DCM_DS_LUT_copy_get_args},
    {"MED_DCM_DS_LUT_update_from", direct(MED_DCM_DS_LUT_update_from), MED_DCM_DS_LUT_update_from_args},
    {"MED_VOI_window_init_from_min_max", direct(MED_VOI_window_init_from_min_max),
     MED_VOI_window_init_from_min_max_args},
    {"MED_VOI_window_min_get", direct(MED_VOI_window_min_get), MED_VOI_window_min_get_args},
    {"MED_VOI_window_max_get", direct(MED_VOI_window_max_get), MED_VOI_window_max_get_args},
    {"MED_modality_transform_apply", direct(MED_modality_transform_apply), MED_modality_transform_apply_args},
    {"MED_modality_transform_apply_64", direct(MED_modality_transform_apply_64), MED_modality_transform_apply_64_args},
    {"MED_ElemList_init", direct(plain<MED_ElemList_init>::direct), plain<MED_ElemList_init>::record},
    {"MED_ElemList_copy", direct(plain<MED_ElemList_copy>::direct), plain<MED_ElemList_copy>::record},
    {"MED_ElemList_destroy", direct(plain<MED_ElemList_destroy>::direct), plain<MED_ElemList_destroy>::record},
    {"MED_ElemList_DE_insert", direct(plain<MED_ElemList_DE_insert>::direct), plain<MED_ElemList_DE_insert>::record},
    {"MED_ElemList_curr_info_get", direct(plain<MED_ElemList_curr_info_get>::direct),
     plain<MED_ElemList_curr_info_get>::record},
    {"MED_ElemList_curr_data_get", direct(plain<MED_ElemList_curr_data_get>::direct),
     plain<MED_ElemList_curr_data_get>::record},
    {"MED_ElemList_curr_data_item_get", direct(plain<MED_ElemList_curr_data_item_get>::direct),
     plain<MED_ElemList_curr_data_item_get>::record},
    {"MED_ElemList_curr_data_item_set", direct(plain<MED_ElemList_curr_data_item_set>::direct),
     plain<MED_ElemList_curr_data_item_set>::record},
    {"MED_ElemList_move_find", direct(plain<MED_ElemList_move_find>::direct), plain<MED_ElemList_move_find>::record},
    {"MED_ElemList_move_index", direct(plain<MED_ElemList_move_index>::direct), plain<MED_ElemList_move_index>::record},
    {"MED_ElemList_curr_index_get", direct(plain<MED_ElemList_curr_index_get>::direct),
     plain<MED_ElemList_curr_index_get>::record},
    {"MED_ElemList_curr_remove", direct(plain<MED_ElemList_curr_remove>::direct),
     plain<MED_ElemList_curr_remove>::record},
    {"MED_ElemList_read_mem", direct(plain<MED_ElemList_read_mem>::direct), plain<MED_ElemList_read_mem>::record},
    {"MED_ElemList_write_mem", direct(plain<MED_ElemList_write_mem>::direct), plain<MED_ElemList_write_mem>::record},
    {"MED_ElemList_read_file", direct(plain<MED_ElemList_read_file>::direct), plain<MED_ElemList_read_file>::record},
    {"MED_ElemList_write_file", direct(plain<MED_ElemList_write_file>::direct), plain<MED_ElemList_write_file>::record},
    {"MED_ElemList_save_size_calc", direct(plain<MED_ElemList_save_size_calc>::direct),
     plain<MED_ElemList_save_size_calc>::record},
    {"MED_ElemList_debug_dump", direct(plain<MED_ElemList_debug_dump>::direct), plain<MED_ElemList_debug_dump>::record},
    {"MED_DCM_DS_copy_get", direct(DS_copy_get), DS_copy_get_args},
    {"MED_DCM_DS_update_from", direct(DS_update_from), DS_update_from_args},
    {"MED_DCM_FileMetaInfo_copy_get", direct(FileMetaInfo_copy_get), FileMetaInfo_copy_get_args},
    {"MED_ElemList_curr_data_item_get_string", direct(plain<MED_ElemList_curr_data_item_get_string>::direct),
     plain<MED_ElemList_curr_data_item_get_string>::record},
    {"MED_ElemList_curr_data_get_string", direct(plain<MED_ElemList_curr_data_get_string>::direct),
     plain<MED_ElemList_curr_data_get_string>::record},
    {"MED_ElemList_curr_data_set", direct(plain<MED_ElemList_curr_data_set>::direct),
     plain<MED_ElemList_curr_data_set>::record},
    {"MED_ElemList_move_last", direct(plain<MED_ElemList_move_last>::direct), plain<MED_ElemList_move_last>::record},
    {"MED_ElemList_move_find_first", direct(plain<MED_ElemList_move_find_first>::direct),
     plain<MED_ElemList_move_find_first>::record},
    {"MED_ElemList_move_descend", direct(plain<MED_ElemList_move_descend>::direct),
     plain<MED_ElemList_move_descend>::record},
    {"MED_ElemList_move_ascend", direct(plain<MED_ElemList_move_ascend>::direct),
     plain<MED_ElemList_move_ascend>::record},
    {"MED_ElemList_move_first", direct(plain<MED_ElemList_move_first>::direct), plain<MED_ElemList_move_first>::record},
    {"MED_ElemList_move_next", direct(plain<MED_ElemList_move_next>::direct), plain<MED_ElemList_move_next>::record},
    {"MED_ElemList_move_prev", direct(plain<MED_ElemList_move_prev>::direct), plain<MED_ElemList_move_prev>::record},
    {"MED_ElemList_info_get", direct(plain<list_info_get>::direct), plain<list_info_get>::record},
};

}  // namespace med

// Uses none of the bound core functions, so it can be called before init. All outputs are
// optional. The strings are literals with static storage: the caller must neither free nor change
// them, and they are gone once the library is unloaded.
MED_EXPORT int32_t CPb_MED_info_get(const char** name, int32_t* major, int32_t* minor, int32_t* build,
                                    const char** date, const char** description) {
    if (name) *name = "MED";
    if (major) *major = 18;
    if (minor) *minor = 1;
    if (build) *build = 0;
    // The compiler puts in the day on which this source file was compiled, so the text can differ
    // between two builds of the same source.
    if (date) *date = __DATE__;
    if (description) *description = "Zentrova Pixorra18 MED component";
    return 0;
}

MED_EXPORT int32_t CPb_MED_attach(comm_component* component, comm_function_register_fn register_function) {
    // Tested before the loop because the first row would already call through this pointer.
    if (!register_function) return -551;
    for (const med::med_function_row& row : med::med_function_table) {
        // A row is left out when both of its forms are null. One form is enough: the ElemList row
        // has no record form and is still registered, with null passed for that form.
        if (!row.direct && !row.record) continue;
        const int32_t status = register_function(component, row.name, row.direct, row.record);
        // The first failure ends the loop and its status is returned. Rows registered before it
        // are not withdrawn here, so a failed attach can leave part of the table registered.
        if (status != 0) return status;
    }
    return 0;
}

MED_EXPORT int32_t CPb_MED_init(comm_entry_resolve_fn resolve) {
    // Has to come first, because the calls below, including error_count, depend on the core
    // functions bound here.
    const int32_t bound = med::core_bind(resolve);
    if (bound != 0) return bound;
    const int32_t registered = med::p_ORb_fltrm_filter_register(med::DCM_filter_info);
    // A failure here leaves no settings hook installed and the user tag store not yet created; the
    // functions bound above stay bound until CPb_MED_done.
    if (registered != 0) return registered;
    if (med::p_ORb_settings_hook_func_set) {
        for (const med::hook_row& hook : med::kHooks) med::p_ORb_settings_hook_func_set(hook.type, hook.fn);
        // The setter's result is not looked at for each hook; one count after the loop covers all
        // four rows. If it is not 0, init returns without undoing the hooks or the filter
        // registration, which is the work of CPb_MED_done.
        const int32_t errors = med::error_count();
        if (errors != 0) return errors;
    }
    // Without memory for it the user tag operations report their failure; init still succeeds.
    med::dcm_tag_utils_init();
    return 0;
}

// The core calls every component's done entry as a function of no result.
MED_EXPORT void CPb_MED_done() {
    // The steps run without looking at what init reached: the tag store is released even when init
    // stopped before creating it, and the two blocks below test their pointers.
    med::dcm_tag_utils_done();
    if (med::p_ORb_settings_hook_func_set) {
        // Passing null for a type takes its hook out. The hooks are removed while the setter is
        // still bound, and before the filter is unregistered.
        for (const med::hook_row& hook : med::kHooks) med::p_ORb_settings_hook_func_set(hook.type, nullptr);
        // The count is read and dropped, as this function has no result through which to report an
        // error.
        med::error_count();
    }
    // The filter is named by its kind and format here, whereas init registered it through
    // DCM_filter_info. The two must describe the same filter, or it stays registered after the
    // component has shut down.
    if (med::p_ORb_fltrm_filter_unregister) med::p_ORb_fltrm_filter_unregister(FLTRM_KIND_FORMAT, med::kDicomFormat);
    // Must stay the last step: the hook setter and the unregister function above are reached
    // through the pointers that this call gives up.
    med::core_unbind();
}
