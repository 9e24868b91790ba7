// Exported colour-space conversion and colour-profile functions. The conversion functions empty
// the calling thread's error stack and answer their routine's result (0, or 1 with the reason on
// the stack). The profile functions hold the API lock while they run (for writing when they
// exchange global profiles) and answer 0 or the codes of the errors recorded.
#include <pxcore/pxcolour.h>

#include "colorspace_engine.h"
#include "icc_manager.h"
#include "runtime/frame.h"

namespace {

// For the conversion functions, which run without the API lock and so get no protection from the
// frame against a profile change made at the same time.
constexpr px_frame::options kAnswer{true, px_frame::lock::none, px_frame::result::routine};
// For functions that read global profiles or work on a single image's profile. Holding the lock
// for reading keeps kWrite calls out while they run.
constexpr px_frame::options kRead{true, px_frame::lock::read, px_frame::result::routine};
// For the two functions that replace global profiles. The write lock keeps kRead calls from seeing
// a half-finished exchange; using kRead for them would remove that guarantee.
constexpr px_frame::options kWrite{true, px_frame::lock::write, px_frame::result::routine};

}  // namespace

// options is a pointer to const, so the caller's settings are not altered through it. The image is
// the object being converted and there is no separate output handle.
int32_t PX_image_colorspace_convert(HIORRA image, int32_t colorspace, const PXConversionOptions* options) {
    return px_frame::run(kAnswer, [&] { return iPX_image_colorspace_convert(image, colorspace, options); });
}

// Two results come back: the return value tells whether the question could be answered, and
// *applicable holds the answer. Test the return value first, since a 0 from this function does not
// mean that the conversion is impossible.
int32_t PX_colorspace_conversion_is_applicable(int32_t source, const int64_t* source_depths, int64_t count,
                                               int32_t destination, const PXConversionOptions* options,
                                               int32_t* applicable) {
    return px_frame::run(kAnswer, [&] {
        return iPX_colorspace_conversion_is_applicable(source, source_depths, count, destination, options, applicable);
    });
}

// depths is the output array and carries no capacity of its own in the signature; depth_count is
// passed by pointer beside it. Note that options comes last here, while the other conversion
// functions place it before their outputs.
int32_t PX_colorspace_conversion_result_channels_build(int32_t source, const int64_t* source_depths, int64_t count,
                                                       int32_t destination, int64_t* depths, int64_t* depth_count,
                                                       const PXConversionOptions* options) {
    return px_frame::run(kAnswer, [&] {
        return iPX_colorspace_conversion_result_channels_build(source, source_depths, count, destination, depths,
                                                               depth_count, options);
    });
}

// The literal 0 between options and engine fills a routine parameter that this interface does not
// expose. A caller therefore cannot change it, and the extra-channel variant below passes the same
// 0.
int32_t PX_colorspace_conversion_create(int32_t source, const PXRGBQuad* palette, const int64_t* source_depths,
                                        int64_t count, int32_t destination, const int64_t* destination_depths,
                                        int64_t destination_count, const PXConversionOptions* options,
                                        PXColorSpaceConverter** engine) {
    return px_frame::run(kAnswer, [&] {
        return iPX_colorspace_conversion_create(source, palette, source_depths, count, destination, destination_depths,
                                                destination_count, options, 0, engine);
    });
}

// Adds an array of descriptor pointers with its own count. The array elements are const but the
// descriptors they point to are not, so the routine may not reorder the array through this pointer
// yet can reach the descriptors for writing.
int32_t PX_colorspace_conversion_create_using_extra(int32_t source, const PXRGBQuad* palette,
                                                    const int64_t* source_depths, int64_t count, int32_t destination,
                                                    const int64_t* destination_depths, int64_t destination_count,
                                                    const PXConversionOptions* options, PXColorSpaceConverter** engine,
                                                    PXExtraChannelInfo* const* descriptors, int64_t descriptor_count) {
    return px_frame::run(kAnswer, [&] {
        return iPX_colorspace_conversion_create_using_extra(source, palette, source_depths, count, destination,
                                                            destination_depths, destination_count, options, 0, engine,
                                                            descriptors, descriptor_count);
    });
}

