// What the fax family shares: the raw filters' control block and page limit, and the steps the
// header formats (CALS, BTR, NCR, IMT, IMR, KFX, LV) have in common: the page description, the
// checks made before anything is sized from a header, the header's metadata items and tags, and
// the writers' conversion to one bit per pixel.
#pragma once

#include <pxcore/pxdib.h>

#include <cstdint>

#include "io/fltr_scopes.h"
#include "io/fltrm.h"
#include "io/format_converter.h"
#include "io/format_ids.h"
#include "io/io_context.h"
#include "io/metad_items.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"

class PXDIB;

// One block for the three formats; the page size comes from the caller, the files have no header.
struct FaxControlBlock {
    uint64_t width;       // WIDTH
    uint64_t height;      // HEIGHT
    uint32_t fill_order;  // FILL_ORDER: 1 most significant bit first, else least significant first
    uint32_t packed;      // PACKED: the G3 writer ends every EOL on a byte boundary
    int32_t k_factor;     // K_FACTOR of the G3 2-D writer
    uint32_t reserved;
};
static_assert(sizeof(FaxControlBlock) == 32);

// Widths and heights pass to the codec whole; larger pages than this are refused (-3320) rather than
// sized from a caller's number, as is a size of 0.
constexpr uint64_t FAX_MAX_SIZE = uint64_t{1} << 24;

// The legacy DIB codes of a page kept as run-ends rows and of one delivered in standard rows.
constexpr int32_t FAX_DIB_RUNENDS = 500;
constexpr int32_t FAX_DIB_ROWS = 0;

// Coded fax data holds at least one byte for every eight rows (an all-white Group 4 row is one
// bit): a header whose raster the stream could not fill at that rate is refused (io/io_budget.h).
constexpr int64_t FAX_CODED_ROWS_PER_BYTE = 8;

// Input buffer the header formats lend the decoders (the Group 4 formats' size; the byte-aligned
// Group 3 formats use the smaller one).
constexpr int32_t FAX_INPUT_BUFFER = 32767;
constexpr int32_t FAX_INPUT_BUFFER_SMALL = 11000;

// Two format blocks with one 16-bit control "COMRESSION" (BTR, NCR).
struct FaxWordControlBlock {
    uint32_t reserved;
    uint16_t compression;  // COMRESSION
    uint16_t reserved2;
};
static_assert(sizeof(FaxWordControlBlock) == 8);

const FaxControlBlock& FAX_control_defaults();
const FaxWordControlBlock& BTR_control_defaults();
const FaxWordControlBlock& NCR_control_defaults();

// ---- reading the header formats ----------------------------------------------------------------------

// What a header says about its page.
struct FaxPage {
    int64_t width = 0, height = 0;
    int32_t bits = 1;
    int32_t layout = FAX_DIB_RUNENDS;
    PXResolution resolution{0, 1, 0, 1, 3};
    int32_t compression = FLTR_COMPRESSION_CCITT_G4;
    // The palette of an indexed page: black and white unless the format gives more entries.
    PXRGBQuad palette[256] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    int32_t palette_entries = 2;
    // The raster bytes one stored byte may stand for at most; 0: coded fax data.
    int64_t raster_per_byte = 0;
};

// Reads exactly n bytes; false (nothing recorded) when the stream holds fewer.
bool FAX_read_exact(IO_context* io, void* bytes, int32_t n);

// The page's description (the caller deletes it), or null with the error recorded: a zero or
// negative size -2061, a size above FAX_MAX_SIZE -3320.
PXDIB* FAX_describe(const FaxPage& p);
// The rows of a page of the compression that are coded in one dimension: every row of modified
// Huffman and one-dimensional Group 3 data, the first of two-dimensional Group 3 data, none of
// Group 4 (or data that is not CCITT).
int64_t FAX_rows_1D(int32_t compression, int64_t height);
// Describes the page, checks that the stream could fill it (-2051; its one-dimensional rows
// through the codec's check), announces it (run-ends or standard rows as its layout says) and
// reports its resolution. 0 or the error.
int32_t FAX_page_begin(IO_context* io, const FaxPage& p, fltr_info_scope* info);

// A reader's header step: parses the header at the stream's position into a page and reports its
// items; the error count.
using fax_parse_fn = int32_t (*)(IO_context* io, KR_memm_tag tag, FaxPage* page, void* header);

// The header read of every header format: the parse under a fresh tag, the page's description, its
// compression; the stream back where it was on failure.
int32_t FAX_header_read(IO_context* io, PXDIB** info, int32_t* compression, fax_parse_fn parse, void* header);
template <class Header>
int32_t FAX_header_read(IO_context* io, PXDIB** info, int32_t* compression, fax_parse_fn parse) {
    Header h;
    return FAX_header_read(io, info, compression, parse, &h);
}

