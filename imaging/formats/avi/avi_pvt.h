// What the AVI filter's files share: the RIFF chunk ids and header sizes, the control block, the
// parsed headers of the first video stream, and the filter entries.
#pragma once

#include <cstdint>

#include <pxcore/pxdib.h>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/io_context.h"
#include "model/platform_dib.h"

class PXDIB;

// Chunk ids as they lie in the file, read as little-endian 32-bit values.
constexpr uint32_t avi_fourcc(const char (&id)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(id[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(id[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(id[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(id[3])) << 24;
}
constexpr uint32_t AVI_RIFF = avi_fourcc("RIFF");
constexpr uint32_t AVI_TYPE = avi_fourcc("AVI ");
constexpr uint32_t AVI_LIST = avi_fourcc("LIST");
constexpr uint32_t AVI_AVIH = avi_fourcc("avih");
constexpr uint32_t AVI_STRL = avi_fourcc("strl");
constexpr uint32_t AVI_STRH = avi_fourcc("strh");
constexpr uint32_t AVI_STRF = avi_fourcc("strf");
constexpr uint32_t AVI_VIDS = avi_fourcc("vids");
constexpr uint32_t AVI_MOVI = avi_fourcc("movi");
constexpr uint32_t AVI_JUNK = avi_fourcc("JUNK");
constexpr uint32_t AVI_IDX1 = avi_fourcc("idx1");

constexpr int64_t AVI_DETECT_SIZE = 12;
constexpr int64_t AVI_HDRL_AT = 12;
constexpr int64_t AVI_AVIH_AT = 24;
constexpr int64_t AVI_TOTAL_FRAMES_AT = 48;
constexpr uint32_t AVI_MAIN_HEADER_SIZE = 40;
constexpr uint32_t AVI_STREAM_HEADER_SIZE = 48;  // from the type on, the header's fields
constexpr uint32_t AVI_BLOCK_BUFFER = 10000;
constexpr int64_t AVI_INDEX_ENTRY = 16;
// Frame chunk ids name the stream in two decimal digits: later streams cannot be named.
constexpr int32_t AVI_STREAMS_NAMED = 100;

// Main-header flags and index-entry flags.
constexpr uint32_t AVIF_HASINDEX = 0x10;
constexpr uint32_t AVIF_ISINTERLEAVED = 0x100;
constexpr uint32_t AVIIF_LIST = 0x1;
constexpr uint32_t AVIIF_KEYFRAME = 0x10;

constexpr int32_t AVI_FILE_NAME_ROOM = 264;

// The AVI filter's control block.
struct AviControlBlock {
    int32_t image_is_key_frame;          // IMAGE_IS_KEY_FRAME: whether the frame read is a key frame
    char file_name[AVI_FILE_NAME_ROOM];  // FILE_NAME: kept and answered, not used
};
static_assert(sizeof(AviControlBlock) == 268);

const AviControlBlock& AVI_control_defaults();

// What the header parse learns.
struct AviHeader {
    uint32_t usec_per_frame, max_bytes_per_sec, padding, flags, total_frames, initial_frames, streams, buffer_size,
        width, height;
    int32_t video;  // index of the video stream
    uint32_t handler, stream_flags, priority, stream_initial_frames, scale, rate, start, length, stream_buffer, quality,
        sample_size;
    PXBitmapInfoHeader bitmap;
    bool top_down;      // a negative frame height
    uint32_t masks[3];  // bit-field masks from the stream format, after its 40-byte header
    PXRGBQuad palette[256];
    int32_t palette_entries;  // of them the stream format holds
};

int32_t AVI_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
int32_t AVI_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t AVI_page_count(IO_context* io, void* controls, uint32_t* pages, fltrm_file_state** state);
int32_t AVI_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t AVI_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
