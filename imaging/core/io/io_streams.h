// Standalone stream contexts for the extension components: a file or memory stream with the
// calling instance's I/O defaults, made and released by the caller.
#pragma once

#include <cstdint>

#include "io_context.h"

// Opens name with the access mask into a new context (read buffer included); -2030 and a null
// context when the file cannot be opened. The error count.
int32_t iPX_ios_create(const char* name, uint32_t access, IO_context** out);
// Closes the stream and frees the context.
int32_t iPX_ios_destroy(IO_context* context);
// A context over a memory block (size bytes, all of them data); a null address makes a stream
// that only counts what is written.
int32_t iPX_ios_create_mem(void* address, int64_t size, IO_context** out);
int32_t iPX_ios_destroy_mem(IO_context* context);
// The highest position a memory or counting stream reached: the bytes written or counted.
int64_t iPX_ios_save_size_calc_get(IO_context* context);
