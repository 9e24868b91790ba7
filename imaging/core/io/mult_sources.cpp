/*
 * Opens multi-frame data from a file name, a memory block or a descriptor through the registered
 * source that accepts it, and passes frame and duration queries on to the instance which that
 * source makes. An open builds an IO context, asks the sources in registration order and returns a
 * handle that ties instance and context together. Opens, queries and closes run under the
 * registry's lock, and what a source throws is caught and turned into error stack records. At
 * least one source must be registered first, and its source must still be registered when a handle
 * is closed, since the owner is looked up by format id.
 */
#include "mult_sources.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "io_context.h"
#include "runtime/gctrl.h"
#include "runtime/kr_err.h"
#include "runtime/live_objects.h"

// A handle given to the caller: the signature marks it open; the live-object registry, not the
// signature, decides whether a pointer is a handle at all.
struct PXMultHandle {
    uint16_t signature;
    // Made and closed by the source, never deleted here. It is null only while open_any is still
    // at work.
    CPXMultInstance* instance;
};

namespace {

constexpr uint16_t kOpen = 0xA1EE;
constexpr uint16_t kClosed = 0xFEFE;
constexpr auto kHandleKind = static_cast<KR_object_kind>(static_cast<uint32_t>(KR_object_kind::first_free) + 22);

struct registry {
    // Recursive because sources are called with the lock held, and one that calls back into these
    // functions on the same thread would otherwise block itself.
    std::recursive_mutex lock;
    // Entries of unregistered sources become null, so indices (and the count) never fall.
    std::vector<CPXMultSource*> sources;
};

// Made at the first registration, released at shutdown. The pointer itself is guarded by
// g_registry_guard; the registry's own lock serialises everything done with it.
registry* g_registry = nullptr;
std::mutex g_registry_guard;

// With make false, null means that nothing has been registered since the start or the last
// cleanup. With make true it means that the allocation failed.
registry* registry_get(bool make) {
    std::lock_guard<std::mutex> guard(g_registry_guard);
    if (!g_registry && make) g_registry = new (std::nothrow) registry;
    return g_registry;
}

// Calls into a source: anything it throws becomes the error stack's count.
template <class Call>
bool source_call(Call&& call) {
    try {
        call();
        return true;
    } catch (...) {
        // The general error is added only to an empty stack, so a source that recorded its own
        // error before throwing keeps that one alone.
        if (KR_error_check() == 0) KR_ERR(-1005, 0, 0);
        return false;
    }
}

// A source whose format_id throws counts as id 0.
int32_t id_of(CPXMultSource* source) {
    int32_t id = 0;
    source_call([&] { id = source->format_id(); });
    return id;
}

// A setting that cannot be read counts as switched on.
bool prefer_directshow() {
    int32_t value = 1;
    if (!iPX_gctrl_item_get("MULT.PREFER_DIRECTSHOW_FOR_AVI_MPEG", nullptr, &value, sizeof value, nullptr, nullptr, 0,
                            nullptr)) {
        return true;
    }
    return value != 0;
}

// The extension of the context's file name (after its last '.'), or empty.
std::string extension_of(const IO_context* io) {
    // Memory and descriptor input has no extension, which switches off the extension rules in
    // choose.
    if (!io->file_name || io->mem_base) return {};
    const char* dot = std::strrchr(io->file_name, '.');
    if (!dot || std::strlen(dot + 1) >= 260) return {};
    return dot + 1;
}

// The first source (in registration order) that accepts the data.
CPXMultSource* choose(registry* r, IO_context* io, uint32_t format) {
    bool has105 = false, has111 = false, has14 = false;
    for (CPXMultSource* s : r->sources) {
        if (!s) continue;
        const int32_t id = id_of(s);
        has105 |= id == 105, has111 |= id == 111, has14 |= id == 14;
    }
    const std::string ext = format == 0 ? extension_of(io) : std::string();
    auto is = [&](const char* e) { return strcasecmp(ext.c_str(), e) == 0; };
    for (CPXMultSource* s : r->sources) {
        if (!s) continue;
        const int32_t id = id_of(s);
        // A requested format narrows the choice to its source and ignores the extension, but the
        // data must still pass detect.
        if (format != 0 && static_cast<uint32_t>(id) != format) continue;
        if (format == 0 && !ext.empty()) {
            if (has105 && id == 111 && (is("mov") || is("qt"))) continue;
            if (has111 && id == 105 && (is("avi") || is("mpg") || is("mpeg")) && prefer_directshow()) continue;
            if (has14 && id != 14 && is("gif")) continue;
        }
        int32_t accepts = 0;
        // A detect that throws counts as a refusal and the search goes on.
        if (source_call([&] { accepts = s->detect(io); }) && accepts) return s;
    }
    return nullptr;
}

// One of name, address and fd is set by the caller; context_for looks at them in that order.
struct source_data {
    const char* name = nullptr;
    const void* address = nullptr;
    int64_t size = 0;
    int64_t fd = -1;
};

// A context from the calling instance's defaults; the source opens what it needs.
struct context_deleter {
    void operator()(IO_context* io) const {
        IO_inst_cleanup(io);
        delete io;
    }
};
using context_ptr = std::unique_ptr<IO_context, context_deleter>;

// The caller owns the result and releases it through context_deleter. The file name is kept as the
// caller's pointer, not copied, and for an open handle the context lives until the close.
IO_context* context_for(const source_data& d) {
    auto* io = new (std::nothrow) IO_context{};
    if (!io) return nullptr;
    if (IO_inst_lookup(io) != 0) {
        delete io;
        return nullptr;
    }
    if (d.name) {
        io->file_name = d.name;
    } else if (d.address) {
        IO_mem_IO_set(io, const_cast<void*>(d.address), d.size, d.size);
    } else {
        io->handle = d.fd;
    }
    return io;
}

// The handle is allocated and registered before the source is asked, so once an instance is open
// no allocation of this function can fail. On any failure *out stays null.
int32_t open_any(const source_data& d, uint32_t format, PXMultHandle** out) {
    if (!out) return KR_FAIL(-3380, 0, 0);
    *out = nullptr;
    if (!d.name && !d.address && d.fd < 0) return KR_FAIL(-3380, 0, 0);
    registry* r = registry_get(false);
    std::unique_lock<std::recursive_mutex> lock;
    if (r) lock = std::unique_lock<std::recursive_mutex>(r->lock);
    // Older errors may still be on the stack, so success is judged by whether the count changed,
    // not by whether it is zero.
    const int32_t before = KR_error_check();
    auto* handle = new (std::nothrow) PXMultHandle{kOpen, nullptr};
    if (!handle || !KR_live_insert(handle, kHandleKind)) {
        delete handle;
        return KR_FAIL(-1000, static_cast<int64_t>(sizeof(PXMultHandle)), 0);
    }
    IO_context* io = context_for(d);
    CPXMultSource* source = nullptr;
    CPXMultInstance* instance = nullptr;
    if (!io) {
        KR_ERR(-1005, 0, 0);
    } else if (!r || !(source = choose(r, io, format))) {
        KR_ERR_TEXT(-2010, 0, 0, "Could not detect the format of this file");
    } else if (!source_call([&] { instance = source->open(io); }) || !instance) {
        // Reached when open returned null without a record, or threw while older errors kept
        // source_call from adding one.
        if (KR_error_check() == before) KR_ERR(-1000, 0, 0);
    }
    // Any error added on the way, even by a source that refused in detect, turns an opened
    // instance into a failure.
    if (instance && KR_error_check() == before) {
        // From here the instance carries the context, and iPX_mult_close takes it from there to
        // release it.
        instance->io = io;
        handle->instance = instance;
        *out = handle;
        return 0;
    }
    // The instance is closed before its context is released, as it may still use the context while
    // closing.
    if (instance) source_call([&] { source->close(instance); });
    if (io) context_deleter()(io);
    KR_live_erase(handle);
    handle->signature = kClosed;
    delete handle;
    if (KR_error_check() == before) {
        KR_ERR(-1005, 0, 0);
        return 1;
    }
    return KR_error_check();
}

bool handle_ok(PXMultHandle* handle) {
    // The order matters: the live check works on the pointer's value, and only a pointer that
    // passes it is read for the signature.
    return handle && KR_live_check(handle, kHandleKind) && handle->signature == kOpen && handle->instance;
}

int32_t invalid(PXMultHandle* handle) {
    return KR_FAIL_TEXT(-3060, reinterpret_cast<int64_t>(handle), 0, "Invalid handle");
}

}  // namespace

