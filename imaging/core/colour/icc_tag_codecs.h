// The tag-type codecs of ICC profiles and the table that binds tag signatures to them.
#pragma once

#include <cstdint>

#include "icc_profile.h"

using icc_tag_decoder = int32_t (*)(const uint8_t* bytes, uint32_t size, icc_sig tag, KR_memm_tag memory, void** out);
// With a null output only the byte count (type header included) is produced; capacity bounds what
// may be written at output.
using icc_tag_encoder = int32_t (*)(icc_sig tag, const void* record, uint8_t* output, uint32_t capacity,
                                    uint32_t* size);
using icc_tag_deleter = int32_t (*)(icc_sig tag, KR_memm_tag memory, void* record);

struct icc_tag_codec {
    icc_sig tag;
    icc_tag_decoder decode;
    icc_tag_encoder encode;
    icc_tag_deleter release;
};

// The codec row of a tag signature, or null when the tag has none.
const icc_tag_codec* icc_tag_codec_find(icc_sig tag);
