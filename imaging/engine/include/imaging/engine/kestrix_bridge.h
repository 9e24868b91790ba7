#pragma once
// The engine request bridge: runs an engine opcode on an image stream of the imaging library and
// hands the decoded image to the library's load callbacks. The bridge knows the library only
// through `KestrixHost`, which the library fills with its stream, image and error routines.

#include <cstdint>

#include "platform/kestrix/kxm_abi.h"

extern "C" {

// The DIB description the bridge makes from the opcode's image header: RGB, three 16-bit
// channels, no resolution (numerators 0, denominators 1, unit code 1).
struct KestrixDibInfo {
    int32_t width;
    int32_t height;
    int32_t colour_space;  // 1: RGB
    int32_t channels;      // 3
    int32_t channel_bits;  // 16
    int32_t resolution_numerator_x, resolution_numerator_y;
    int32_t resolution_denominator_x, resolution_denominator_y;
    int32_t resolution_unit;
};

// What the imaging library lends the bridge. Error codes are the library's (0 success).
struct KestrixHost {
    // Reads up to `size` bytes: the count read, 0 at the end of the stream (or on a read error).
    int64_t (*read)(void* stream, void* buffer, uint32_t size);
    // Moves the stream: origin 0 from the start, 2 from the end.
    int32_t (*seek)(void* stream, int64_t offset, int32_t origin);
    // Creates the target image through the load callbacks.
    int32_t (*image_create)(void* stream, const KestrixDibInfo* info);
    // Hands over one raster row.
    int32_t (*row_set)(void* stream, int64_t row, const void* bytes, uint32_t size);
    // Records an error on the thread's error stack.
    void (*error_record)(const char* source, int32_t line, int32_t code, int64_t value1, int64_t value2);
    // The global control "IO.BUFFER_SIZE": input chunk size.
    uint32_t input_buffer_size;
};

// One stream to read from: the host's routines and the host's stream object.
struct KestrixStream {
    const KestrixHost* host;
    void* stream;
};

// What a reader hands to the bridge.
struct KxmRequestDescriptor {
    int32_t opcode;
    void* resource_module;
    int32_t flags;  // added to the block's flags
    void* parameters;
    int64_t parameters_size;
    int32_t status;  // written back after the request
};

using KestrixResultsRoutine = int32_t (*)(const void* block_parameters, void* descriptor_parameters);

KxmRequestBlock* Kestrix_block_create(KestrixStream* stream);
void Kestrix_block_fill(const KxmRequestDescriptor* descriptor, KxmRequestBlock* block, int32_t request_value);
void Kestrix_results_get(KxmRequestDescriptor* descriptor, const KxmRequestBlock* block);
int32_t Kestrix_input_init(KxmRequestBlock* block);
void Kestrix_input_done(KxmRequestBlock* block);
int32_t Kestrix_output_init(KxmRequestBlock* block);
void Kestrix_output_done(KxmRequestBlock* block);
int Kestrix_callback(KxmRequestBlock* block, int response);
int32_t Kestrix_DIB_info_get(KestrixStream* stream, const KxmImageHeader* header, KestrixDibInfo* out);
void Kestrix_block_delete(KxmRequestBlock* block);

int32_t Kestrix_header_read(KestrixStream* stream, int32_t request_value, KxmRequestDescriptor* descriptor,
                            KestrixDibInfo* dib_out, int full_status_check, KestrixResultsRoutine results);
int32_t Kestrix_header_probe(KestrixStream* stream, int32_t request_value, KxmRequestDescriptor* descriptor,
                             KestrixResultsRoutine results);
int32_t Kestrix_header_read_info(KestrixStream* stream, int32_t request_value, KxmRequestDescriptor* descriptor,
                                 KestrixDibInfo* dib_out, KestrixResultsRoutine results);
int32_t Kestrix_image_read(KestrixStream* stream, int32_t request_value, KxmRequestDescriptor* descriptor);

// The library's error code for an engine status.
int32_t Kestrix_status_map(int32_t engine_status);

}  // extern "C"
