// Colour spaces, extra-channel descriptors and colour books.
//
// A colour-space value is a 32-bit integer: bits 0-7 the identifier (PX_COLORSPACE_NONE ..
// PX_COLORSPACE_XYZ), bit 8 a straight alpha channel after the colour channels, bit 9 a
// premultiplied one, bit 10 extra channels after the colour and alpha channels. Higher bits are
// carried along unread.
//
// The PX_util_colorspace_ functions answer directly and leave the error stack alone. The
// extra-channel and colour-book functions empty the calling thread's error stack and return 0 on
// success or 1 on failure, with the reason on the stack.
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pxdib.h>
#include <pxcore/pximage.h>

#ifdef __cplusplus
class PXExtraChannelInfo;
class PXColorBook;
class PXColorBookColor;
class PXCustomColorConverter;
class PXColorSpaceConverter;
class PXMatrix;
#else
typedef struct PXExtraChannelInfo PXExtraChannelInfo;
typedef struct PXColorBook PXColorBook;
typedef struct PXColorBookColor PXColorBookColor;
typedef struct PXCustomColorConverter PXCustomColorConverter;
typedef struct PXColorSpaceConverter PXColorSpaceConverter;
typedef struct PXMatrix PXMatrix;
#endif

PX_EXTERN_C_BEGIN

enum {
    PX_COLORSPACE_NONE = 0,
    PX_COLORSPACE_RGB = 1,
    PX_COLORSPACE_GY = 2,
    PX_COLORSPACE_INDEXED = 3,
    PX_COLORSPACE_IHS = 4,
    PX_COLORSPACE_HLS = 5,
    PX_COLORSPACE_LAB = 6,
    PX_COLORSPACE_YIQ = 7,
    PX_COLORSPACE_CMY = 8,
    PX_COLORSPACE_CMYK = 9,
    PX_COLORSPACE_YCBCR = 10,
    PX_COLORSPACE_YUV = 11,
    PX_COLORSPACE_XYZ = 12,
    PX_COLORSPACE_ALPHA = 0x100,
    PX_COLORSPACE_PALPHA = 0x200,
    PX_COLORSPACE_EXTRA = 0x400
};

// Colour-space values.
PX_API int32_t PX_util_colorspace_is_valid(int32_t colorspace);
PX_API int32_t PX_util_colorspace_contains_alpha(int32_t colorspace);
PX_API int32_t PX_util_colorspace_is_premultiplied(int32_t colorspace);
PX_API int32_t PX_util_colorspace_contains_extra(int32_t colorspace);
// -1 for an invalid value.
PX_API int64_t PX_util_colorspace_color_count_get(int32_t colorspace);
PX_API int64_t PX_util_colorspace_alpha_count_get(int32_t colorspace);
// total - alpha - colour channels, whether or not the value has PX_COLORSPACE_EXTRA.
PX_API int64_t PX_util_colorspace_extra_count_get(int32_t colorspace, int64_t total_channels);
// The value for one of the older single-number colour-space constants.
PX_API int32_t PX_util_colorspace_value_to_ids(int32_t old_constant);

// Extra-channel descriptors. Type: 0 unknown, 1 mask, 2 spot or colour channel. Colour kind:
// 0 unknown, 1 colour value, 2 colour-book colour. Descriptors are the caller's; delete them with
// PX_extra_channel_info_delete.
PX_API int32_t PX_extra_channel_info_create_unknown_channel(PXExtraChannelInfo** info);
PX_API int32_t PX_extra_channel_info_create_spot_channel(int32_t vendor_id, int64_t color_id,
                                                         PXExtraChannelInfo** info);
PX_API int32_t PX_extra_channel_info_create_color_channel(int32_t colorspace, PXPixel* color,
                                                          PXExtraChannelInfo** info);
PX_API int32_t PX_extra_channel_info_create_maskcolor_channel(int32_t mode, int32_t colorspace, PXPixel* color,
                                                              PXExtraChannelInfo** info);
PX_API int32_t PX_extra_channel_info_create_maskspot_channel(int32_t mode, int32_t vendor_id, int64_t color_id,
                                                             PXExtraChannelInfo** info);
