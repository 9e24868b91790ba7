// A test component named TWAIN: it keeps a log of the calls a scanner window makes and hands back
// the images a test gave it, one for each acquisition, failing once none is left.
#include <pxcore/pxcomponent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#define PXTWAIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Every call that logs appends one newline-ended line through note, and the text grows until
// test_reset clears it. The functions share these globals without a lock.
std::string g_log;
std::deque<uint64_t> g_pages;
// cap_create and cap_reset store the pair, then cap_value_set reads the type and cap_set logs
// both, so a value has to be set after the type it belongs to.
int64_t g_capability = 0, g_type = 0;
std::string g_value;

void note(const std::string& line) { g_log += line + "\n"; }

// The slot is read as signed, so one with all bits set is logged as -1 and not as a 20-digit
// number.
std::string number(uint64_t v) { return std::to_string(static_cast<int64_t>(v)); }

// %g keeps six significant digits and drops trailing zeros: 8.5 gives "8.5" and 300.0 gives "300",
// which is the text a test has to compare with.
std::string real(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

int32_t source_open(const uint64_t* a) {
    note("source_open " + number(a[1]) + " " + number(a[2]));
    return 0;
}

int32_t source_close(const uint64_t*) {
    note("source_close");
    return 0;
}

int32_t acquire(const uint64_t* a) {
    note("acquire " + number(a[1]));
    // The call is already logged here, so a failed acquisition still shows in the log. With a null
    // output address the page stays queued for the next call.
    if (g_pages.empty() || !a[0]) return -1;
    *reinterpret_cast<uint64_t*>(static_cast<uintptr_t>(a[0])) = g_pages.front();
    g_pages.pop_front();
    return 0;
}

int32_t cap_create(const uint64_t* a) {
    note("cap_create " + number(a[0]) + " " + number(a[1]) + " " + number(a[2]));
    g_capability = static_cast<int64_t>(a[0]);
    g_type = static_cast<int64_t>(a[2]);
    // The handle is a fixed non-zero number, 1953 in decimal, so deleting a capability created
    // here logs "cap_delete 1953".
    if (a[3]) *reinterpret_cast<uint64_t*>(static_cast<uintptr_t>(a[3])) = 0x7A1;
    return 0;
}

// Nothing is logged here; the new capability and type show only in the line of the next cap_set.
int32_t cap_reset(const uint64_t* a) {
    g_capability = static_cast<int64_t>(a[1]);
    g_type = static_cast<int64_t>(a[2]);
    return 0;
}

// Type 32 holds a double the value points to; the others hold the value itself.
int32_t cap_value_set(const uint64_t* a) {
    if (g_type == 32) {
        double v = 0;
        // The slot carries an address, so the eight bytes are copied from there. A null address
        // leaves v at 0 and the value is logged as "0".
        if (a[1]) std::memcpy(&v, reinterpret_cast<const void*>(static_cast<uintptr_t>(a[1])), sizeof v);
        g_value = real(v);
    } else {
        g_value = number(a[1]);
    }
    return 0;
}

int32_t cap_set(const uint64_t* a) {
    note("cap " + std::to_string(g_capability) + " " + std::to_string(g_type) + " " + g_value + " " + number(a[1]));
    return 0;
}

int32_t image_layout_set(const uint64_t* a) {
    double f[4] = {};
    if (a[0]) std::memcpy(f, reinterpret_cast<const void*>(static_cast<uintptr_t>(a[0])), sizeof f);
    note("image_layout_set " + real(f[0]) + " " + real(f[1]) + " " + real(f[2]) + " " + real(f[3]));
    return 0;
}

int32_t cap_delete(const uint64_t* a) {
    note("cap_delete " + number(a[0]));
    return 0;
}

// Test controls: forget the log and the pages; queue pages (array, count); copy the log (buffer,
// size) and answer its length.
int32_t test_reset(const uint64_t*) {
    g_log.clear();
    g_pages.clear();
    return 0;
}

int32_t test_pages(const uint64_t* a) {
    const auto* pages = reinterpret_cast<const uint64_t*>(static_cast<uintptr_t>(a[0]));
    // Pages are added behind those still queued, and acquire takes them from the front, so they
    // come back in array order. A null array adds nothing.
    for (uint64_t i = 0; pages && i < a[1]; ++i) g_pages.push_back(pages[i]);
    return 0;
}

int32_t test_log(const uint64_t* a) {
    auto* buffer = reinterpret_cast<char*>(static_cast<uintptr_t>(a[0]));
    const size_t size = static_cast<size_t>(a[1]);
    if (buffer && size > 0) {
        // One byte is kept for the terminator: a 12-byte log and a size of 5 copy 4 bytes and a
        // NUL. The result is still 12, so a caller can ask with a null buffer first and then pass
        // that length plus one.
        const size_t n = std::min(g_log.size(), size - 1);
        std::memcpy(buffer, g_log.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<int32_t>(g_log.size());
}

}  // namespace

PXTWAIN_EXPORT int32_t CPb_TWAIN_attach(comm_component* component, comm_function_register_fn reg) {
    const struct {
        const char* name;
        comm_args_fn fn;
    } functions[] = {
        {"PX_TWAIN_source_open", source_open}, {"PX_TWAIN_source_close", source_close},
        {"PX_TWAIN_acquire", acquire},         {"PX_TWAIN_cap_create", cap_create},
        {"PX_TWAIN_cap_reset", cap_reset},     {"PX_TWAIN_cap_value_set", cap_value_set},
        {"PX_TWAIN_cap_set", cap_set},         {"PX_TWAIN_image_layout_set", image_layout_set},
        {"PX_TWAIN_cap_delete", cap_delete},   {"TWAIN_test_reset", test_reset},
        {"TWAIN_test_pages", test_pages},      {"TWAIN_test_log", test_log},
    };
    // The first refused registration ends the loop and its status is returned; names registered
    // before it are not withdrawn here.
    for (const auto& f : functions) {
        const int32_t status = reg(component, f.name, nullptr, f.fn);
        if (status != 0) return status;
    }
    return 0;
}

PXTWAIN_EXPORT int32_t CPb_TWAIN_init(comm_entry_resolve_fn) { return 0; }

PXTWAIN_EXPORT void CPb_TWAIN_done() { test_reset(nullptr); }

PXTWAIN_EXPORT int32_t CPb_TWAIN_info_get(const char** name, int32_t* major, int32_t* minor, int32_t* build,
                                          const char** date, const char** description) {
    if (name) *name = "TWAIN";
    if (major) *major = 18;
    if (minor) *minor = 1;
    if (build) *build = 1;
    if (date) *date = "Dec 20 2026";
    if (description) *description = "Test component of the scanner window";
    return 0;
}
