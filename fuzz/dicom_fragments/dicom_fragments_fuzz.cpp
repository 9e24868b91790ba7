// Encapsulated Pixel Data from outside bytes: the first byte picks the page (1 to 4) and the size
// of the pieces the joined stream is read in; the rest is the Pixel Data value, from its Basic
// Offset Table item on. What must hold: nothing crashes, reads out of bounds or allocates beyond
// what the stream holds; the offset table leaves the stream inside it; the fragment scan keeps
// the position; the fragment stream, read in pieces through its context, gives exactly the
// fragments' bytes one after the other, and seeks from its end land inside it; the JPEG start
// search moves at most 32 bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dicom_component.h"
#include "fragment_stream.h"
#include "io/io_context.h"
#include "runtime/kr_err.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dicom_fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t page = 1 + data[0] % 4;
    const int32_t piece = 1 + (data[0] >> 2) * 7;
    const uint8_t* bytes = data + 1;
    const int64_t length = static_cast<int64_t>(size - 1);
    KR_error_clear();
    IO_context_scope io;
    IO_mem_IO_set(io.get(), const_cast<uint8_t*>(bytes), length, length);
    int64_t limit = 0;
    if (med::DCM_read_offset_table(io.get(), page, &limit) != 0) {
        KR_error_clear();
        return 0;
    }
    const int64_t at = IO_tell(io.get());
    if (at < 0 || at > length) std::abort();
    med::FragmentedStreamReader* reader = nullptr;
    med::DCM_read_fragment_list(io.get(), limit, &reader);
    if (IO_tell(io.get()) != at) std::abort();
    if (reader) {
        // The fragments' bytes as they lie in the stream.
        std::vector<uint8_t> direct;
        int64_t total = 0;
        for (int32_t i = 0; i < reader->count; ++i) {
            const med::YT_STREAM_FRAGMENT& f = reader->fragments[i];
            if (f.file_offset < 0 || f.length < 0 || f.file_offset + f.length > length) std::abort();
            direct.insert(direct.end(), bytes + f.file_offset, bytes + f.file_offset + f.length);
            total += f.length;
        }
        if (total != reader->total) std::abort();
        IO_context* copy = nullptr;
        if (med::DCM_read_fragment_context(io.get(), reader, &copy) == 0 && copy) {
            std::vector<uint8_t> joined, buffer(static_cast<size_t>(piece));
            for (int32_t n; (n = IO_read(copy, buffer.data(), piece)) > 0;) {
                if (n > piece) std::abort();
                joined.insert(joined.end(), buffer.begin(), buffer.begin() + n);
            }
            if (joined != direct) std::abort();
            if (total > 0 && med::FragStream_seek(reader, -1, 2) != total - 1) std::abort();
            med::DCM_read_fragment_context_free(copy, io.get());
        }
        med::FragStream_free(reader);
    }
    KR_error_clear();
    IO_seek(io.get(), at, 0);
    med::DCM_read_JPEG_start_find(io.get());
    const int64_t found = IO_tell(io.get());
    if (found < at - 32 || found > at + 32) std::abort();
    KR_error_clear();
    return 0;
}