PX_API int32_t PX_extra_channel_info_type_get(PXExtraChannelInfo* info, int32_t* type);
PX_API int32_t PX_extra_channel_info_color_type_get(PXExtraChannelInfo* info, int32_t* color_type);
// The descriptor's own characters, valid until the name changes or the descriptor is deleted.
PX_API int32_t PX_extra_channel_info_name_get(PXExtraChannelInfo* info, const char** name);
PX_API int32_t PX_extra_channel_info_name_set(PXExtraChannelInfo* info, const char* name);
PX_API int32_t PX_extra_channel_info_vendor_ID_get(PXExtraChannelInfo* info, int32_t* vendor_id);
PX_API int32_t PX_extra_channel_info_color_ID_get(PXExtraChannelInfo* info, int64_t* color_id);
PX_API int32_t PX_extra_channel_info_opacity_get(PXExtraChannelInfo* info, int16_t* opacity);
PX_API int32_t PX_extra_channel_info_opacity_set(PXExtraChannelInfo* info, int32_t opacity);
PX_API int32_t PX_extra_channel_info_colorspace_get(PXExtraChannelInfo* info, int32_t* colorspace);
// New pixels owned by the caller (PX_pixel_delete): at the value's own depth, at 8 or at 16 bits.
PX_API int32_t PX_extra_channel_info_color_value_copy_get(PXExtraChannelInfo* info, PXPixel** color);
PX_API int32_t PX_extra_channel_info_color_value_copy8_get(PXExtraChannelInfo* info, PXPixel** color);
PX_API int32_t PX_extra_channel_info_color_value_copy16_get(PXExtraChannelInfo* info, PXPixel** color);
PX_API int32_t PX_extra_channel_info_mode_get(PXExtraChannelInfo* info, int32_t* mode);
PX_API int32_t PX_extra_channel_info_delete(PXExtraChannelInfo* info);

// Colour books. Books and colours handed out by the registry belong to it; a book made with
// PX_colorbook_create_from_file and a colour not added to a book stay the caller's.
PX_API int32_t PX_colorbookcolor_create(const char* name, int64_t id, PXPixel* value, int32_t colorspace,
                                        PXColorBookColor** color);
PX_API int32_t PX_colorbookcolor_name_get(PXColorBookColor* color, const char** name);
PX_API int32_t PX_colorbookcolor_colorspace_get(PXColorBookColor* color, int32_t* colorspace);
PX_API int32_t PX_colorbookcolor_id_get(PXColorBookColor* color, int64_t* id);
PX_API int32_t PX_colorbookcolor_colorvalue_copy_get(PXColorBookColor* color, PXPixel** value);
PX_API int32_t PX_colorbook_create_from_file(const char* file_name, PXColorBook** book);
PX_API int32_t PX_colorbook_create(int32_t vendor_id, const char* title, int32_t colorspace, PXColorBook** book);
PX_API int32_t PX_colorbook_add_color(PXColorBook* book, PXColorBookColor* color);
PX_API int32_t PX_colorbook_color_get(PXColorBook* book, int64_t color_id, PXColorBookColor** color);
PX_API int32_t PX_colorbook_color_by_index_get(PXColorBook* book, int64_t index, PXColorBookColor** color);
PX_API int32_t PX_colorbook_color_count_get(PXColorBook* book, int64_t* count);
PX_API int32_t PX_colorbook_vendor_id_get(PXColorBook* book, int32_t* vendor_id);
PX_API int32_t PX_colorbook_filename_get(PXColorBook* book, const char** file_name);
PX_API int32_t PX_colorbook_title_get(PXColorBook* book, const char** title);
PX_API int32_t PX_colorbook_prefix_get(PXColorBook* book, const char** prefix);
PX_API int32_t PX_colorbook_postfix_get(PXColorBook* book, const char** postfix);
PX_API int32_t PX_colorbook_description_get(PXColorBook* book, const char** description);
PX_API int32_t PX_colorbook_colors_per_page_get(PXColorBook* book, int64_t* count);
PX_API int32_t PX_colorbook_key_color_page_get(PXColorBook* book, int64_t* page);
PX_API int32_t PX_colorbook_color_type_get(PXColorBook* book, int32_t* colorspace);
PX_API int32_t PX_colorbooks_add_colorbook_from_file(const char* file_name);
PX_API int32_t PX_colorbooks_add_colorbook(PXColorBook* book);
PX_API int32_t PX_colorbooks_colorbook_get(int32_t vendor_id, PXColorBook** book);
PX_API int32_t PX_colorbooks_colorbook_by_index_get(int64_t index, PXColorBook** book);
PX_API int32_t PX_colorbooks_remove_colorbook(int32_t vendor_id);
PX_API int32_t PX_colorbooks_remove_colorbook_by_index(int64_t index);
PX_API int32_t PX_colorbooks_count_get(int64_t* count);
PX_API int32_t PX_colorbooks_synonym_count_get(int32_t book_id, int64_t* count);
PX_API int32_t PX_colorbooks_synonym_get(int32_t book_id, int64_t index, int32_t* synonym_id);

