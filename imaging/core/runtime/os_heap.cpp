// Heap, memory, text and time helpers of the platform layer.
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os_platform.h"
#include "platform/user/user.h"

void* OS_alloc(uint64_t size) {
    if (size > static_cast<uint64_t>(PTRDIFF_MAX)) return nullptr;
    return std::malloc(size ? size : 1);
}

void* OS_realloc(void* block, uint64_t size) {
    if (size > static_cast<uint64_t>(PTRDIFF_MAX)) return nullptr;
    return std::realloc(block, size ? size : 1);
}

void* OS_free(void* block) {
    std::free(block);
    return nullptr;
}

void* OS_memcpy(void* destination, const void* source, uint64_t length) {
    if (length == 0) return nullptr;
    std::memcpy(destination, source, length);
    return destination;
}

void* OS_memset(void* block, int value, uint64_t length) {
    if (length) std::memset(block, value, length);
    return block;
}

int OS_memcmp(const void* a, const void* b, uint64_t length) { return length ? std::memcmp(a, b, length) : 0; }

char* OS_strncpy(char* destination, const char* source, uint64_t n) {
    // The standard bounded copy: no terminator when the source is n characters or longer.
    return std::strncpy(destination, source, n);
}

namespace {

// The id is asked for on every exported call, so each thread keeps its own after the first system
// call. A forked child's thread has a new id: the fork handler forgets the copied one.
thread_local uint32_t t_thread_id = 0;

void forget_thread_id() { t_thread_id = 0; }

}  // namespace

uint32_t OS_current_thread_id_get() {
    if (t_thread_id == 0) {
        static const int registered = ::pthread_atfork(nullptr, nullptr, forget_thread_id);
        (void)registered;
        t_thread_id = static_cast<uint32_t>(::syscall(SYS_gettid));
    }
    return t_thread_id;
}

uint32_t OS_tick_count_get(uint32_t* out) {
    // The window manager's clock: the monotonic clock in milliseconds, which tests drive for waits
    // and timers alike.
    const uint32_t tick = win::GetTickCount();
    if (out) *out = tick;
    return tick;
}

void OS_local_time_string_get(char* buffer) {
    if (!buffer) return;
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    // Each field is bounded first, so the text always fits its 20 bytes.
    auto field = [](int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); };
    std::snprintf(buffer, 20, "%04i:%02i:%02i %02i:%02i:%02i", field(local.tm_year + 1900, 0, 9999),
                  field(local.tm_mon + 1, 1, 12), field(local.tm_mday, 1, 31), field(local.tm_hour, 0, 23),
                  field(local.tm_min, 0, 59), field(local.tm_sec, 0, 60));
}

void OS_debug_output(const char* /*format*/, ...) {}