// Takes the source side from the image, which is why no source colour space, palette or source
// depths are passed. Only the destination is described by the caller.
int32_t PX_colorspace_conversion_create_from_image(HIORRA image, int32_t destination, const int64_t* destination_depths,
                                                   int64_t count, const PXConversionOptions* options,
                                                   PXColorSpaceConverter** engine) {
    return px_frame::run(kAnswer, [&] {
        return iPX_colorspace_conversion_create_from_image(image, destination, destination_depths, count, options,
                                                           engine);
    });
}

// The same shortcut as the image variant with a DIB description as the source. info is const and
// is only read through this pointer.
int32_t PX_colorspace_conversion_create_from_dib_info(const PXDIB* info, int32_t destination,
                                                      const int64_t* destination_depths, int64_t count,
                                                      const PXConversionOptions* options,
                                                      PXColorSpaceConverter** engine) {
    return px_frame::run(kAnswer, [&] {
        return iPX_colorspace_conversion_create_from_dib_info(info, destination, destination_depths, count, options,
                                                              engine);
    });
}

// Ends the life of an engine made by one of the create functions above; the pointer must not be
// passed to the apply or palette functions afterwards.
int32_t PX_colorspace_conversion_destroy(PXColorSpaceConverter* engine) {
    return px_frame::run(kAnswer, [&] { return iPX_colorspace_conversion_destroy(engine); });
}

// Both buffers are untyped and carry no byte size, so nothing here can check them. The caller must
// lay them out as the engine's source and destination formats demand and make them large enough
// for count.
int32_t PX_colorspace_conversion_apply_to_raster(PXColorSpaceConverter* engine, const void* source, void* destination,
                                                 int64_t count) {
    return px_frame::run(kAnswer,
                         [&] { return iPX_colorspace_conversion_apply_to_raster(engine, source, destination, count); });
}

int32_t PX_colorspace_conversion_apply_to_image(PXColorSpaceConverter* engine, HIORRA image) {
    return px_frame::run(kAnswer, [&] { return iPX_colorspace_conversion_apply_to_image(engine, image); });
}

int32_t PX_colorspace_conversion_result_palette_get(PXColorSpaceConverter* engine, PXRGBQuad* entries, int64_t* count) {
    return px_frame::run(kAnswer, [&] { return iPX_colorspace_conversion_result_palette_get(engine, entries, count); });
}

// The profile arrives as raw bytes with a 64-bit count, while the getters below report sizes as
// uint32_t.
int32_t PX_cpm_profile_set(int32_t colorspace, int32_t group, const void* bytes, int64_t count, int32_t convert) {
    return px_frame::run(kWrite, [&] { return cpm_profile_set(colorspace, group, bytes, count, convert); });
}

int32_t PX_cpm_profiles_reset(int32_t convert) {
    return px_frame::run(kWrite, [&] { return cpm_profiles_reset(convert); });
}

// Two buffers are filled, each with its own capacity and its own length output: description with
// description_size and description_length, profile with profile_buffer_size and profile_size. The
// similar names are easy to mix up: profile_size is the output pointer, profile_buffer_size the
// room available.
int32_t PX_cpm_profile_get(int32_t colorspace, int32_t group, char* description, uint32_t description_size,
                           uint32_t* description_length, uint32_t* profile_size, void* profile,
                           uint32_t profile_buffer_size) {
    return px_frame::run(kRead, [&] {
        return cpm_profile_get(colorspace, group, description, description_size, description_length, profile_size,
                               profile, profile_buffer_size);
    });
}

int32_t PX_cpm_image_profile_get(HIORRA image, int32_t* own, int32_t* kind, char* description,
                                 uint32_t description_size, uint32_t* description_length, uint32_t* profile_size,
                                 void* profile, uint32_t profile_buffer_size) {
    return px_frame::run(kRead, [&] {
        return cpm_image_profile_get(image, own, kind, description, description_size, description_length, profile_size,
                                     profile, profile_buffer_size);
    });
}

int32_t PX_cpm_image_embedded_profile_check(HIORRA image, int32_t* flag) {
    return px_frame::run(kRead, [&] { return cpm_image_embedded_profile_check(image, flag); });
}

// The read lock is enough although this is a setter, because it changes the profile of one image
// and not the global set. It does not keep two readers apart, so calls on the same image are not
// serialised by it.
int32_t PX_cpm_image_profile_set(HIORRA image, const void* bytes, int64_t count, int32_t convert) {
    return px_frame::run(kRead, [&] { return cpm_image_profile_set(image, bytes, count, convert); });
}