// Options of a colour-space conversion; all zero (or a NULL pointer) is the usual conversion.
typedef struct PXConversionOptions {
    int32_t raw;          // 1: channels copied one to one, only their depths rescaled
    int32_t blend;        // 1: a dropped alpha is blended onto the background instead
    PXPixel* background;  // the blend's background in the source's colour model (NULL: black)
    int32_t extra_range;  // 1: only extra channels extra_first .. extra_first + extra_count - 1 are carried
    int64_t extra_first;
    int64_t extra_count;
    PXCustomColorConverter* custom_converter;  // used instead of the built-in converters; stays the caller's
    int32_t icc_off;                           // 1: no converter through the global profiles is set up
} PXConversionOptions;

// Colour-space conversion. Each answers 0, or 1 with the reason on the stack. An engine converts
// between two channel structures (colour-space value and one depth per channel); destination
// depths may be NULL (computed: colour and alpha at the largest source colour/alpha depth, extra
// channels carried when the destination value has PX_COLORSPACE_EXTRA).
PX_API int32_t PX_image_colorspace_convert(HIORRA image, int32_t colorspace, const PXConversionOptions* options);
PX_API int32_t PX_colorspace_conversion_is_applicable(int32_t source, const int64_t* source_depths, int64_t count,
                                                      int32_t destination, const PXConversionOptions* options,
                                                      int32_t* applicable);
PX_API int32_t PX_colorspace_conversion_result_channels_build(int32_t source, const int64_t* source_depths,
                                                              int64_t count, int32_t destination, int64_t* depths,
                                                              int64_t* depth_count, const PXConversionOptions* options);
PX_API int32_t PX_colorspace_conversion_create(int32_t source, const PXRGBQuad* palette, const int64_t* source_depths,
                                               int64_t count, int32_t destination, const int64_t* destination_depths,
                                               int64_t destination_count, const PXConversionOptions* options,
                                               PXColorSpaceConverter** engine);
PX_API int32_t PX_colorspace_conversion_create_using_extra(
    int32_t source, const PXRGBQuad* palette, const int64_t* source_depths, int64_t count, int32_t destination,
    const int64_t* destination_depths, int64_t destination_count, const PXConversionOptions* options,
    PXColorSpaceConverter** engine, PXExtraChannelInfo* const* descriptors, int64_t descriptor_count);
PX_API int32_t PX_colorspace_conversion_create_from_image(HIORRA image, int32_t destination,
                                                          const int64_t* destination_depths, int64_t count,
                                                          const PXConversionOptions* options,
                                                          PXColorSpaceConverter** engine);
PX_API int32_t PX_colorspace_conversion_create_from_dib_info(const PXDIB* info, int32_t destination,
                                                             const int64_t* destination_depths, int64_t count,
                                                             const PXConversionOptions* options,
                                                             PXColorSpaceConverter** engine);
