#pragma once
// The binary interface between the imaging-engine dispatcher, its clients and the opcode modules:
// the request block, the services table the dispatcher hands to modules, and the two functions
// every module exports. The block is a fixed little-endian layout; fields are read and written by
// name, never by taking their address (most pointer-wide fields sit off their natural alignment).

#include <cstddef>
#include <cstdint>

extern "C" {

struct KxmRequestBlock;

using KxmCallback = int (*)(KxmRequestBlock* block, int response);

#pragma pack(push, 1)

// The image header an opcode delivers or takes: a Windows bitmap information header.
struct KxmImageHeader {
    int32_t size;
    int32_t width;
    int32_t height;
    uint16_t planes;
    uint16_t bit_count;
    uint32_t compression;
    uint32_t image_size;
    int32_t x_pels_per_meter;
    int32_t y_pels_per_meter;
    uint32_t colors_used;
    uint32_t colors_important;
};
static_assert(sizeof(KxmImageHeader) == 40);

struct KxmRequestBlock {
    uint8_t reserved_0[8];
    uint32_t block_size;    // 2968
    uint8_t version;        // 20
    uint8_t version_minor;  // 2
    uint8_t reserved_14[2];
    int32_t status;
    int32_t opcode;
    KxmImageHeader image_header;
    // Identification results of the format query (the table is "reserved" to everything else).
    uint8_t colour_table[272 * 4];
    uint32_t format_word_1;
    uint32_t format_word_2;
    int32_t comment_size;
    uint32_t comment_length;
    uint64_t comment_pointer;
    uint64_t bridge_state;
    uint8_t reserved_1184[4];
    uint64_t opcode_instance;
    uint8_t reserved_1196[8];
    // Input queue: the client puts bytes at the rear, the opcode takes them at the front.
    uint64_t input_start;
    uint64_t input_front;
    uint64_t input_rear;
    uint64_t input_end;
    uint8_t reserved_1236[8];
    uint32_t input_flags;
    uint8_t reserved_1248[8];
    // Output queue: the opcode puts bytes at the rear, the client takes them from the front.
    uint64_t output_start;
    uint64_t output_front;
    uint64_t output_rear;
    uint64_t output_end;
    uint8_t reserved_1288[8];
    uint32_t output_flags;
    uint8_t reserved_1300[8];
    uint64_t callback;  // KxmCallback
    uint32_t flags;
    uint8_t reserved_1320[12];
    uint32_t wanted_page;  // format query: the page or image asked for, from 1
    uint8_t reserved_1336[4];
    int32_t request_value;
    uint8_t reserved_1344[4];
    uint64_t seek_request;
    uint8_t reserved_1356[8];
    int32_t engine_preset;
    uint8_t reserved_1368[58];
    uint16_t cross_thread_1;
    uint16_t cross_thread_2;
    uint16_t cross_thread_3;
    uint8_t reserved_1432[56];
    uint64_t last_request_tick;
    uint64_t module_location;
    uint64_t resource_module;
    uint8_t reserved_1512[8];
    int32_t nested_marker;
    uint64_t module_record;
    uint64_t saved_callback;
    uint8_t reserved_1540[24];
    uint16_t dispatcher_build;
    uint16_t dispatcher_signature_low;
    uint16_t dispatcher_signature_high;
    uint16_t services_count;
    uint64_t services;  // KxmServices*
    uint64_t owner_thread;
    uint64_t coroutine;
    uint8_t reserved_1596[32];
    uint64_t request_thread;
    uint64_t opcode_threads;
    uint8_t reserved_1644[736];
    uint8_t opcode_parameters[588];
};

#pragma pack(pop)

static_assert(sizeof(KxmRequestBlock) == 2968);
static_assert(offsetof(KxmRequestBlock, block_size) == 8);
static_assert(offsetof(KxmRequestBlock, version) == 12);
static_assert(offsetof(KxmRequestBlock, version_minor) == 13);
static_assert(offsetof(KxmRequestBlock, status) == 16);
static_assert(offsetof(KxmRequestBlock, opcode) == 20);
static_assert(offsetof(KxmRequestBlock, image_header) == 24);
static_assert(offsetof(KxmRequestBlock, colour_table) == 64);
static_assert(offsetof(KxmRequestBlock, format_word_1) == 1152);
static_assert(offsetof(KxmRequestBlock, format_word_2) == 1156);
static_assert(offsetof(KxmRequestBlock, comment_size) == 1160);
static_assert(offsetof(KxmRequestBlock, comment_length) == 1164);
static_assert(offsetof(KxmRequestBlock, comment_pointer) == 1168);
static_assert(offsetof(KxmRequestBlock, bridge_state) == 1176);
static_assert(offsetof(KxmRequestBlock, opcode_instance) == 1188);
static_assert(offsetof(KxmRequestBlock, input_start) == 1204);
static_assert(offsetof(KxmRequestBlock, input_front) == 1212);
static_assert(offsetof(KxmRequestBlock, input_rear) == 1220);
static_assert(offsetof(KxmRequestBlock, input_end) == 1228);
static_assert(offsetof(KxmRequestBlock, input_flags) == 1244);
static_assert(offsetof(KxmRequestBlock, output_start) == 1256);
static_assert(offsetof(KxmRequestBlock, output_front) == 1264);
static_assert(offsetof(KxmRequestBlock, output_rear) == 1272);
static_assert(offsetof(KxmRequestBlock, output_end) == 1280);
static_assert(offsetof(KxmRequestBlock, output_flags) == 1296);
static_assert(offsetof(KxmRequestBlock, callback) == 1308);
static_assert(offsetof(KxmRequestBlock, flags) == 1316);
static_assert(offsetof(KxmRequestBlock, wanted_page) == 1332);
static_assert(offsetof(KxmRequestBlock, request_value) == 1340);
static_assert(offsetof(KxmRequestBlock, seek_request) == 1348);
static_assert(offsetof(KxmRequestBlock, engine_preset) == 1364);
static_assert(offsetof(KxmRequestBlock, cross_thread_1) == 1426);
static_assert(offsetof(KxmRequestBlock, cross_thread_2) == 1428);
static_assert(offsetof(KxmRequestBlock, cross_thread_3) == 1430);
static_assert(offsetof(KxmRequestBlock, last_request_tick) == 1488);
static_assert(offsetof(KxmRequestBlock, module_location) == 1496);
static_assert(offsetof(KxmRequestBlock, resource_module) == 1504);
static_assert(offsetof(KxmRequestBlock, nested_marker) == 1520);
static_assert(offsetof(KxmRequestBlock, module_record) == 1524);
static_assert(offsetof(KxmRequestBlock, saved_callback) == 1532);
static_assert(offsetof(KxmRequestBlock, dispatcher_build) == 1564);
static_assert(offsetof(KxmRequestBlock, dispatcher_signature_low) == 1566);
static_assert(offsetof(KxmRequestBlock, dispatcher_signature_high) == 1568);
static_assert(offsetof(KxmRequestBlock, services_count) == 1570);
static_assert(offsetof(KxmRequestBlock, services) == 1572);
static_assert(offsetof(KxmRequestBlock, owner_thread) == 1580);
static_assert(offsetof(KxmRequestBlock, coroutine) == 1588);
static_assert(offsetof(KxmRequestBlock, request_thread) == 1628);
static_assert(offsetof(KxmRequestBlock, opcode_threads) == 1636);
static_assert(offsetof(KxmRequestBlock, opcode_parameters) == 2380);

// Services the dispatcher offers modules through the block's `services`.
struct KxmServices {
    uint64_t size;  // 120
    void* (*allocate)(size_t size);
    void (*release)(void* block);
    void* (*allocate_zeroed)(size_t count, size_t size);
    void* (*reallocate)(void* block, size_t size);
    int (*nested_request)(KxmRequestBlock* block, int request);
    int (*load_module)(int opcode, int version, void* location, void* resource_module);
    int (*unload_module)(int opcode, int version);
    void (*trace)(const char* format, ...);
    void* (*thread_start)(KxmRequestBlock* block, uint32_t (*routine)(void*), void* argument);
    int (*thread_join)(KxmRequestBlock* block, void* thread);
    void* (*semaphore_create)();
    int (*handle_close)(void* handle);
    int (*semaphore_wait)(void* semaphore);
    int (*semaphore_release)(void* semaphore);
};
static_assert(sizeof(KxmServices) == 120);

// The module's opcode entry: 1 complete, 2 error (reason in `status`), or a response code.
using KxmModuleEntryFn = int (*)(KxmRequestBlock* block, int request);
// The module's own entry: reason 1 after loading, 0 before unloading; 0 refuses the load.
using KxmModuleMainFn = int (*)(void* image, int reason);

}  // extern "C"

namespace kxm {

// Block values.
constexpr uint32_t kBlockSize = 2968;
constexpr uint8_t kVersion = 20;
constexpr uint8_t kVersionMinor = 2;

// Request types.
constexpr int kInitialise = 1, kExecute = 2, kContinue = 3, kEnd = 4;
// Answers and responses.
constexpr int kComplete = 1, kError = 2, kOutputReady = 7, kInputWanted = 8, kNoBlock = 9, kSeek = 10,
              kThreadsRunning = 23;

// `flags` bits.
constexpr uint32_t kFlagCallbackMode = 0x100, kFlagCrossThread = 0x200, kFlagInCallback = 0x400,
                   kFlagRefusedInCallback = 0x800, kFlagBridge = 0x1000, kFlagCoroutine = 0x4000;
// `input_flags` / `output_flags` bits.
constexpr uint32_t kQueueEnd = 0x1, kQueueHold = 0x2;

// The exception a module raises for an engine fault: carries a Windows-style exception code.
struct opcode_exception {
    uint32_t code;
};

}  // namespace kxm
