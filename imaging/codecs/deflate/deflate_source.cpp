// The byte sources of the Deflate encoder: a memory block, or rows pulled in batches through the
// caller's callback (each row added to the running Adler-32 once).
#include <algorithm>
#include <cstring>

#include "deflate_encode.h"
#include "runtime/kr_memm.h"

// ---- sources ---------------------------------------------------------------------------------------

int32_t DEFLATE_source_rows_pull(DeflateSource* s, uint64_t first_row) {
    if (!s->row_cb || s->kind != DEFLATE_SOURCE_ROWS || !s->batch || first_row >= s->total_rows) return 0;
    const uint64_t rows = std::min<uint64_t>(s->rows_per_batch, s->total_rows - first_row);
    std::memset(s->batch, 0, static_cast<size_t>(rows) * s->row_bytes);
    for (uint64_t r = 0; r < rows; ++r) {
        uint8_t* row = s->batch + r * s->row_bytes;
        s->row_cb(s, first_row + r, row, s->row_bytes);
        s->adler = DEFLATE_adler32(s->adler, row, s->row_bytes);
    }
    s->batch_first_row = first_row;
    s->batch_bytes = static_cast<uint32_t>(rows * s->row_bytes);
    s->batch_position = 0;
    s->batch_loaded = 1;
    return s->batch_bytes > 0 ? 1 : 0;
}

void DEFLATE_source_seek(DeflateSource* s, uint64_t offset) {
    s->position = static_cast<int64_t>(std::min(offset, s->total));
    if (s->kind != DEFLATE_SOURCE_ROWS || s->row_bytes == 0) return;
    // Rows are pulled when read: whole rows go straight to the reader's destination.
    const uint64_t start = s->batch_first_row * s->row_bytes;
    if (s->batch_loaded && offset >= start && offset <= start + s->batch_bytes)
        s->batch_position = static_cast<uint32_t>(offset - start);
}

void DEFLATE_source_init(DeflateSource* s, KR_memm_tag tag, uint32_t row_bytes, uint32_t rows_per_batch,
                         uint64_t total_rows, int64_t user_value, void* user_context, DeflateRowCallback row_cb,
                         const void* buffer, uint64_t buffer_length) {
    if (!s) return;
    std::memset(s, 0, sizeof(*s));
    s->adler = 1;
    if (buffer) {
        s->kind = DEFLATE_SOURCE_MEMORY;
        s->data = static_cast<const uint8_t*>(buffer);
        s->total = buffer_length;
        return;
    }
    s->kind = DEFLATE_SOURCE_ROWS;
    s->tag = tag;
    s->row_bytes = row_bytes;
    s->rows_per_batch = std::max<uint32_t>(rows_per_batch, 1);
    s->total_rows = total_rows;
    s->total = uint64_t{row_bytes} * total_rows;
    s->row_cb = row_cb;
    s->user_value = user_value;
    s->user_context = user_context;
    const uint64_t bytes = uint64_t{row_bytes} * s->rows_per_batch;
    if (bytes > 0 && bytes <= 0x7FFFFFFFu) s->batch = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, bytes));
}

void DEFLATE_source_free(DeflateSource* s) {
    if (!s || s->kind != DEFLATE_SOURCE_ROWS || !s->batch) return;
    KR_MEMM_FREE(s->tag, s->batch);
    s->batch = nullptr;
    s->batch_loaded = 0;
}

uint64_t DEFLATE_source_read(DeflateSource* s, uint8_t* destination, uint64_t length) {
    if (!s) return 0;
    if (s->kind == DEFLATE_SOURCE_MEMORY) {
        const uint64_t n = std::min<uint64_t>(length, s->total - static_cast<uint64_t>(s->position));
        if (n) std::memcpy(destination, s->data + s->position, n);
        s->position += static_cast<int64_t>(n);
        return n;
    }
    // Rows: what a loaded batch holds at the position is copied from it; a whole row the
    // destination has room for is written there by the callback (no copy); the rest of a row
    // comes through the batch, which then holds that row alone. Reads go forward, so each row is
    // pulled (and added to the Adler-32) once.
    uint64_t copied = 0;
    const uint64_t row_bytes = s->row_bytes;
    while (copied < length && static_cast<uint64_t>(s->position) < s->total && row_bytes && s->row_cb && s->batch) {
        const uint64_t position = static_cast<uint64_t>(s->position);
        const uint64_t start = s->batch_first_row * row_bytes;
        if (s->batch_loaded && position >= start && position < start + s->batch_bytes) {
            const uint64_t n = std::min<uint64_t>(length - copied, start + s->batch_bytes - position);
            std::memcpy(destination + copied, s->batch + (position - start), n);
            s->batch_position = static_cast<uint32_t>(position - start + n);
            copied += n;
            s->position += static_cast<int64_t>(n);
            continue;
        }
        const uint64_t row = position / row_bytes;
        if (position % row_bytes == 0 && length - copied >= row_bytes) {
            uint8_t* d = destination + copied;
            std::memset(d, 0, row_bytes);
            s->row_cb(s, row, d, s->row_bytes);
            s->adler = DEFLATE_adler32(s->adler, d, row_bytes);
            copied += row_bytes;
            s->position += static_cast<int64_t>(row_bytes);
            continue;
        }
        std::memset(s->batch, 0, row_bytes);
        s->row_cb(s, row, s->batch, s->row_bytes);
        s->adler = DEFLATE_adler32(s->adler, s->batch, row_bytes);
        s->batch_first_row = row;
        s->batch_bytes = s->row_bytes;
        s->batch_position = 0;
        s->batch_loaded = 1;
    }
    return copied;
}