int32_t ORb_mult_init() { return 0; }

int32_t ORb_mult_source_register(CPXMultSource* source) {
    if (!source) return static_cast<int32_t>((KR_ERR(-3380, 0, 0), -1));
    registry* r = registry_get(true);
    if (!r) {
        KR_ERR(-1000, 1, 0);
        return -1;
    }
    std::lock_guard<std::recursive_mutex> lock(r->lock);
    const int32_t id = id_of(source);
    for (CPXMultSource* s : r->sources) {
        // Ids must be unique, because iPX_mult_close finds the owner of an instance by its id
        // alone.
        if (s && id_of(s) == id) {
            KR_ERR(-401, id, 0);
            return -1;
        }
    }
    try {
        r->sources.push_back(source);
    } catch (const std::bad_alloc&) {
        KR_ERR(-1000, static_cast<int64_t>(r->sources.size() + 1), 0);
        return -1;
    }
    return 0;
}

// Matches by id, not by address, so another source object with the same id removes the registered
// one. With no registry there is nothing to remove and the result is 0, even for null.
int32_t ORb_mult_source_unregister(CPXMultSource* source) {
    registry* r = registry_get(false);
    if (!r) return 0;
    if (!source) return -1;
    std::lock_guard<std::recursive_mutex> lock(r->lock);
    const int32_t id = id_of(source);
    for (CPXMultSource*& s : r->sources) {
        if (s && id_of(s) == id) {
            s = nullptr;
            return 0;
        }
    }
    KR_ERR(-1, id, 0);
    return -1;
}

