// What the QuickTime and AFX readers and their descriptors share: the atom types, the AFX
// header layout, and the filters' entries. Neither decodes anything: both find the JPEG data and
// hand the stream, positioned there, to the JFIF filter.
#pragma once

#include <cstdint>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/io_context.h"

class PXDIB;

// ---- QuickTime movies --------------------------------------------------------------------------------

constexpr int64_t QT_ATOM_HEADER = 8;
// The top-level atom types a movie may start with; only "PICT" and "mdat" are looked into.
constexpr const char* QT_KNOWN_ATOMS[] = {"pnot", "PICT", "mdat", "moov", "free", "skip", "wide"};
// A file type atom whose major brand is QuickTime's opens a movie as well.
constexpr const char QT_FILE_TYPE[] = "ftyp";
constexpr const char QT_BRAND[] = "qt  ";
// How far into an atom's data the JPEG start is looked for.
constexpr int64_t QT_SEARCH_BYTES = 65536;

// The stream offset of the first FF D8 FF in the first "PICT" atom, else in the first "mdat"
// atom; 0 when there is none.
int64_t QT_frame_search(IO_context* io);

int32_t QT_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t QT_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                       fltrm_file_state* state);
int32_t QT_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t QT_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);

// ---- AFX images --------------------------------------------------------------------------------------

// A 1024-byte header stored XOR 0x01, then the JPEG stream.
constexpr int64_t AFX_HEADER_SIZE = 1024;
constexpr uint8_t AFX_XOR = 0x01;
// The header's reported fields: offset, size and tag (3000 up); the last four bytes are not.
struct AfxField {
    int32_t offset, size;
};
constexpr AfxField AFX_FIELDS[] = {{0, 8},  {8, 1},  {9, 1},  {10, 1},   {11, 1},  {12, 4},  {16, 4},
                                   {20, 2}, {22, 2}, {24, 2}, {26, 256}, {282, 4}, {286, 4}, {290, 730}};
constexpr int32_t AFX_TAG_FIRST = 3000;
constexpr int64_t AFX_FIELDS_SIZE = 1020;

int32_t AFX_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t AFX_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t AFX_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t AFX_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
