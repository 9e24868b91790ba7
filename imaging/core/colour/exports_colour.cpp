// Exported colour functions. The colour-space value helpers answer directly and leave the error
// stack alone; the extra-channel and colour-book functions run their routine in the shared frame
// (the calling thread's stack emptied first) and return its answer: 0, or 1 with the reason on
// the stack.
#include <pxcore/pxcolour.h>

#include "colour_books.h"
#include "extra_channels.h"
#include "model/px_colorspace.h"
#include "runtime/frame.h"

namespace {

// Shared by each framed function below. The leading true has the frame empty the calling thread's
// error stack on entry, lock::none means no API lock is taken, and result::routine makes the
// routine's own return value the answer. A change to this one constant changes all those functions
// at once.
constexpr px_frame::options kAnswer{true, px_frame::lock::none, px_frame::result::routine};

}  // namespace

// Called without a frame, so it can be used between a failed call and the reading of its reason.
// Wrapping it or the helpers after it in px_frame::run with kAnswer would wipe that reason.
int32_t PX_util_colorspace_is_valid(int32_t colorspace) { return iPX_util_colorspace_is_valid(colorspace); }
int32_t PX_util_colorspace_contains_alpha(int32_t colorspace) { return iPX_util_colorspace_contains_alpha(colorspace); }
int32_t PX_util_colorspace_is_premultiplied(int32_t colorspace) {
    return iPX_util_colorspace_is_premultiplied(colorspace);
}
int32_t PX_util_colorspace_contains_extra(int32_t colorspace) { return iPX_util_colorspace_contains_extra(colorspace); }
// The return value is the count itself and not a status, so a 1 here means one colour channel and
// not the failure that 1 stands for in the framed functions.
int64_t PX_util_colorspace_color_count_get(int32_t colorspace) {
    return iPX_util_colorspace_color_count_get(colorspace);
}
int64_t PX_util_colorspace_alpha_count_get(int32_t colorspace) {
    return iPX_util_colorspace_alpha_count_get(colorspace);
}
// Takes the total number of channels as well, since the extra count depends on how many channels
// there are and not on the colour-space value alone.
int64_t PX_util_colorspace_extra_count_get(int32_t colorspace, int64_t total_channels) {
    return iPX_util_colorspace_extra_count_get(colorspace, total_channels);
}
// There is no status and no output pointer, so the returned value is all a caller has to judge the
// translation by.
int32_t PX_util_colorspace_value_to_ids(int32_t old_constant) { return iPX_util_colorspace_value_to_ids(old_constant); }

// The lambda captures its arguments by reference, here and below. That holds because run calls it
// before returning, so it must not be stored or run later. On success *info receives a new
// descriptor, which is released with PX_extra_channel_info_delete.
int32_t PX_extra_channel_info_create_unknown_channel(PXExtraChannelInfo** info) {
    return px_frame::run(kAnswer, [&] { return iPX_extra_unknown_channel_info_create(info); });
}

// Both ids go straight to the descriptor's constructor. The routine itself makes no colour-book
// lookup, so success here does not show that a book with this vendor_id is registered.
int32_t PX_extra_channel_info_create_spot_channel(int32_t vendor_id, int64_t color_id, PXExtraChannelInfo** info) {
    return px_frame::run(kAnswer, [&] { return iPX_extra_cbook_channel_info_create(vendor_id, color_id, info); });
}

// The output pointer is tested before the colour: with both null the recorded code is -3330, with
// only color null it is -3380.
int32_t PX_extra_channel_info_create_color_channel(int32_t colorspace, PXPixel* color, PXExtraChannelInfo** info) {
    return px_frame::run(kAnswer, [&] { return iPX_extra_color_channel_info_create(colorspace, color, info); });
}

// Same null rules as the plain colour channel, with mode handed on to the constructor unexamined
// by the routine. The value can be read back with PX_extra_channel_info_mode_get.
int32_t PX_extra_channel_info_create_maskcolor_channel(int32_t mode, int32_t colorspace, PXPixel* color,
                                                       PXExtraChannelInfo** info) {
    return px_frame::run(kAnswer,
                         [&] { return iPX_extra_mask_color_channel_info_create(mode, colorspace, color, info); });
}

int32_t PX_extra_channel_info_create_maskspot_channel(int32_t mode, int32_t vendor_id, int64_t color_id,
                                                      PXExtraChannelInfo** info) {
    return px_frame::run(kAnswer,
                         [&] { return iPX_extra_mask_cbook_channel_info_create(mode, vendor_id, color_id, info); });
}

// Accepts any live descriptor, whereas the getters for ids, colour space and colour values accept
// only one colour type.
int32_t PX_extra_channel_info_type_get(PXExtraChannelInfo* info, int32_t* type) {
    return px_frame::run(kAnswer, [&] { return iPX_extra_channel_type_get(info, type); });
}

