// The XMP writer: the item tree of the XMP reader (xmp_reader.h), fetched one item at a time from
// the context's metadata item-add callback after the caller has consumed the "XMP" group start,
// becomes an XMP packet. One layout: attributes in apostrophes, one rdf:Description per namespace
// group with its rdf:about, arrays as rdf:Bag, rdf:Alt and rdf:Seq, structs (also as array items)
// as rdf:parseType='Resource'. Names are checked before they are written and every value is
// escaped, so the packet is well-formed XML whatever the items hold.
#pragma once

#include <pxcore/pxdefs.h>

#include <cstdint>

struct IO_context;

// Writes items up to the "XMP" group end (or until none comes). On success the result is the sum
// of the item fetches' results (0 when all succeeded); with buffer given it receives the packet
// (NUL-terminated; free it with ORr_PX_XMP_write_delete_buffer) and length, when given, its
// length without the NUL. On failure the error is recorded (level 0) and returned, and *buffer is
// left as it was. reserved is not used.
int64_t ORr_PX_XMP_write(IO_context* io, KR_memm_tag tag, int32_t reserved, char** buffer, uint32_t* length);
void ORr_PX_XMP_write_delete_buffer(char* buffer);
