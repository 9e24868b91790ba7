// The format identification over any bytes. The first two bytes choose how they are queued and
// asked for: bit 0 wraps the queue at a split point (second byte), bit 1 asks for every item,
// bits 2-3 the wanted page, bits 4-5 a forced TIFF byte order, bit 6 a comment buffer, bit 7 the
// options for TIFF pages one after another and GIF images of few colours. The data
// sits in a buffer of its own size, so a read outside the queue is caught.
#include <cstdint>
#include <cstring>
#include <vector>

#include "svgpolish/recompress/format_query.h"

using namespace svgpolish::recompress;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t options = data[0];
    const std::size_t split_at = data[1];
    data += 2;
    size -= 2;
    std::vector<uint8_t> buffer(size + ((options & 1) ? 1 : 0));
    KxmRequestBlock block;
    std::memset(&block, 0, sizeof block);
    const auto base = reinterpret_cast<uint64_t>(buffer.data());
    if ((options & 1) && size > 0) {
        // Wrapped: the first `split` bytes at the buffer's end, the rest from its start.
        const std::size_t split = split_at % size + 1;
        std::memcpy(buffer.data() + buffer.size() - split, data, split);
        std::memcpy(buffer.data(), data + split, size - split);
        block.input_start = base;
        block.input_end = base + buffer.size();
        block.input_front = base + buffer.size() - split;
        block.input_rear = base + (size - split);
    } else {
        if (size) std::memcpy(buffer.data(), data, size);
        block.input_start = block.input_front = base;
        block.input_rear = block.input_end = base + size;
        block.input_flags = kxm::kQueueEnd;
    }
    if (options & 2) query_set<uint32_t>(block, query::kRequested, 0xFFFFF);
    if (options & 0x80) query_set<uint32_t>(block, query::kOptionFlags, 0xC);
    block.wanted_page = (options >> 2) & 3;
    static const uint8_t orders[4] = {0, 'I', 'M', 'X'};
    query_set<uint8_t>(block, query::kTiffOrder, orders[(options >> 4) & 3]);
    if (orders[(options >> 4) & 3] != 0) query_set<uint32_t>(block, query::kTiffDirectory, split_at);
    char comment[40];
    if (options & 0x40) {
        block.comment_size = sizeof comment;
        block.comment_pointer = reinterpret_cast<uint64_t>(comment);
    }
    KxmQuery(&block);
    if (options & 0x40) {
        if (std::strlen(comment) >= sizeof comment) __builtin_trap();
    }
    return 0;
}
