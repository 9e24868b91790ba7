// Whether a stream holds DICOM data and how it is encoded: a part-10 file ("DICM" after a
// 128-byte preamble) or a bare data set in one of the three uncompressed encodings, told by the
// plausibility of its first element headers. The filter's LOAD_SYNTAX control may force one
// encoding (or part-10 files only), LOAD_DETECTSKIPDIMSE lets a bare data set open with command
// elements.
#pragma once

#include <cstdint>

#include "io/io_context.h"

namespace med {

enum : int32_t { DCM_KIND_PART10 = 9997, DCM_KIND_RAW = 9998 };

struct dcm_detect_info {
    int32_t vr_mode;     // 1 implicit, 2 explicit, 999 not known
    int32_t byte_order;  // 1 little endian, 2 big endian, 0 not known
    int32_t ts_id;       // 0 not known
    int32_t kind;        // DCM_KIND_PART10, DCM_KIND_RAW, 0 none
    int32_t preamble;    // 1 when "DICM" is at offset 128
};

// 1 when the stream is accepted, else 0 (a refusal records nothing). header: the stream's first
// header_size bytes, or null; fewer than 132 make it read them itself. The stream's position is
// 0 afterwards whenever it was read; its byte order may have changed.
int32_t DCM_detect(IO_context* io, const uint8_t* header, uint32_t header_size, dcm_detect_info* info);
// 1 when the next count element headers from the stream's position look like a data set's.
int32_t dcm_detect_elements_check(IO_context* io, int32_t explicit_vr, int32_t count, int32_t skip_dimse);
// Fills the record's encoding from the file meta's Transfer Syntax UID: 0, or the error count
// when its value could not be read. A meta group without one leaves the encoding unknown.
int32_t dcm_detect_meta_TS_read(IO_context* io, dcm_detect_info* info);

// A 4-byte control of the instance's DICOM filter (its filter list, not a load's local copy), or
// fallback when it cannot be read.
int32_t dcm_filter_control(const char* name, int32_t fallback);

// The filter's detection slot: DCM_detect with the stream's position and byte order kept.
int32_t DCM_filter_detect(IO_context* io, const uint8_t* bytes, int32_t count);

}  // namespace med