// Deletes the list but not the sources, which stay with whoever registered them. Handles still
// open are then answered as invalid until a new registration makes another registry.
int32_t ORb_mult_cleanup() {
    std::lock_guard<std::mutex> guard(g_registry_guard);
    delete g_registry;
    g_registry = nullptr;
    return 1;
}

int32_t iPX_mult_is_valid(PXMultHandle* handle) { return handle_ok(handle) ? 1 : 0; }

// Finding no source is not an error here: *out stays 0, whereas open_any records -2010. The return
// value is the whole error count, older errors included.
int32_t iPX_mult_detect_file_format(const char* name, uint32_t format, uint32_t* out) {
    if (!out) return KR_FAIL(-3380, 0, 0);
    *out = 0;
    registry* r = registry_get(false);
    if (!r || !name) return KR_error_check();
    std::lock_guard<std::recursive_mutex> lock(r->lock);
    source_data d;
    d.name = name;
    context_ptr io(context_for(d));
    if (!io) return KR_FAIL(-1005, 0, 0);
    if (CPXMultSource* s = choose(r, io.get(), format)) *out = static_cast<uint32_t>(id_of(s));
    return KR_error_check();
}

int32_t iPX_mult_open_file_format(const char* name, uint32_t format, PXMultHandle** out) {
    source_data d;
    d.name = name;
    if (!name) return KR_FAIL_TEXT(-3380, 0, 0, "Pointer to file name is NULL");
    return open_any(d, format, out);
}

int32_t iPX_mult_open_mem_format(const void* address, int64_t size, uint32_t format, PXMultHandle** out) {
    source_data d;
    d.address = address;
    d.size = size;
    if (!address || size <= 0 || size > IO_MEM_SIZE_MAX) return KR_FAIL(-3380, 0, 0);
    return open_any(d, format, out);
}

int32_t iPX_mult_open_FD_format(int64_t fd, uint32_t format, PXMultHandle** out) {
    source_data d;
    d.fd = fd;
    if (fd < 0) return KR_FAIL(-3060, fd, 0);
    return open_any(d, format, out);
}

int32_t iPX_mult_close(PXMultHandle* handle) {
    registry* r = registry_get(false);
    if (!r) return invalid(handle);
    std::lock_guard<std::recursive_mutex> lock(r->lock);
    if (!handle_ok(handle)) return invalid(handle);
    CPXMultInstance* instance = handle->instance;
    int32_t id = 0;
    source_call([&] { id = instance->format_id(); });
    CPXMultSource* owner = nullptr;
    for (CPXMultSource* s : r->sources) {
        if (s && id_of(s) == id) owner = s;
    }
    // If the source was unregistered meanwhile, the handle stays open and can be closed once a
    // source with that id is registered again.
    if (!owner) {
        KR_ERR(-1, id, 0);
        return KR_error_check();
    }
    // Read before the close, since the instance may no longer exist after it.
    IO_context* io = instance->io;
    source_call([&] { owner->close(instance); });
    if (io) context_deleter()(io);
    KR_live_erase(handle);
    handle->signature = kClosed;
    delete handle;
    return KR_error_check();
}

// Holds the lock for the whole call, so the handle cannot be closed by another thread while body
// uses the instance. The result is the full error count, so an older error makes a call that
// worked return nonzero.
int32_t mult_call_checked(PXMultHandle* handle, void (*body)(CPXMultInstance*, void*), void* context) {
    registry* r = registry_get(false);
    if (!r) return invalid(handle);
    std::lock_guard<std::recursive_mutex> lock(r->lock);
    if (!handle_ok(handle)) return invalid(handle);
    source_call([&] { body(handle->instance, context); });
    return KR_error_check();
}

int32_t iPX_mult_open_file(const char* name, PXMultHandle** out) { return iPX_mult_open_file_format(name, 0, out); }

int32_t iPX_mult_frame_image_get(PXMultHandle* handle, int64_t frame, HIORRA* image) {
    if (!image) return KR_FAIL(-3380, 0, 0);
    // If frame_image throws, the assignment does not take place and *image keeps the caller's
    // value.
    return iPX_mult_call(handle, [&](CPXMultInstance* m) { *image = m->frame_image(frame); });
}

int32_t iPX_mult_frame_duration_get(PXMultHandle* handle, int64_t frame, int64_t* duration) {
    if (!duration) return KR_FAIL(-3380, 0, 0);
    return iPX_mult_call(handle, [&](CPXMultInstance* m) { *duration = m->frame_duration(frame); });
}

int32_t iPX_mult_duration_get(PXMultHandle* handle, int64_t* frames, int64_t* duration) {
    return iPX_mult_call(handle, [&](CPXMultInstance* m) {
        // Either pointer may be null. The frame count is stored first, so it stays set if duration
        // throws.
        if (frames) *frames = m->frame_count();
        if (duration) *duration = m->duration();
    });
}
