// The multimedia source registry. Components derive a source from CPXMultSource and register it
// with ORb_mult_source_register (the LZW component's animated GIF source, format 14); the core
// picks a source for the data, opens an instance through it and serves the PX_mult_ exports from
// the instance. Sources and instances report a failure by recording on the error stack and
// throwing (any exception); the core catches everything a source throws.
//
// One process-wide registry; every operation holds its (recursive) lock for the whole call, so no
// source is called from two threads at once.
#pragma once

#include <pxcore/pxmult.h>

#include <cstdint>

#include "runtime/px_optional.h"

struct IO_context;

class CPXMultInstance {
public:
    CPXMultInstance() = default;
    CPXMultInstance(const CPXMultInstance&) = delete;
    CPXMultInstance& operator=(const CPXMultInstance&) = delete;

    virtual void reserved() {}
    virtual int32_t format_id() = 0;
    virtual int64_t frame_count() = 0;
    virtual int64_t duration() = 0;
    virtual int32_t has_video() = 0;
    // A new image holding the frame.
    virtual HIORRA frame_image(int64_t frame) = 0;
    virtual int64_t frame_duration(int64_t frame) = 0;
    virtual int64_t frame_at_time(int64_t time) = 0;
    virtual int32_t has_audio() = 0;
    virtual int32_t audio_format_get(void* a, void* b, void* c) = 0;
    virtual int32_t audio_format_set(int64_t a, int64_t b, int64_t c) = 0;
    virtual int32_t audio_read(void* buffer, int64_t* size) = 0;
    virtual int32_t audio_seek(int64_t time) = 0;
    virtual int32_t info_set(int32_t property, const void* value, int64_t* size) = 0;
    virtual int32_t info_get(int32_t property, void* buffer, int64_t* size) = 0;
    virtual int64_t info_size(int32_t property) = 0;
    virtual int32_t frame_info_set(int64_t frame, int32_t property, const void* value, int64_t* size) = 0;
    virtual int32_t frame_info_get(int64_t frame, int32_t property, void* buffer, int64_t* size) = 0;
    virtual int64_t frame_info_size(int64_t frame, int32_t property) = 0;

    int64_t current_frame = 0;
    IO_context* io = nullptr;  // the context the instance was opened on; the core frees it

protected:
    // Instances are released through their source's close.
    ~CPXMultInstance() = default;
};

class CPXMultSource {
public:
    // Non-zero when the source can open the data the context describes.
    virtual int32_t detect(IO_context* io) = 0;
    virtual int32_t format_id() = 0;
    // A new instance keeping the context, or none.
    virtual CPXMultInstance* open(IO_context* io) = 0;
    virtual void close(CPXMultInstance* instance) = 0;

protected:
    ~CPXMultSource() = default;
};

// 0; -1 when a source with that id is registered already (-401 recorded) or memory runs out.
PX_OPTIONAL int32_t ORb_mult_source_register(CPXMultSource* source);
// 0 (also without a registry); -1 when no registered source has the source's id (-1 recorded).
PX_OPTIONAL int32_t ORb_mult_source_unregister(CPXMultSource* source);
// Releases the registry (not the sources) at library shutdown; 1.
PX_OPTIONAL int32_t ORb_mult_cleanup();
PX_OPTIONAL int32_t ORb_mult_init();

PX_OPTIONAL int32_t iPX_mult_is_valid(PXMultHandle* handle);
// The id of the source that accepts the file (0 when none).
PX_OPTIONAL int32_t iPX_mult_detect_file_format(const char* name, uint32_t format, uint32_t* out);
PX_OPTIONAL int32_t iPX_mult_open_file_format(const char* name, uint32_t format, PXMultHandle** out);
int32_t iPX_mult_open_mem_format(const void* address, int64_t size, uint32_t format, PXMultHandle** out);
int32_t iPX_mult_open_FD_format(int64_t fd, uint32_t format, PXMultHandle** out);
PX_OPTIONAL int32_t iPX_mult_close(PXMultHandle* handle);
PX_OPTIONAL int32_t iPX_mult_open_file(const char* name, PXMultHandle** out);
PX_OPTIONAL int32_t iPX_mult_frame_image_get(PXMultHandle* handle, int64_t frame, HIORRA* image);
PX_OPTIONAL int32_t iPX_mult_frame_duration_get(PXMultHandle* handle, int64_t frame, int64_t* duration);
PX_OPTIONAL int32_t iPX_mult_duration_get(PXMultHandle* handle, int64_t* frames, int64_t* duration);

// Runs an operation on the handle's instance under the registry lock: -3060 for an invalid
// handle; the error count after the operation (whatever it threw).
template <class Operation>
int32_t iPX_mult_call(PXMultHandle* handle, Operation&& operation);
int32_t mult_call_checked(PXMultHandle* handle, void (*body)(CPXMultInstance*, void*), void* context);

template <class Operation>
int32_t iPX_mult_call(PXMultHandle* handle, Operation&& operation) {
    return mult_call_checked(
        handle, [](CPXMultInstance* instance, void* context) { (*static_cast<Operation*>(context))(instance); },
        &operation);
}
