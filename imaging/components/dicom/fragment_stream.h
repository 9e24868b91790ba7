// Encapsulated pixel data: the Basic Offset Table, the fragments of one frame found and joined into
// one logical stream (FragmentedStreamReader), the stream context a decoder reads that stream
// through, and the frame handed to its decoder: the core's JPEG filter, the JPEG 2000 filter of
// the component "JPEG2K", or the RLE decoder (rle_decode.h); the encapsulated document handed to
// the PDF filter of the component "PDF".
#pragma once

#include <cstdint>

#include "dataset.h"
#include "dcm_read.h"
#include "encoding.h"
#include "io/io_context.h"
#include "med_component.h"

class PXDIB;

namespace med {

// One fragment: where its value starts in the base stream, and its length. Both are 64-bit and
// every fragment lies inside the base stream.
struct YT_STREAM_FRAGMENT {
    int64_t file_offset;
    int64_t length;
    int64_t logical_start;  // the logical position of its first byte
};

// The fragments of one frame read as one stream: the logical stream is their values in order.
struct FragmentedStreamReader {
    IO_context* base;  // not owned
    int64_t position;  // logical, from the first fragment's first byte
    int64_t total;     // the sum of the fragments' lengths
    YT_STREAM_FRAGMENT* fragments;
    int32_t count;
    int32_t capacity;
    int32_t cursor;  // the fragment the last read ended in
    // Bytes of the reader's own that come before the fragments (a marker segment a decoder is to
    // see first).
    uint8_t prefix[32];
    int32_t prefix_length;
};

int32_t FragStream_create(IO_context* base, FragmentedStreamReader** out);
// 0 on success, 1 on failure (recorded).
int32_t FragStream_fragment_add(FragmentedStreamReader* reader, int64_t file_offset, int64_t length);
// Bytes that come before the fragments; only while the reader has none (0, else 1).
int32_t FragStream_prefix_set(FragmentedStreamReader* reader, const uint8_t* bytes, int32_t count);
int32_t FragStream_read(FragmentedStreamReader* reader, void* buffer, int32_t count);
int64_t FragStream_seek(FragmentedStreamReader* reader, int64_t offset, int32_t origin);
void FragStream_free(FragmentedStreamReader* reader);

// With the stream at the Basic Offset Table item: positions it at the first item of page's frame
// and gives that frame's byte length (-1 unknown). 22017 for a table or item that is missing,
// short, or points outside the stream.
int32_t DCM_read_offset_table(IO_context* io, uint32_t page, int64_t* limit);
// The fragments of the frame from the current item header on (up to limit bytes of items when it
// is positive): a reader when there are two or more; the position is kept. The problems met.
int32_t DCM_read_fragment_list(IO_context* io, int64_t limit, FragmentedStreamReader** out);
// A copy of the filter's context that reads the reader's logical stream (allocated under tag 0).
int32_t DCM_read_fragment_context(IO_context* io, FragmentedStreamReader* reader, IO_context** out);
// Releases what a decoder left in the copy (and not in the filter's own context), then the copy.
void DCM_read_fragment_context_free(IO_context* copy, const IO_context* original);
void DCM_read_JPEG_start_find(IO_context* io);

// Page `page` (from 1) of encapsulated pixel data decoded into the load chain; codec
// DCM_CODEC_JPEG, DCM_CODEC_JPEG2000 or DCM_CODEC_RLE.
int32_t DCM_read_encapsulated(IO_context* io, DCM_DS* ds, uint32_t mem_tag, const dcm_controls* controls,
                              const dcm_image_params* record, PXDIB* info, uint32_t page, uint32_t codec);

// The encapsulated document (Encapsulated PDF Storage) through the component "PDF".
int32_t DCM_read_document_header(IO_context* io, PXDIB** info, const dcm_image_params* record, uint32_t page,
                                 int32_t* compression);
int32_t DCM_read_document(IO_context* io, DCM_DS* ds, uint32_t mem_tag, const dcm_image_params* record, uint32_t page);
int32_t DCM_read_document_page_count(IO_context* io, const dcm_image_params* record, uint32_t* pages);

}  // namespace med
