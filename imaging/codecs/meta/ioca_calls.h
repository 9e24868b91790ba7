// The IOCA family's entry that the TIFF reader calls for strips of compression 32777, and the one
// call of the outside ABIC decoder that both readers make. The TIFF family reaches the IOCA reader
// only through this weak reference (the IOCA family is the one that links the TIFF family, for
// TIFF files wrapped in AFP documents), so a library built without the IOCA family links and
// refuses such strips. The IOCA family's files include this header, so the compiler checks the
// declaration against its definition.
#pragma once

#include <cstdint>

#include "io/fltrm.h"
#include "io/io_context.h"
#include "runtime/kr_memm.h"
#include "runtime/px_optional.h"

class PXDIB;

// The read entry of the IOCA and MO:DCA filters: the image segment (or structured fields) at the
// stream's position, page and tile from 1, controls an IOCA control block or null. The error count.
int32_t IOCA_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state) PX_OPTIONAL;

// The function path of the outside ABIC decoder, requested on behalf of the core.
constexpr const char* IOCA_ABIC_FUNCTION = "ABIC.Proc_ABIC_Comp";

// The ABIC decoder's call: the stream at the coded data; the kind (8 ABIC, 10 concatenated ABIC);
// the caller's memory tag; the page description (the caller has created the page); the coded data's
// length in bytes (0: unknown, up to the stream's end); two reserved arguments, 0; the white-as-one
// flag of the CCITT decoders (1: the rows delivered carry white as 1 bits, as the page's palette
// wants them). It delivers the rows itself and returns the thread's error count.
using IOCA_abic_fn = int32_t (*)(IO_context* io, int32_t kind, KR_memm_tag tag, PXDIB* dib, int64_t data_length,
                                 int32_t reserved1, int32_t reserved2, int32_t white_is_one);
constexpr int32_t IOCA_ABIC_KIND = 8;
constexpr int32_t IOCA_ABIC_KIND_CONCATENATED = 10;
