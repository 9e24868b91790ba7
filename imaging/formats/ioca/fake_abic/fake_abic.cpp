// A stand-in for the outside ABIC component, for the tests of the one ABIC call the IOCA and TIFF
// readers make: it keeps the arguments of every call (fake_abic_calls) and, to show that the
// stream and page it was handed are the ones meant, delivers the coded data read as uncompressed
// rows (1 bits black), turned to the caller's white-as-one form.
#include <pxcore/pxcomponent.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fake_abic.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

struct IO_context;
class PXDIB;

namespace {

using read_fn = int32_t (*)(IO_context*, void*, int32_t);
using raster_set_fn = int32_t (*)(IO_context*, const void*, int64_t, int64_t);
using size_fn = int64_t (*)(const PXDIB*);

read_fn g_read = nullptr;
raster_set_fn g_raster_set = nullptr;
size_fn g_width = nullptr, g_height = nullptr;
std::vector<fake_abic_call> g_calls;

int32_t proc_abic_comp(IO_context* io, int32_t kind, uint32_t, PXDIB* dib, int64_t data_length, int32_t reserved1,
                       int32_t reserved2, int32_t white_is_one) {
    fake_abic_call c{kind, data_length, reserved1, reserved2, white_is_one, g_width(dib), g_height(dib), 0};
    const int64_t in_row = (c.width + 7) / 8;
    std::vector<uint8_t> row(static_cast<size_t>((c.width + 31) / 32 * 4));
    for (int64_t y = 0; y < c.height; ++y) {
        if (data_length > 0 && c.bytes_read + in_row > data_length) break;
        if (g_read(io, row.data(), static_cast<int32_t>(in_row)) != in_row) break;
        c.bytes_read += in_row;
        if (white_is_one)
            for (int64_t i = 0; i < in_row; ++i)
                row[static_cast<size_t>(i)] = static_cast<uint8_t>(~row[static_cast<size_t>(i)]);
        g_raster_set(io, row.data(), y, static_cast<int64_t>(row.size()));
    }
    g_calls.push_back(c);
    return 0;
}

}  // namespace

// The calls so far: up to max records into out; their number.
FAKE_EXPORT int32_t fake_abic_calls(fake_abic_call* out, int32_t max) {
    const auto n = static_cast<int32_t>(g_calls.size());
    for (int32_t i = 0; i < n && i < max; ++i) out[i] = g_calls[static_cast<size_t>(i)];
    return n;
}

FAKE_EXPORT int32_t CPb_ABIC_attach(comm_component* component, comm_function_register_fn reg) {
    return reg(component, "Proc_ABIC_Comp", reinterpret_cast<comm_direct_fn>(proc_abic_comp), nullptr);
}

FAKE_EXPORT int32_t CPb_ABIC_init(comm_entry_resolve_fn resolve) {
    comm_direct_fn f[4] = {};
    const char* names[4] = {"CORE.IO_read", "CORE.IO_raster_set", "CORE.DIB_width_get", "CORE.DIB_height_get"};
    for (int i = 0; i < 4; ++i) {
        const int32_t status = resolve(names[i], &f[i], "ABIC");
        if (status != 0) return status;
    }
    g_read = reinterpret_cast<read_fn>(f[0]);
    g_raster_set = reinterpret_cast<raster_set_fn>(f[1]);
    g_width = reinterpret_cast<size_fn>(f[2]);
    g_height = reinterpret_cast<size_fn>(f[3]);
    return 0;
}

FAKE_EXPORT void CPb_ABIC_done() {}

FAKE_EXPORT int32_t CPb_ABIC_info_get(const char** name, int32_t* major, int32_t* minor, int32_t* build,
                                      const char** date, const char** description) {
    if (name) *name = "ABIC";
    if (major) *major = 18;
    if (minor) *minor = 1;
    if (build) *build = 1;
    if (date) *date = "Dec 19 2026";
    if (description) *description = "Test stand-in of the ABIC component";
    return 0;
}
