// Shared between the JFIF reader's files: metadata item helpers; the IPTC-NAA blocks come from the
// metadata layer (iptc.h).
#pragma once

#include <cstdint>

#include <pxcore/pxdib.h>

#include "io/metad_items.h"
#include "iptc.h"
#include "jfif_calls.h"
#include "jfif_controls.h"
#include "runtime/kr_memm.h"

struct IO_context;

// APP1 XMP: the namespace identifier XMP prescribes for JPEG segments (28 characters, then a zero
// byte) before the packet; a packet that would start at JPG_XMP_START_LIMIT or later is not read.
constexpr char JPG_XMP_IDENTIFIER[] = "http://ns.adobe.com/xap/1.0/";
constexpr int32_t JPG_XMP_IDENTIFIER_LENGTH = 28, JPG_XMP_MIN_SEGMENT = 30, JPG_XMP_START_LIMIT = 285;
// The item of a packet kept whole ("XMP.Parse" off): the XMP metadata format number.
constexpr int32_t JPG_XMP_ITEM_ID = 113;
static_assert(sizeof(JPG_XMP_IDENTIFIER) == JPG_XMP_IDENTIFIER_LENGTH + 1);

// Reports the body of a FlashPix APP2 segment (after "FPXR" and its zero byte): version and
// extension id, then the contents list (extension 1), the stream data (2) or the bytes (other).
// Fields the body does not hold are not reported.
void JPG_FPXR_report(IO_context* io, KR_memm_tag tag, int32_t format, const uint8_t* data, int32_t size);

// The header-only read (JPG_read_header, JPG_read_exif_get, JPG_read_context_delete) is declared in
// the metadata layer's jfif_calls.h: the EXIF-JPEG metadata update reads with it too. What else the
// read kept:
// The main image's description (owned by the context), or null before a frame header.
const PXDIB* JPG_read_info_get(const JpgReadContext* context);
PXResolution JPG_read_resolution_get(const JpgReadContext* context);
// The JFIF or JFXX thumbnail's stream offset (-1 none), kind (0 JFIF RGB rows; JFXX 0x10 JPEG,
// 0x11 one byte a pixel after a 768-byte palette, 0x13 RGB rows) and size from the segment.
int64_t JPG_read_thumbnail_get(const JpgReadContext* context, int32_t* kind, int32_t* width, int32_t* height);