PX_API int32_t PX_colorspace_conversion_destroy(PXColorSpaceConverter* engine);
// One row of count pixels in the source layout (interleaved samples of 8, 16 or 32 bits) into the
// destination layout.
PX_API int32_t PX_colorspace_conversion_apply_to_raster(PXColorSpaceConverter* engine, const void* source,
                                                        void* destination, int64_t count);
PX_API int32_t PX_colorspace_conversion_apply_to_image(PXColorSpaceConverter* engine, HIORRA image);
PX_API int32_t PX_colorspace_conversion_result_palette_get(PXColorSpaceConverter* engine, PXRGBQuad* entries,
                                                           int64_t* count);

// Colour profiles. Colour-space constant 0 is RGB, 7 CMYK; group 0 is the working profile, 1 the
// input profile (assumed for loaded images without one), 2 the output profile. Profiles are on
// while all six global profiles hold tagged profiles ("CPM.ENABLE_PROFILES" loads the default
// files). Each answers 0 or the codes of the errors recorded.
PX_API int32_t PX_cpm_profile_set(int32_t colorspace, int32_t group, const void* bytes, int64_t count, int32_t convert);
PX_API int32_t PX_cpm_profiles_reset(int32_t convert);
PX_API int32_t PX_cpm_profile_get(int32_t colorspace, int32_t group, char* description, uint32_t description_size,
                                  uint32_t* description_length, uint32_t* profile_size, void* profile,
                                  uint32_t profile_buffer_size);
// own: 1 when the page holds its own profile; kind: 7 CMYK, 1 grey, 0 otherwise.
PX_API int32_t PX_cpm_image_profile_get(HIORRA image, int32_t* own, int32_t* kind, char* description,
                                        uint32_t description_size, uint32_t* description_length, uint32_t* profile_size,
                                        void* profile, uint32_t profile_buffer_size);
PX_API int32_t PX_cpm_image_embedded_profile_check(HIORRA image, int32_t* flag);
// bytes NULL: the page uses the working profile of its model again.
PX_API int32_t PX_cpm_image_profile_set(HIORRA image, const void* bytes, int64_t count, int32_t convert);

// Channel depths of an image: one new depth per channel (1..32, Indexed up to 8). Mode 1 keeps the
// sample values (clamped to the new maxima); any other mode rescales them. 0, or 1 with the reason
// on the stack.
PX_API int32_t PX_image_channel_depths_change(HIORRA image, const int64_t* depths, int32_t mode);

// Extra-channel descriptors of an image's DIB: replaced by copies of the caller's (NULL removes
// them), the DIB's own array and its length, one entry replaced by a copy, a copy of one entry
// (the caller's, delete it with PX_extra_channel_info_delete). Status results as in pximage.h.
PX_API PX_status PX_image_extra_channel_info_update_from(HIORRA image, PXExtraChannelInfo* const* descriptors,
                                                         int64_t count);
PX_API PX_status PX_image_extra_channel_info_pointer_get(HIORRA image, PXExtraChannelInfo*** descriptors);
PX_API PX_status PX_image_extra_channel_info_count_get(HIORRA image, int64_t* count);
PX_API PX_status PX_image_extra_channel_info_entry_update_from(HIORRA image, int64_t index,
                                                               const PXExtraChannelInfo* descriptor);
PX_API PX_status PX_image_extra_channel_info_entry_copy_get(HIORRA image, int64_t index, PXExtraChannelInfo** copy);

// Channel operations. A channel reference names one channel of an image; it is valid when the
// image is a live raster page with pixels and the index is below its channel count. Images made
// by these functions belong to the caller. Each answers 0, or 1 with the reason on the stack;
// PX_image_blend_with_alpha answers the number of error records.
typedef struct PXChannelRef {
    HIORRA image;
    int64_t channel;
#if defined(__cplusplus) && defined(PXCORE_BUILDING)
    bool IsValid() const;
#endif
} PXChannelRef;

