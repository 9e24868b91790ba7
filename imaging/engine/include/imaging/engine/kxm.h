#pragma once
// The imaging engine's dispatcher and opcode module loader: the one entry through which a client
// runs an engine opcode. Every opcode lives in a module that the loader maps into the process
// once per thread; the client and the opcode talk through the request block's queues and
// response codes.

#include <cstdint>

#include "platform/kestrix/kxm_abi.h"

extern "C" {

#pragma pack(push, 1)
// One module of an in-memory module list: base name ("kxmx5520"), image (plain or "SSM"), size.
struct KxmSsmEntry {
    const char* name;
    const void* image;
    int32_t size;
};
// A module list as a location record: the marker text, then the entries, then the next location
// record (taken as a folder record: a NUL-terminated folder path).
struct KxmSsmList {
    char marker[16];  // "\\..\\KxmSsmList"
    int32_t count;
    const KxmSsmEntry* entries;
    const void* next;
};
#pragma pack(pop)
static_assert(sizeof(KxmSsmList) == 36);

// Runs one request (1 initialise, 2 execute, 3 continue, 4 end) on a block: 1 complete, 2 error
// (reason in `status`), 9 no block / no dispatcher, 23 ended with opcode threads still running,
// or a response of the opcode for a client without a callback.
int KxmRequest(KxmRequestBlock* block, int request);
// The same for modules: a request 4 from inside a client callback of the block is accepted.
int KxmOp32(KxmRequestBlock* block, int request);

// Gives the calling thread a reference to an image of the opcode's module: 0, or -2106, -1506,
// -2105, -7003, -2101 (no image), -2102 (no entry).
int HalvornLoadFromRes(int opcode, int version, const void* module_location, void* resource_module);
// Gives one reference of the calling thread back; an image nobody uses is unloaded.
int HalvornUnload(int opcode, int version);

// 1 when the packed image unpacked into `output` (the header's unpacked size), 0 on any fault.
int KxmSsmUnpack(const void* packed, uint32_t packed_size, void* output);

// Library hooks: process attach with the library's module handle (its modules are searched in
// that library's folder first), process detach, thread attach and detach.
int KxmProcessAttach(void* module_handle);
void KxmProcessDetach();
void KxmThreadAttach();
void KxmThreadDetach();

}  // extern "C"

namespace kxm {

// The dispatcher serves two kinds of host. A library host (the default) names modules
// "kxmx<number><version>" and writes its signature into each block; a program host (a tool
// carrying its modules beside itself) names them "kxmn<number><version>" and writes a zero
// signature. Set before the first request.
enum class host { library, program };
void set_host(host kind);

}  // namespace kxm
