// Test filters of the load and save tests: binary PBM, PGM and PPM ("P4", "P5", "P6") read and
// written against the filter protocol, with several images in one stream as pages (which can be
// deleted, swapped and inserted); and a tiled
// variant that serves the same files as a grid of tiles under a tile format's id.
#pragma once

#include <cstdint>

#include "fltrm.h"

namespace pnm_test {

constexpr uint32_t kFormat = 3101;
// The tile format the tiled variant stands in for (its STITCH_TILES control decides whether a
// page is one tile or a grid of kTileWidth x kTileHeight tiles).
constexpr uint32_t kTiledFormat = 40;
constexpr int64_t kTileWidth = 16;
constexpr int64_t kTileHeight = 12;

// A raw reader under the RAW filter's id: 8-bit grey samples, geometry from its controls
// COMPRESSION, WIDTH, HEIGHT, BITS_PER_PIXEL and FILL_ORDER (only 8 bits per pixel is read).
constexpr uint32_t kRawFormat = 58;
int32_t raw_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);

int32_t info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
int32_t tiled_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);

// Pages of a file can be deleted and swapped, and a page saved as page p of a file that has one
// goes in before it. While enabled, the page count hands out a file state (released through the
// filter); file_states_live counts those not yet released.
void file_states_enable(bool on);
int file_states_live();

// Registers the filter for the life of the object.
class registration {
public:
    explicit registration(fltrm_info_fn fn, uint32_t format);
    ~registration();
    registration(const registration&) = delete;
    registration& operator=(const registration&) = delete;

private:
    uint32_t format_;
};

}  // namespace pnm_test
