// Multimedia sources: animations (and, with components that provide them, video and audio) opened
// frame by frame. The core holds no decoder: extension components register sources (the LZW
// component registers animated GIF, format 14), and the core picks the source for a file, a file
// handle or a memory block and hands out a handle through which frames are walked, decoded into
// images and timed. Time units, property ids and audio arguments are the source's own.
//
// Every function returns the calling thread's error count (0 success); an invalid or closed handle
// records -3060, a missing output -3380. Calls on all handles are serialised.
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pximage.h>

PX_EXTERN_C_BEGIN

typedef struct PXMultHandle PXMultHandle;

// format 0 detects; none accepting the data records -2010.
PX_API PX_status PX_mult_open_file(const char* name, PXMultHandle** handle);
PX_API PX_status PX_mult_open_file_format(const char* name, uint32_t format, PXMultHandle** handle);
PX_API PX_status PX_mult_open_mem(const void* address, int64_t size, PXMultHandle** handle);
PX_API PX_status PX_mult_open_mem_format(const void* address, int64_t size, uint32_t format, PXMultHandle** handle);
PX_API PX_status PX_mult_open_FD(int64_t fd, PXMultHandle** handle);
PX_API PX_status PX_mult_open_FD_format(int64_t fd, uint32_t format, PXMultHandle** handle);
PX_API PX_status PX_mult_close(PXMultHandle* handle);

PX_API PX_status PX_mult_current_frame_advance(PXMultHandle* handle);
PX_API PX_status PX_mult_current_frame_seek(PXMultHandle* handle, int64_t frame);
PX_API PX_status PX_mult_current_frame_seek_time(PXMultHandle* handle, int64_t time);
PX_API PX_status PX_mult_current_frame_reset(PXMultHandle* handle);
// 1 while the current frame is below the frame count.
PX_API PX_status PX_mult_current_frame_is_valid(PXMultHandle* handle, int32_t* valid);
// New images: the caller deletes them with PX_image_delete.
PX_API PX_status PX_mult_current_frame_image_get(PXMultHandle* handle, HIORRA* image);
PX_API PX_status PX_mult_frame_image_get(PXMultHandle* handle, int64_t frame, HIORRA* image);
PX_API PX_status PX_mult_current_frame_duration_get(PXMultHandle* handle, int64_t* duration);
PX_API PX_status PX_mult_frame_duration_get(PXMultHandle* handle, int64_t frame, int64_t* duration);
// Either output may be null.
PX_API PX_status PX_mult_duration_get(PXMultHandle* handle, int64_t* frames, int64_t* duration);
PX_API PX_status PX_mult_frame_num_from_time_get(PXMultHandle* handle, int64_t time, int64_t* frame);
// Without a buffer only the property's size is written.
PX_API PX_status PX_mult_info_get(PXMultHandle* handle, int32_t property, void* buffer, int64_t* size);
// The size must be the property's own (-401 otherwise).
PX_API PX_status PX_mult_info_set(PXMultHandle* handle, int32_t property, const void* value, int64_t size);
PX_API PX_status PX_mult_frame_info_get(PXMultHandle* handle, int64_t frame, int32_t property, void* buffer,
                                        int64_t* size);
PX_API PX_status PX_mult_frame_info_set(PXMultHandle* handle, int64_t frame, int32_t property, const void* value,
                                        int64_t size);
PX_API PX_status PX_mult_current_frame_info_get(PXMultHandle* handle, int32_t property, void* buffer, int64_t* size);
PX_API PX_status PX_mult_current_frame_info_set(PXMultHandle* handle, int32_t property, const void* value,
                                                int64_t size);
PX_API PX_status PX_mult_audio_format_get(PXMultHandle* handle, void* a, void* b, void* c);
PX_API PX_status PX_mult_audio_format_set(PXMultHandle* handle, int64_t a, int64_t b, int64_t c);
PX_API PX_status PX_mult_audio_get(PXMultHandle* handle, void* buffer, int64_t* size);
PX_API PX_status PX_mult_audio_seek_time(PXMultHandle* handle, int64_t time);
PX_API PX_status PX_mult_has_video(PXMultHandle* handle, int32_t* flag);
PX_API PX_status PX_mult_has_audio(PXMultHandle* handle, int32_t* flag);

PX_EXTERN_C_END