// The answer decides which other getters apply: 1 opens the colour-space and colour-value getters,
// 2 opens the vendor and colour id getters. Asking for the wrong group fails with -401.
int32_t PX_extra_channel_info_color_type_get(PXExtraChannelInfo* info, int32_t* color_type) {
    return px_frame::run(kAnswer, [&] { return iPX_extra_channel_color_type_get(info, color_type); });
}

// The pointer handed out comes from c_str() on the descriptor's name, with no copy made for the
// caller. It must not be freed, and should not be used after a rename or after the descriptor is
// deleted.
int32_t PX_extra_channel_info_name_get(PXExtraChannelInfo* info, const char** name) {
    return px_frame::run(kAnswer, [&] { return iPX_extra_channel_name_get(info, name); });
}

int32_t PX_extra_channel_info_name_set(PXExtraChannelInfo* info, const char* name) {
    return px_frame::run(kAnswer, [&] { return iPX_extra_channel_name_set(info, name); });
}

// Needs a descriptor of colour type 2; for another one the call answers 1 and *vendor_id keeps its
// old value.
int32_t PX_extra_channel_info_vendor_ID_get(PXExtraChannelInfo* info, int32_t* vendor_id) {
    return px_frame::run(kAnswer, [&] { return iPX_extra_channel_vendor_ID_get(info, vendor_id); });
}

int32_t PX_extra_channel_info_color_ID_get(PXExtraChannelInfo* info, int64_t* color_id) {
    return px_frame::run(kAnswer, [&] { return iPX_extra_channel_color_ID_get(info, color_id); });
}

// The value comes back as int16_t although the setter takes int32_t, so a level set as 65535 reads
// back as -1 if the descriptor stores it unchanged.
int32_t PX_extra_channel_info_opacity_get(PXExtraChannelInfo* info, int16_t* opacity) {
    return px_frame::run(kAnswer, [&] { return iPX_extra_channel_opacity_get(info, opacity); });
}

// Only the low 16 bits of opacity are used and the rest is dropped without an error: 70000 arrives
// as 4464.
int32_t PX_extra_channel_info_opacity_set(PXExtraChannelInfo* info, int32_t opacity) {
    return px_frame::run(kAnswer, [&] { return iPX_extra_channel_opacity_set(info, opacity); });
}

int32_t PX_extra_channel_info_colorspace_get(PXExtraChannelInfo* info, int32_t* colorspace) {
    return px_frame::run(kAnswer, [&] { return iPX_extra_channel_colorspace_get(info, colorspace); });
}

// This and the two variants after it need colour type 1. They differ only in which copy method of
// the descriptor they call, and *color is written only once that copy has been made.
int32_t PX_extra_channel_info_color_value_copy_get(PXExtraChannelInfo* info, PXPixel** color) {
    return px_frame::run(kAnswer, [&] { return iPX_extra_channel_color_value_copy_get(info, color); });
}

int32_t PX_extra_channel_info_color_value_copy8_get(PXExtraChannelInfo* info, PXPixel** color) {
    return px_frame::run(kAnswer, [&] { return iPX_extra_channel_color_value_copy8_get(info, color); });
}

int32_t PX_extra_channel_info_color_value_copy16_get(PXExtraChannelInfo* info, PXPixel** color) {
    return px_frame::run(kAnswer, [&] { return iPX_extra_channel_color_value_copy16_get(info, color); });
}

// Works for mask channels only, meaning type 1 with colour type 1 or 2; other descriptors are
// refused rather than given a default mode.
int32_t PX_extra_channel_info_mode_get(PXExtraChannelInfo* info, int32_t* mode) {
    return px_frame::run(kAnswer, [&] { return iPX_extra_channel_mode_get(info, mode); });
}

// Null is accepted and answers 0, so cleanup code need not test for it first. A pointer that is
// not a live descriptor is refused instead of being deleted.
int32_t PX_extra_channel_info_delete(PXExtraChannelInfo* info) {
    return px_frame::run(kAnswer, [&] { return iPX_extra_channel_delete(info); });
}

// id is 64 bits wide and colorspace 32, and both are plain integers, so a swapped pair would still
// compile. Check the order at each call.
int32_t PX_colorbookcolor_create(const char* name, int64_t id, PXPixel* value, int32_t colorspace,
                                 PXColorBookColor** color) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbookcolor_create(name, id, value, colorspace, color); });
}

int32_t PX_colorbookcolor_name_get(PXColorBookColor* color, const char** name) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbookcolor_name_get(color, name); });
}