// A new image whose channel k is the channel of refs[k]; every referenced image must have the size
// of the first. The colour space is colorspace adjusted to the channel count (alpha flag dropped
// when there is no room for it, identifier 0 with fewer channels than colours, the extra flag when
// channels are left over). With image NULL the references are only checked.
PX_API int32_t PX_image_channels_combine(const PXChannelRef* refs, int64_t count, int32_t colorspace, HIORRA* image);
// One new grey image per channel (at most count), refs[i] = {image i, 0}; entries are cleared first.
PX_API int32_t PX_image_channels_separate(HIORRA image, PXChannelRef* refs, int64_t count);
// Inserts a copy of the referenced channel before channel `position` (the channel count appends).
PX_API int32_t PX_image_channel_add(HIORRA image, uint64_t position, const PXChannelRef* channel);
PX_API int32_t PX_image_channel_remove(HIORRA image, uint64_t position);
// A new one-channel grey image holding a copy of the channel; *copy = {new image, 0}.
PX_API int32_t PX_image_channel_copy_create(const PXChannelRef* channel, PXChannelRef* copy);
// The destination channel takes the source channel's samples at the same positions; the source
// image must be at least as large as the destination's.
PX_API int32_t PX_image_channel_update(const PXChannelRef* source, const PXChannelRef* destination);
// Blends overlay (which has alpha; same colour-space identifier; colour and alpha channels of one
// depth) onto destination. rect (inclusive; NULL or inverted: the whole destination) is clipped to
// the destination and to the overlay's size, and the clipped area is written back; destination
// pixel (x, y) is blended with overlay pixel (x - left, y - top).
PX_API int32_t PX_image_blend_with_alpha(HIORRA destination, HIORRA overlay, PXRect* rect);

// Camera RAW colour. A colour temperature is {kelvin, tint}; chromaticities are CIE 1931 xy.
// Matrices (PXMatrix) are camera colour matrices, N rows (one a camera channel) by 3 columns (XYZ
// to camera); the camera-to-sRGB matrix is 3 by N and the caller's. Each function empties the
// calling thread's error stack and answers 0, or the count of error records (1 for
// PX_IP_transform_with_LUTs) with the reason on the stack.
typedef struct PXColorTemperature {
    double temperature;
    double tint;
} PXColorTemperature;
typedef struct PXChromaticity {
    double x;
    double y;
} PXChromaticity;

PX_API int32_t PX_color_temperature_initialize_from_XY(const PXChromaticity* xy, PXColorTemperature* out);
PX_API int32_t PX_color_temperature_convert_to_xy(const PXColorTemperature* record, PXChromaticity* out);
// A new converter applying matrix at 16 bits, for the custom converter of the conversion options;
// only matrix and out are read. The matrix stays the caller's, who deletes the converter.
PX_API int32_t PX_colorspace_conversion_create_from_matrix(int32_t source, const PXRGBQuad* palette,
                                                           const int64_t* source_depths, int64_t count,
                                                           int32_t destination, const int64_t* destination_depths,
                                                           const PXMatrix* matrix, int64_t destination_count,
                                                           PXCustomColorConverter** out);
// white: the scene white (its coordinates are clamped into the usable range in place).
PX_API int32_t PX_IP_DCRaw_camera_to_sRGB_matrix_calculate(int64_t channels, const PXMatrix* matrix1,
                                                           int32_t illuminant1, const PXMatrix* matrix2,
                                                           int32_t illuminant2, PXChromaticity* white, PXMatrix** out);
// exposure in stops, black in thousandths of full scale; a new 16-bit table.
PX_API int32_t PX_IP_DCRaw_tone_LUT_build(int32_t ignored, double exposure, double black, PXLUT** out);
PX_API int32_t PX_IP_DCRaw_sRGB_gamma_LUT_build(int32_t ignored, PXLUT** out);
// neutral: one value per camera channel.
PX_API int32_t PX_IP_DCRaw_white_point_calculate(int64_t channels, const PXMatrix* matrix1, int32_t illuminant1,
                                                 const PXMatrix* matrix2, int32_t illuminant2, const double* neutral,
                                                 PXChromaticity* out);
// Every sample of a 9- to 16-bit raster page through each table in turn.
PX_API int32_t PX_IP_transform_with_LUTs(HIORRA image, int32_t ignored, int32_t count, PXLUT* const* luts);

PX_EXTERN_C_END
