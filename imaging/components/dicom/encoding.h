// The stream form of a data set: which transfer syntaxes are read and written and what each
// implies, one data element read from and written to an I/O context, a whole element list parsed
// (nesting, defined and undefined lengths, delimitation items, recorded value positions) and
// written (optional group lengths), and the transfer syntax a data set's file meta names.
//
// Every length read from a stream is checked against the bytes the stream still holds before a
// byte is allocated for it; a stream whose end is unknown sizes no value beyond the shared read
// budget's floor.
#pragma once

#include <cstdint>

#include "dataset.h"
#include "io/io_block.h"
#include "io/io_context.h"

namespace med {

// Codec codes of encapsulated syntaxes.
enum : uint32_t { DCM_CODEC_NONE = 0, DCM_CODEC_JPEG = 6, DCM_CODEC_RLE = 7, DCM_CODEC_JPEG2000 = 25 };

// The syntaxes this component writes (and so parses by default) and those it only reads. Every
// output may be null; the result is the thread's error count (22095 with value2 = the id when the
// table refuses it).
int32_t DCM_TS_write_props(uint32_t ts_id, uint32_t* explicit_vr, uint32_t* big_endian, uint32_t* encapsulated,
                           uint32_t* codec);
int32_t DCM_TS_read_props(uint32_t ts_id, uint32_t* explicit_vr, uint32_t* big_endian, uint32_t* encapsulated,
                          uint32_t* codec);

// 1 when the VR is known, the tag is an item or delimitation tag, or the length is at most
// 1,024,000,000 or undefined; else 0 (a wrong guess of the transfer syntax).
int32_t DCM_element_plausible(uint32_t tag, uint16_t vr, uint32_t length);

// One element header in the context's byte order: 1 read, 2 no group or element word (the end of
// the data), 0 a later short read. consumed counts the header bytes.
int32_t DCM_element_header_read(IO_context* io, int32_t explicit_vr, uint32_t* tag, uint16_t* vr, uint32_t* length,
                                uint32_t* consumed);
// length bytes of value into buffer (which holds length bytes), multi-byte binary values turned
// into host order: 1 read, 0 short. vm receives the value count, consumed the bytes read.
int32_t DCM_element_value_read(IO_context* io, uint32_t tag, uint32_t length, uint16_t vr, uint8_t* buffer, int32_t* vm,
                               uint32_t* consumed);

struct dcm_parse_params {
    uint32_t ts_id;
    uint32_t concatenate;  // join repeated elements of equal tag and VR
    // Keep the top-level Pixel Data (encapsulated: its fragments) in the list; Pixel Data inside an
    // item is kept whatever the flag.
    uint32_t keep_pixel_data;
};

// Parses elements into list until the stream ends, the top-level Pixel Data element has been met,
// or an error. Outputs are optional: group lengths seen; stream positions of the Number of
// Frames, Pixel Data and Encapsulated Document values (0 when not met). Asking for the pixel
// position leaves a top-level Pixel Data value (and the document's) in the stream. The error
// count; what was inserted before an error stays in the list.
int32_t DCM_list_parse(IO_context* io, ElemList* list, const dcm_parse_params* params, uint32_t* group_lengths,
                       int64_t* frames_position, int64_t* pixel_position, int64_t* document_position);

// Writes one element (header and value) through the writer in its byte order; the bytes written.
// A null value for an entry other than SQ and the group FFFE entries records -1005.
uint32_t DCM_element_write(IOb_buffer* writer, const DCM_DE* entry, uint16_t vr, uint32_t length, const uint8_t* value,
                           int32_t explicit_vr);

struct dcm_write_params {
    uint32_t ts_id;
    uint32_t reserved;
    uint32_t keep_pixel_data;  // clear: a top-level Pixel Data element is left for the pixel writer
    uint32_t group_lengths;    // write (gggg,0000) before each group
};
// Writes every entry of the list; the error count.
int32_t DCM_list_write(IO_context* io, const ElemList* list, const dcm_write_params* params);
int32_t DCM_list_write_stream(IO_context* io, const ElemList* list, const dcm_write_params* params);

// 1 when a group length element belongs before entry index.
int32_t DCM_list_needs_group_length(uint32_t index, const ElemList* list);
// The bytes group `group` occupies in the stream after its group length element, from entry start.
uint32_t DCM_list_group_length(uint16_t group, uint32_t start, const ElemList* list, int32_t explicit_vr);

// The transfer syntax id that (0002,0010) of the file meta names (0 when absent or unknown).
int32_t iMED_DCM_DS_TS_get(DCM_DS* ds, int32_t* ts_id);
// Ids 2, 3 and 4 set (0002,0010); another id records 22095 and changes nothing.
int32_t iMED_DCM_DS_TS_set(DCM_DS* ds, int32_t ts_id);

}  // namespace med
