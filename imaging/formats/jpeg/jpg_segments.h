// Reading the segments of a JPEG stream before its image data through an IO_context: markers
// (fill bytes skipped), segment bodies bounded by their own length, the start of image.
#pragma once

#include <cstdint>
#include <vector>

#include "io/io_context.h"
#include "jfif_filter.h"
#include "jpeg_codec.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

namespace jpg_segments {

// Reads the next marker, fill bytes skipped: 1 with *marker set, 0 when a byte other than 0xFF
// stands where a marker should (*marker holds it), -1 at the end of the data or, with fill_max
// given, after more fill bytes than that.
inline int32_t marker_read(IO_context* src, uint16_t* marker, int64_t fill_max = -1) {
    uint8_t b = 0;
    if (IO_read(src, &b, 1) != 1) return -1;
    if (b != 0xFF) {
        *marker = b;
        return 0;
    }
    int64_t fill = 0;
    do {
        if (IO_read(src, &b, 1) != 1) return -1;
        if (fill_max >= 0 && ++fill > fill_max) return -1;
    } while (b == 0xFF);
    *marker = static_cast<uint16_t>(0xFF00 | b);
    return b == 0 ? 0 : 1;
}

// Markers that stand alone, without a length.
inline bool standalone(uint16_t m) {
    return m == JPEG_MARKER_SOI || m == JPEG_MARKER_EOI || (m >= JPEG_MARKER_RST0 && m <= JPEG_MARKER_RST7) ||
           m == 0xFF01;
}

// The body of the segment whose marker was read: false (recorded) when the length is invalid or
// the stream ends inside the segment.
inline bool segment_read(IO_context* src, uint16_t marker, std::vector<uint8_t>* body) {
    uint8_t l[2];
    if (IO_read(src, l, 2) != 2) {
        KR_ERR_TEXT(KR_E_CANT_READ_FILE, marker, 0, "JPEG segment cut short");
        return false;
    }
    const int32_t length = load_be16(l);
    if (length < 2) {
        KR_ERR_TEXT(KR_E_INVALID_IMAGE_FORMAT, marker, length, "Invalid JPEG segment length");
        return false;
    }
    body->resize(static_cast<size_t>(length - 2));
    if (length > 2 && IO_read(src, body->data(), length - 2) != length - 2) {
        KR_ERR_TEXT(KR_E_CANT_READ_FILE, marker, length, "JPEG segment cut short");
        return false;
    }
    return true;
}

// The stream starts with SOI (recorded when not); the stream is read from its beginning.
inline bool soi_check(IO_context* src) {
    uint8_t head[2] = {0, 0};
    IO_seek(src, 0, OS_SEEK_BEGIN);
    const int32_t got = IO_read(src, head, 2);
    if (got != 2 || head[0] != 0xFF || head[1] != 0xD8) {
        KR_ERR(KR_E_INVALID_FILE_HEADER, 0xFFD8, got == 2 ? head[0] << 8 | head[1] : 0);
        return false;
    }
    return true;
}

// A frame header marker (SOF0..SOF15; not DHT, JPG or DAC).
inline bool frame_marker(uint16_t m) {
    return m >= JPEG_MARKER_SOF0 && m <= 0xFFCF && m != JPEG_MARKER_DHT && m != JPEG_MARKER_JPG && m != 0xFFCC;
}

}  // namespace jpg_segments
