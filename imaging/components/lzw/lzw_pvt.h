// What the parts of the LZW component share: format ids, the strip codec's entries, the LZW
// string table both decoders use, and the GIF reader's routines that the filter, the writer and
// the animated GIF source call.
#pragma once

#include <cstdint>
#include <functional>

#include "io/format_ids.h"
#include "lzw_core.h"

class CPXMultSource;

namespace lzw {

// ---- the TIFF-style strip codec (tiflzw.cpp) -----------------------------------------------------

// The first damage a strip's codes showed, and how many bytes the strip held when it was met. The
// strip decodes on as far as its rules go: this only says where its bytes stop being the file's.
struct strip_damage {
    static constexpr int32_t kNone = 0;
    static constexpr int32_t kCodePastTable = 1;    // a code beyond the entry being made
    static constexpr int32_t kUndefinedString = 2;  // a string that hangs from no defined entry
    int32_t kind = kNone;
    int64_t at = 0;
};

// Reads the code stream from the context's position into out (at most size bytes); the stream is
// left just after the bytes the codes used. Returns the bytes produced, or -1 when its tables
// could not be allocated (recorded). `reverse`, when given, maps each coded byte before it is
// read: a file of fill order 2 stores the code stream with the bits of every byte reversed.
// `damage`, when given, receives the first damage met (nothing is recorded here).
int64_t strip_decode(IO_context* io, KR_memm_tag tag, uint8_t* out, int64_t size, const uint8_t* reverse = nullptr,
                     strip_damage* damage = nullptr);
// The same over a block of memory, without a context (for tests and tools): bytes produced.
int64_t strip_decode_memory(const uint8_t* data, int64_t length, uint8_t* out, int64_t size,
                            strip_damage* damage = nullptr);
// Whether a strip that produced `produced` of the `expected` bytes it owes is damaged within them:
// *at is then the byte where its bytes stop being the file's and *text names why (a damaged code,
// or data that ended early). Damage past `expected` is not the reader's.
bool strip_damage_found(const strip_damage& d, int64_t produced, int64_t expected, int64_t* at, const char** text);

// ---- raw LZW data (format 109) ------------------------------------------------------------------

// The raw filter's control block: the picture the caller describes, read by the filter's
// descriptor and by the reader.
struct RawControlBlock {
    int64_t width;
    int64_t height;
    int32_t bits_per_pixel;
    int32_t fill_order;
    int32_t alignment;
    int32_t reserved;
};
static_assert(sizeof(RawControlBlock) == 32);

// ---- GIF ----------------------------------------------------------------------------------------

int32_t GIF_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
int32_t LZW_raw_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);

CPXMultSource& gif_mult_source();
bool gif_mult_source_registered();
void gif_mult_source_registered_set(bool registered);

}  // namespace lzw

struct TIF_INFO;

// The function table (C++ linkage: the core reaches them through the table only).
int32_t TIF_Proc_LZW_Comp(IO_context* io, TIF_INFO* info, KR_memm_tag tag, PXDIB* dib, uint32_t base_offset,
                          int32_t planar, int32_t photometric, int32_t fill_order, int32_t predictor,
                          int16_t* bits_per_sample, int32_t samples, int32_t extra_samples, int32_t rows_per_strip,
                          int32_t strips, int32_t strips_per_plane, uint32_t* offsets, uint32_t* byte_counts,
                          int32_t entries);
int32_t TIFF_LZW_Write(IO_context* io, KR_memm_tag tag, const uint8_t* strip, uint32_t* length);
int32_t PX_LZW_compress(KR_memm_tag tag, const uint8_t* data, uint32_t length, uint8_t** out, uint32_t* out_length);
