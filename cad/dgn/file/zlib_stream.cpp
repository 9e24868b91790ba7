/*
 * Inflates and deflates whole zlib buffers in single libdeflate calls. Inflating has to guess the
 * output size, so it starts again from the first input byte with a larger buffer until the stream
 * fits or proves too long. Deflating knows its worst case beforehand and needs one pass.
 */
#include "file/zlib_stream.h"

#include <libdeflate.h>

#include <algorithm>
#include <new>

#include "file/load_budget.h"

namespace dgn {

// libdeflate inflates whole buffers several times faster than zlib's streaming and the load's one
// scratch buffer is mapped once, which bounds the time a file packed with zero-bombs takes.
bool inflateZlib(const OdUInt8* in, size_t inLength, size_t most, const OdUInt8** out, size_t* length,
                 std::unique_ptr<OdUInt8[]>* own) {
    struct Decompressor {
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        ~Decompressor() {
            if (d) libdeflate_free_decompressor(d);
        }
    } decompressor;
    if (!decompressor.d) return false;
    LoadBudget* budget = LoadBudgetScope::current();
    // One byte more than `most` tells a stream that just fits from one that is too long. Outside a
    // load, 100 bytes in with most = 10000 try 4096, 8192 and 10001.
    uint64_t capacity = std::min<uint64_t>(most + 1, std::max<uint64_t>(4096, 4 * static_cast<uint64_t>(inLength)));
    for (;;) {
        OdUInt8* buffer = nullptr;
        if (budget) {
            uint64_t size = 0;
            buffer = budget->scratch(capacity, &size);
            capacity = std::min<uint64_t>(size, most + 1);
        } else {
            own->reset();  // the last guess goes before the next is taken
            own->reset(new OdUInt8[capacity]);
            buffer = own->get();
        }
        size_t used = 0;
        const libdeflate_result rc =
            libdeflate_zlib_decompress_ex(decompressor.d, in, inLength, buffer, capacity, &used, length);
        if (rc == LIBDEFLATE_SUCCESS) {
            *out = buffer;
            return *length <= most;
        }
        // Only a lack of space is worth another try; with room for most + 1 bytes it proves the
        // stream too long.
        if (rc != LIBDEFLATE_INSUFFICIENT_SPACE || capacity > most) return false;
        capacity = std::min<uint64_t>(most + 1, capacity * 2);
    }
}

OdBinaryData deflateZlib(const OdUInt8* in, size_t length) {
    struct Compressor {
        libdeflate_compressor* c = libdeflate_alloc_compressor(6);
        ~Compressor() {
            if (c) libdeflate_free_compressor(c);
        }
    } compressor;
    if (!compressor.c) throw std::bad_alloc();
    // The bound covers incompressible input too, so the one call below cannot run out of room.
    const size_t bound = libdeflate_zlib_compress_bound(compressor.c, length);
    OdBinaryData out;
    out.resize(static_cast<int>(bound));
    const size_t written = libdeflate_zlib_compress(compressor.c, in, length, out.asArrayPtr(), bound);
    out.resize(static_cast<int>(written));
    return out;
}

}  // namespace dgn
