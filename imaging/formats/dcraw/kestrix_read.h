// The engine-based camera RAW reader: files the library's own decoder does not know (DCRAW, format
// 104) and headerless files of unknown size (HLDCRAW, 114) are decoded by the imaging engine's
// camera RAW opcode through the request bridge, as 48-bit RGB, with the metadata the library reads
// itself from the file's TIFF structure or CIFF heap.
#pragma once

#include <cstdint>

#include "imaging/engine/kestrix_bridge.h"
#include "io/io_context.h"

class PXDIB;

constexpr const char* KESTRIX_READ_SOURCE = "DCRawKestrixRead";
constexpr int32_t KESTRIX_RAW_OPCODE = 55010;
constexpr int32_t KESTRIX_RAW_PARAMETERS = 188;
// The opcode's parameters: what the reader sets and reads.
constexpr int32_t KESTRIX_PREVIEW_REQUEST = 68, KESTRIX_OPTIONS = 77, KESTRIX_STREAM_LENGTH = 160,
                  KESTRIX_PREVIEW_KIND = 168, KESTRIX_PREVIEW_SIZE = 172, KESTRIX_PREVIEW_DATA = 176,
                  KESTRIX_FILE_KIND = 184;

// A descriptor of the camera RAW opcode for the stream, made under tag (freed with it): 0, or the
// error recorded (-1005 when the library holding the dispatcher or the module cannot be had).
int32_t DCRawKestrix_descriptor_make(KxmRequestDescriptor** out, IO_context* io, KR_memm_tag tag);
// 1 when the engine takes the stream as a file of the format's kind (1 for 104, 2 for 114).
int32_t DCRawKestrix_engine_detect(IO_context* io, int32_t format);
// The detection of DCRAW and HLDCRAW: 0 for a file the DNG filter takes, else the engine's answer.
int32_t DCRawKestrix_detect(IO_context* io, const uint8_t* bytes, int32_t length, int32_t format);
// start: stream position of the file's TIFF structure for its metadata, or -1 (found by the file's
// first bytes). The error count.
int32_t DCRawKestrix_header_read(IO_context* io, PXDIB** info, const void* controls, int32_t format, int64_t start);
int32_t DCRawKestrix_read(IO_context* io, const void* controls, int32_t format, int64_t start);
int32_t DCRawKestrix_thumbnail_read(IO_context* io, int32_t format);
int32_t DCRawKestrix_metadata_read(IO_context* io, int64_t start);
int32_t DCRawKestrix_exif_read(IO_context* io, int64_t offset);
// The results routine of the thumbnail read: the opcode's preview copied into library memory.
int32_t DCRawKestrix_preview_copy(const void* block_parameters, void* descriptor_parameters);
// The preview bytes decoded into the load: JPEG through the JFIF filter, PGM or PPM through PBM.
int32_t DCRawKestrix_preview_decode(IO_context* io, const void* data, uint32_t size, uint32_t kind);

// For tests and fuzzing: a routine that edits every descriptor this thread makes, after it is
// filled (the dispatcher tests' scripted module reads what it does from the parameters). Null
// removes it.
using KestrixDescriptorHook = void (*)(KxmRequestDescriptor* descriptor, void* user);
void DCRawKestrix_descriptor_hook_set(KestrixDescriptorHook hook, void* user);
