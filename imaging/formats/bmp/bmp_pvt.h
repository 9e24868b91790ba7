// The entries of the BMP, ICO/CUR and CLP filters. What they share with the AVI and WMF filters
// (the control block, the bitmap header, the pixel decoders and the row writers) is the bitmap
// layer's (imaging/codecs/dib/dib_bitmap.h).
#pragma once

#include <cstdint>
#include <vector>

#include <pxcore/pxdib.h>

#include "dib_bitmap.h"
#include "io/fltr_scopes.h"
#include "io/fltrm.h"
#include "io/format_converter.h"
#include "io/format_ids.h"
#include "io/io_block.h"
#include "io/io_context.h"
#include "model/platform_dib.h"

class PXDIB;

// ---- filter entry points -----------------------------------------------------------------------------

int32_t BMP_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
int32_t BMP_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t BMP_page_count(IO_context* io, void* controls, uint32_t* pages, fltrm_file_state** state);
int32_t BMP_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t BMP_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);

int32_t ICO_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
int32_t CUR_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
int32_t CLP_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);

// ---- small helpers shared by the filters -------------------------------------------------------------------

// The write functions of the three filters for query 13 (none while the writer is absent).
using BmpGenericFn = void (*)();
BmpGenericFn BMP_write_slot();
BmpGenericFn ICO_write_slot(uint32_t format);
BmpGenericFn CLP_write_slot();
