// Exported functions of the multimedia family: each runs its operation on the handle's instance
// under the registry lock (mult_sources.h).
#include <pxcore/pxmult.h>

#include "mult_sources.h"
#include "runtime/frame.h"
#include "runtime/kr_err.h"

namespace {

constexpr px_frame::options kCounted{true, px_frame::lock::none, px_frame::result::error_count};

template <class Routine>
int32_t call(Routine&& routine) {
    return px_frame::run(kCounted, std::forward<Routine>(routine));
}

// An operation on the handle with an output that must be present.
template <class T, class Operation>
int32_t with_output(PXMultHandle* handle, T* out, Operation&& operation) {
    return call([&] {
        if (!out) return KR_FAIL(-3380, 0, 0);
        return iPX_mult_call(handle, [&](CPXMultInstance* m) { operation(m, out); });
    });
}

// Reads the property's size, or with a buffer the property itself.
template <class Size, class Get>
int32_t info_read(PXMultHandle* handle, void* buffer, int64_t* size, Size&& size_of, Get&& get) {
    return with_output(handle, size, [&](CPXMultInstance* m, int64_t* out) {
        if (buffer) {
            get(m, out);
        } else {
            *out = size_of(m);
        }
    });
}

// Writes the property when the size is the property's own; -401 otherwise.
template <class Size, class Set>
int32_t info_write(PXMultHandle* handle, int64_t size, Size&& size_of, Set&& set) {
    return call([&] {
        return iPX_mult_call(handle, [&](CPXMultInstance* m) {
            if (size != size_of(m)) {
                KR_ERR(-401, size, 0);
                return;
            }
            int64_t in_out = size;
            set(m, &in_out);
        });
    });
}

}  // namespace

PX_status PX_mult_open_file(const char* name, PXMultHandle** handle) {
    return call([&] { return iPX_mult_open_file(name, handle); });
}
PX_status PX_mult_open_file_format(const char* name, uint32_t format, PXMultHandle** handle) {
    return call([&] { return iPX_mult_open_file_format(name, format, handle); });
}
PX_status PX_mult_open_mem(const void* address, int64_t size, PXMultHandle** handle) {
    return call([&] { return iPX_mult_open_mem_format(address, size, 0, handle); });
}
PX_status PX_mult_open_mem_format(const void* address, int64_t size, uint32_t format, PXMultHandle** handle) {
    return call([&] { return iPX_mult_open_mem_format(address, size, format, handle); });
}
PX_status PX_mult_open_FD(int64_t fd, PXMultHandle** handle) {
    return call([&] { return iPX_mult_open_FD_format(fd, 0, handle); });
}
PX_status PX_mult_open_FD_format(int64_t fd, uint32_t format, PXMultHandle** handle) {
    return call([&] { return iPX_mult_open_FD_format(fd, format, handle); });
}
PX_status PX_mult_close(PXMultHandle* handle) {
    return call([&] { return iPX_mult_close(handle); });
}

