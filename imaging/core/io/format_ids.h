// Format numbers of the built-in list, named once in io/builtin_codecs.def: `FMT_PNG` is 33 and so
// on. Codecs, their tests and fuzz targets use these names, never the bare numbers.
#pragma once

#include <cstdint>

enum px_format_id : uint32_t {
#define PX_CODEC(id, number, ...) FMT_##id = number,
#include "io/builtin_codecs.def"
#undef PX_CODEC
};
