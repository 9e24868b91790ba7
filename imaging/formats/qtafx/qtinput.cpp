// QuickTime movie stills: the top-level atoms walked for the first JPEG frame of a "PICT" atom,
// else of the "mdat" atom, which the JFIF filter then reads.
#include <algorithm>
#include <cstring>
#include <vector>

#include "io/fltr_scopes.h"
#include "io/fltrm_manager.h"
#include "io/io_budget.h"
#include "platform/common/byte_order.h"
#include "qtafx_pvt.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"

namespace {

struct atom {
    int64_t offset = 0, size = 0;
    char type[4] = {};
};

bool read_at(IO_context* io, int64_t offset, void* out, int32_t n) {
    return IO_seek(io, offset, OS_SEEK_BEGIN) == offset && IO_read(io, out, n) == n;
}

// The atom at offset; false when its header cannot be read whole or its size would not move the
// walk on (1 to 7). A size of 0 runs to the end of the file.
bool atom_at(IO_context* io, int64_t offset, int64_t length, atom* a) {
    uint8_t h[QT_ATOM_HEADER];
    if (!read_at(io, offset, h, QT_ATOM_HEADER)) return false;
    a->offset = offset;
    a->size = load_be32(h);
    std::memcpy(a->type, h + 4, 4);
    if (a->size == 0) a->size = length - offset;
    return a->size >= QT_ATOM_HEADER;
}

bool is_type(const char* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

bool known(const char* type) {
    return std::any_of(std::begin(QT_KNOWN_ATOMS), std::end(QT_KNOWN_ATOMS),
                       [&](const char* name) { return is_type(type, name); });
}

// The first FF D8 FF in the data of the first atom of the type; 0 when there is none.
int64_t search(IO_context* io, int64_t length, const char* type) {
    atom a;
    for (int64_t offset = 0; offset <= length - QT_ATOM_HEADER; offset += a.size) {
        if (!atom_at(io, offset, length, &a)) return 0;
        if (!is_type(a.type, type)) continue;
        const int64_t data = a.offset + QT_ATOM_HEADER;
        const int64_t n = std::min({a.size, QT_SEARCH_BYTES, length - data});
        if (n < 3) return 0;
        std::vector<uint8_t> bytes(static_cast<size_t>(n));
        const int32_t got =
            IO_seek(io, data, OS_SEEK_BEGIN) == data ? IO_read(io, bytes.data(), static_cast<int32_t>(n)) : 0;
        for (int32_t i = 0; i + 2 < got; ++i) {
            if (bytes[i] == 0xFF && bytes[i + 1] == 0xD8 && bytes[i + 2] == 0xFF) return data + i;
        }
        return 0;
    }
    return 0;
}

}  // namespace

int64_t QT_frame_search(IO_context* io) {
    const int64_t length = IO_stream_length_get(io);
    if (length < QT_ATOM_HEADER) return 0;
    const int64_t in_picture = search(io, length, "PICT");
    return in_picture != 0 ? in_picture : search(io, length, "mdat");
}

int32_t QT_detect(IO_context* io, const uint8_t* bytes, int32_t count) {
    if (!io || !bytes || count < 9) return 0;
    const int64_t length = IO_stream_length_get(io);
    atom first, second;
    bool movie = atom_at(io, 0, length, &first);
    if (movie && is_type(first.type, QT_FILE_TYPE)) {
        char brand[4] = {};
        movie = read_at(io, QT_ATOM_HEADER, brand, 4) && is_type(brand, QT_BRAND);
    } else {
        movie = movie && known(first.type);
    }
    movie = movie && atom_at(io, first.size, length, &second) && known(second.type) && QT_frame_search(io) != 0;
    IO_seek(io, 0, OS_SEEK_BEGIN);
    return movie ? 1 : 0;
}

int32_t QT_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t page,
                       fltrm_file_state* state) {
    if (info) *info = nullptr;
    fltr_position_guard guard(io);
    const int64_t frame = QT_frame_search(io);
    // A movie without a frame has no page to describe.
    if (frame == 0) return KR_FAIL(KR_E_INVALID_FILE_HEADER, 0, 0);
    if (IO_seek(io, frame, OS_SEEK_BEGIN) != frame) return KR_FAIL(KR_E_CANT_READ_FILE, frame, 0);
    ORb_fltrm_HEADERREAD_call(FLTRM_KIND_FORMAT, FMT_JPG, io, info, compression, page, state);
    return KR_error_check();
}

int32_t QT_read(IO_context* io, void*, int32_t page, int32_t tile, fltrm_file_state* state) {
    fltr_position_guard guard(io);
    const int64_t frame = QT_frame_search(io);
    if (frame == 0) return KR_FAIL(KR_E_INVALID_FILE_HEADER, 0, 0);
    if (IO_seek(io, frame, OS_SEEK_BEGIN) != frame) return KR_FAIL(KR_E_CANT_READ_FILE, frame, 0);
    ORb_fltrm_READ_call(FLTRM_KIND_FORMAT, FMT_JPG, io, page, tile, state);
    return KR_error_check();
}