// What a reader's decode step works with: the stream, the call's tag, where the header began, the
// page the header described and its description.
struct FaxRead {
    IO_context* io;
    KR_memm_tag tag;
    int64_t start;
    const FaxPage& page;
    const PXDIB* info;
};
// The decoder's input buffer under the call's tag; null with -1000 recorded.
uint8_t* FAX_buffer(const FaxRead& r, int32_t size);

// The read of every header format: the parse, the page announced (FAX_page_begin), then
// decode(read, header) delivers the rows; the error count, the stream back where it was on failure.
template <class Header, class Decode>
int32_t FAX_read(IO_context* io, fax_parse_fn parse, Decode decode) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    const int64_t start = IO_tell(io);
    Header h;
    FaxPage p;
    if (parse(io, t.tag, &p, &h) != 0) return KR_error_check();
    fltr_info_scope page;
    if (FAX_page_begin(io, p, &page) != 0) return KR_error_check();
    decode(FaxRead{io, t.tag, start, p, page.info}, h);
    return KR_error_check();
}

// Metadata of a header: the group (kind 1 opens, 3 closes) and one item of it, also reported as a
// tag of the same number when a load tag callback is installed (text and byte strings as tag type
// tag_type).
void FAX_metad_group(IO_context* io, const char* owner, uint32_t format, int32_t kind);
void FAX_report(IO_context* io, KR_memm_tag tag, const char* owner, const char* name, int32_t number, int32_t type,
                const void* value, int32_t count, int32_t read_only, int32_t tag_type = 13);
// Reports a header's numeric items from a table of {name, number, type, read-only} rows with their
// values (one unsigned value each).
struct fax_item {
    const char* name;
    int32_t number;
    int32_t type;  // METAD_UINT8, METAD_UINT16 or METAD_UINT32
    int32_t read_only;
};
void FAX_report_numbers(IO_context* io, KR_memm_tag tag, const char* owner, const fax_item* items,
                        const uint32_t* values, int32_t count);

// ---- writing -----------------------------------------------------------------------------------------

// The one layout the writers take: indexed, one channel of 1 bit.
int32_t FAX_write_conversion(const PXDIB* source, void* params, int32_t compression, PXRasterFormatConverter** out);
// The image being saved brought to 1 bit per pixel (run-ends rows or packed rows), or null with
// -2112 recorded; a size the codec cannot take (0 or above FAX_MAX_SIZE) is -3400.
PXDIB* FAX_save_convert(IO_context* io, bool runends, int32_t compression);
// Fax data codes white runs; the rows carry 1 bits for white unless the page's palette says that
// its entry 1 is the darker one.
int32_t FAX_white_is_one(const PXDIB* info);
// Writes all n bytes; false when the stream took fewer.
bool FAX_write_all(IO_context* io, const void* bytes, int64_t n);
// The metadata group of the page being saved, asked for (kind 1 opens, 3 closes).
void FAX_save_group(IO_context* io, const char* owner, uint32_t format, int32_t kind);
// The warning for an application's value of a header field the image decides (dropped).
void FAX_read_only_warning(uint32_t format, const char* name, int32_t number);
// After a decode: one warning for the page when rows' codes ended before its width or ran past
// it, so that a header naming the wrong width does not pass in silence.
void FAX_short_rows_warn(int64_t width);
// The resolution of the image being saved (page attribute 4); false when the save supplies none.
bool FAX_save_resolution(IO_context* io, PXResolution* r);

// ---- filter entries ------------------------------------------------------------------------------------

int32_t G3_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t G32D_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t G4_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t FAX_write(IO_context* io, void* controls, int32_t page, int32_t count, int32_t compression,
                  fltrm_file_state* state);

#define FAX_HEADER_FORMAT_ENTRIES(ID)                                                                          \
    int32_t ID##_detect(IO_context* io, const uint8_t* bytes, int32_t count);                                  \
    int32_t ID##_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page, \
                             fltrm_file_state* state);                                                         \
    int32_t ID##_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state)
FAX_HEADER_FORMAT_ENTRIES(CAL);
FAX_HEADER_FORMAT_ENTRIES(BTR);
FAX_HEADER_FORMAT_ENTRIES(NCR);
FAX_HEADER_FORMAT_ENTRIES(IMT);
FAX_HEADER_FORMAT_ENTRIES(IMR);
FAX_HEADER_FORMAT_ENTRIES(KFX);
FAX_HEADER_FORMAT_ENTRIES(LV);
#undef FAX_HEADER_FORMAT_ENTRIES

int32_t CAL_write(IO_context* io, void* controls, int32_t page, int32_t count, int32_t compression,
                  fltrm_file_state* state);
int32_t BTR_write(IO_context* io, void* controls, int32_t page, int32_t count, int32_t compression,
                  fltrm_file_state* state);
int32_t NCR_write(IO_context* io, void* controls, int32_t page, int32_t count, int32_t compression,
                  fltrm_file_state* state);
int32_t IMT_write(IO_context* io, void* controls, int32_t page, int32_t count, int32_t compression,
                  fltrm_file_state* state);