PX_status PX_mult_current_frame_advance(PXMultHandle* handle) {
    return call([&] { return iPX_mult_call(handle, [](CPXMultInstance* m) { ++m->current_frame; }); });
}
PX_status PX_mult_current_frame_seek(PXMultHandle* handle, int64_t frame) {
    return call([&] { return iPX_mult_call(handle, [&](CPXMultInstance* m) { m->current_frame = frame; }); });
}
PX_status PX_mult_current_frame_seek_time(PXMultHandle* handle, int64_t time) {
    return call(
        [&] { return iPX_mult_call(handle, [&](CPXMultInstance* m) { m->current_frame = m->frame_at_time(time); }); });
}
PX_status PX_mult_current_frame_reset(PXMultHandle* handle) {
    return call([&] { return iPX_mult_call(handle, [](CPXMultInstance* m) { m->current_frame = 0; }); });
}
PX_status PX_mult_current_frame_is_valid(PXMultHandle* handle, int32_t* valid) {
    return with_output(handle, valid,
                       [](CPXMultInstance* m, int32_t* out) { *out = m->current_frame < m->frame_count() ? 1 : 0; });
}
PX_status PX_mult_current_frame_image_get(PXMultHandle* handle, HIORRA* image) {
    return with_output(handle, image, [](CPXMultInstance* m, HIORRA* out) { *out = m->frame_image(m->current_frame); });
}
PX_status PX_mult_frame_image_get(PXMultHandle* handle, int64_t frame, HIORRA* image) {
    return call([&] { return iPX_mult_frame_image_get(handle, frame, image); });
}
PX_status PX_mult_current_frame_duration_get(PXMultHandle* handle, int64_t* duration) {
    return with_output(handle, duration,
                       [](CPXMultInstance* m, int64_t* out) { *out = m->frame_duration(m->current_frame); });
}
PX_status PX_mult_frame_duration_get(PXMultHandle* handle, int64_t frame, int64_t* duration) {
    return call([&] { return iPX_mult_frame_duration_get(handle, frame, duration); });
}
PX_status PX_mult_duration_get(PXMultHandle* handle, int64_t* frames, int64_t* duration) {
    return call([&] { return iPX_mult_duration_get(handle, frames, duration); });
}
PX_status PX_mult_frame_num_from_time_get(PXMultHandle* handle, int64_t time, int64_t* frame) {
    return call([&] {
        return iPX_mult_call(handle, [&](CPXMultInstance* m) {
            if (frame) *frame = m->frame_at_time(time);
        });
    });
}
PX_status PX_mult_info_get(PXMultHandle* handle, int32_t property, void* buffer, int64_t* size) {
    return info_read(
        handle, buffer, size, [&](CPXMultInstance* m) { return m->info_size(property); },
        [&](CPXMultInstance* m, int64_t* out) { m->info_get(property, buffer, out); });
}
PX_status PX_mult_info_set(PXMultHandle* handle, int32_t property, const void* value, int64_t size) {
    return info_write(
        handle, size, [&](CPXMultInstance* m) { return m->info_size(property); },
        [&](CPXMultInstance* m, int64_t* in_out) { m->info_set(property, value, in_out); });
}
PX_status PX_mult_frame_info_get(PXMultHandle* handle, int64_t frame, int32_t property, void* buffer, int64_t* size) {
    return info_read(
        handle, buffer, size, [&](CPXMultInstance* m) { return m->frame_info_size(frame, property); },
        [&](CPXMultInstance* m, int64_t* out) { m->frame_info_get(frame, property, buffer, out); });
}
PX_status PX_mult_frame_info_set(PXMultHandle* handle, int64_t frame, int32_t property, const void* value,
                                 int64_t size) {
    return info_write(
        handle, size, [&](CPXMultInstance* m) { return m->frame_info_size(frame, property); },
        [&](CPXMultInstance* m, int64_t* in_out) { m->frame_info_set(frame, property, value, in_out); });
}
PX_status PX_mult_current_frame_info_get(PXMultHandle* handle, int32_t property, void* buffer, int64_t* size) {
    return info_read(
        handle, buffer, size, [&](CPXMultInstance* m) { return m->frame_info_size(m->current_frame, property); },
        [&](CPXMultInstance* m, int64_t* out) { m->frame_info_get(m->current_frame, property, buffer, out); });
}
PX_status PX_mult_current_frame_info_set(PXMultHandle* handle, int32_t property, const void* value, int64_t size) {
    return info_write(
        handle, size, [&](CPXMultInstance* m) { return m->frame_info_size(m->current_frame, property); },
        [&](CPXMultInstance* m, int64_t* in_out) { m->frame_info_set(m->current_frame, property, value, in_out); });
}
PX_status PX_mult_audio_format_get(PXMultHandle* handle, void* a, void* b, void* c) {
    return call([&] { return iPX_mult_call(handle, [&](CPXMultInstance* m) { m->audio_format_get(a, b, c); }); });
}
PX_status PX_mult_audio_format_set(PXMultHandle* handle, int64_t a, int64_t b, int64_t c) {
    return call([&] { return iPX_mult_call(handle, [&](CPXMultInstance* m) { m->audio_format_set(a, b, c); }); });
}
PX_status PX_mult_audio_get(PXMultHandle* handle, void* buffer, int64_t* size) {
    return call([&] { return iPX_mult_call(handle, [&](CPXMultInstance* m) { m->audio_read(buffer, size); }); });
}
PX_status PX_mult_audio_seek_time(PXMultHandle* handle, int64_t time) {
    return call([&] { return iPX_mult_call(handle, [&](CPXMultInstance* m) { m->audio_seek(time); }); });
}
PX_status PX_mult_has_video(PXMultHandle* handle, int32_t* flag) {
    return with_output(handle, flag, [](CPXMultInstance* m, int32_t* out) { *out = m->has_video() ? 1 : 0; });
}
PX_status PX_mult_has_audio(PXMultHandle* handle, int32_t* flag) {
    return with_output(handle, flag, [](CPXMultInstance* m, int32_t* out) { *out = m->has_audio() ? 1 : 0; });
}