int32_t PX_colorbookcolor_colorspace_get(PXColorBookColor* color, int32_t* colorspace) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbookcolor_colorspace_get(color, colorspace); });
}

int32_t PX_colorbookcolor_id_get(PXColorBookColor* color, int64_t* id) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbookcolor_id_get(color, id); });
}

int32_t PX_colorbookcolor_colorvalue_copy_get(PXColorBookColor* color, PXPixel** value) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbookcolor_colorvalue_copy_get(color, value); });
}

int32_t PX_colorbook_create_from_file(const char* file_name, PXColorBook** book) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbook_create_from_file(file_name, book); });
}

int32_t PX_colorbook_create(int32_t vendor_id, const char* title, int32_t colorspace, PXColorBook** book) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbook_create(vendor_id, title, colorspace, book); });
}

int32_t PX_colorbook_add_color(PXColorBook* book, PXColorBookColor* color) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbook_add_color(book, color); });
}

// Looks a colour up by its id. The function after it takes a position of the same int64_t type, so
// the compiler cannot catch an id passed as an index or the reverse.
int32_t PX_colorbook_color_get(PXColorBook* book, int64_t color_id, PXColorBookColor** color) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbook_color_get(book, color_id, color); });
}

int32_t PX_colorbook_color_by_index_get(PXColorBook* book, int64_t index, PXColorBookColor** color) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbook_color_by_index_get(book, index, color); });
}

// Forwards to a routine spelled with colors, and the per-page and colour-type functions below also
// differ in name from their routines. Search for both spellings when tracing a call.
int32_t PX_colorbook_color_count_get(PXColorBook* book, int64_t* count) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbook_colors_count_get(book, count); });
}

int32_t PX_colorbook_vendor_id_get(PXColorBook* book, int32_t* vendor_id) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbook_vendor_id_get(book, vendor_id); });
}

int32_t PX_colorbook_filename_get(PXColorBook* book, const char** file_name) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbook_filename_get(book, file_name); });
}

int32_t PX_colorbook_title_get(PXColorBook* book, const char** title) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbook_title_get(book, title); });
}

int32_t PX_colorbook_prefix_get(PXColorBook* book, const char** prefix) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbook_prefix_get(book, prefix); });
}

int32_t PX_colorbook_postfix_get(PXColorBook* book, const char** postfix) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbook_postfix_get(book, postfix); });
}

int32_t PX_colorbook_description_get(PXColorBook* book, const char** description) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbook_description_get(book, description); });
}

int32_t PX_colorbook_colors_per_page_get(PXColorBook* book, int64_t* count) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbook_colors_per_page_count_get(book, count); });
}

int32_t PX_colorbook_key_color_page_get(PXColorBook* book, int64_t* page) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbook_key_color_page_get(book, page); });
}

// What comes back is a colour-space value, as the output parameter and the routine show, not the
// colour type 1 or 2 that descriptors report.
int32_t PX_colorbook_color_type_get(PXColorBook* book, int32_t* colorspace) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbook_color_space_get(book, colorspace); });
}

// The colorbooks functions from here on take no collection handle, so callers all work on one
// shared set of books. The frame takes no lock for them, so it does not serialise calls from
// several threads.
int32_t PX_colorbooks_add_colorbook_from_file(const char* file_name) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbooks_add_colorbook_from_file(file_name); });
}

int32_t PX_colorbooks_add_colorbook(PXColorBook* book) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbooks_add_colorbook(book); });
}

int32_t PX_colorbooks_colorbook_get(int32_t vendor_id, PXColorBook** book) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbooks_colorbook_get(vendor_id, book); });
}

int32_t PX_colorbooks_colorbook_by_index_get(int64_t index, PXColorBook** book) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbooks_colorbook_by_index_get(index, book); });
}

// Removes by vendor id, while the next function removes by position. An int32_t converts silently
// to the int64_t index, so picking the wrong one of the two compiles and addresses another book.
int32_t PX_colorbooks_remove_colorbook(int32_t vendor_id) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbooks_remove_colorbook(vendor_id); });
}

int32_t PX_colorbooks_remove_colorbook_by_index(int64_t index) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbooks_remove_colorbook_by_index(index); });
}

int32_t PX_colorbooks_count_get(int64_t* count) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbooks_count_get(count); });
}

int32_t PX_colorbooks_synonym_count_get(int32_t book_id, int64_t* count) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbooks_synonyms_count_get(book_id, count); });
}

// Takes two inputs, the book id and a position among its synonyms, and writes the synonym's id
// through the last pointer. The count function above takes the same book_id.
int32_t PX_colorbooks_synonym_get(int32_t book_id, int64_t index, int32_t* synonym_id) {
    return px_frame::run(kAnswer, [&] { return iPX_colorbooks_colorbook_synonym_get(book_id, index, synonym_id); });
}
