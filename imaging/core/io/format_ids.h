// Format numbers of the format list, named once in io/builtin_codecs.def: `FMT_PNG` is 33 and so
// on, the formats of the extension components (`FMT_GIF`) included. Codecs, components, their tests
// and fuzz targets use these names, never the bare numbers.
#pragma once

#include <cstdint>

enum px_format_id : uint32_t {
#define PX_CODEC(id, number, ...) FMT_##id = number,
#define PX_COMPONENT(id, number, ...) FMT_##id = number,
#include "io/builtin_codecs.def"
#undef PX_CODEC
#undef PX_COMPONENT
};
