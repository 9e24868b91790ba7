// IPTC-NAA dataset blocks, both ways: reported as metadata items from memory, built from the
// writer's items. The JFIF reader's APP13, the TIFF tag 33723 and Photoshop resource 1028 hold them.
#pragma once

#include <cstdint>

#include "io/metad_items.h"
#include "runtime/kr_memm.h"

struct IO_context;

// The items IPTC datasets are reported as carry the owner "JFIF", where they were first read; the
// JFIF reader reports its own items through the same call.
constexpr int32_t JPG_ITEM_U8 = METAD_UINT8, JPG_ITEM_U16 = METAD_UINT16, JPG_ITEM_U32 = METAD_UINT32,
                  JPG_ITEM_TEXT = METAD_ASCII, JPG_ITEM_BYTES = METAD_UNDEFINED, JPG_ITEM_I8 = METAD_INT8;

// Kinds: 1 group begin, 2 value, 3 group end.
void JPG_item(IO_context* io, const char* name, int32_t id, int32_t kind, const void* value = nullptr, int32_t type = 0,
              int32_t count = 0);

// Reports an IPTC-NAA dataset block held in memory as a group "IPTC" (7168) with one
// "IPTC_RECORD" group per record. Damaged datasets are dropped with a warning; the walk goes on
// only while the data holds a whole dataset. Returns the bytes consumed.
uint64_t IPTC_metad_report(IO_context* io, const uint8_t* data, uint64_t size);

// Builds an IPTC-NAA block from the writer's metadata items (through the item-add callback): the
// datasets of the "IPTC" (7168) group, one "IPTC_RECORD" group per record, each value item a
// dataset (id = dataset number; counts held to the dataset's maximum, numbers big-endian, lengths
// above 32767 in the extended form). With block null the datasets are written to the stream at
// offset (or at the current position for a negative offset); otherwise *block receives a new block
// under tag and *size its length (none when no dataset was given). inside: the caller has taken
// the group's begin already. more receives whether the callback still had items. The error count,
// -4880 for an item that does not belong in the block.
int32_t IPTC_block_create(IO_context* io, KR_memm_tag tag, const char* owner, int64_t offset, uint8_t** block,
                          uint64_t* size, int32_t* more, int32_t inside);
