// A small driver for the scaling stages in tests: it runs prepare, the scale record, the buffer,
// the rows of one tile and its mask through the format manager's calls, as a draw does, and
// writes buffers as BMP files so ImageMagick (or a person) can look at what a stage made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dspl_format.h"
#include "dspl_types.h"

namespace dspl_stage_test {

struct options {
    int64_t width = 0, height = 0;      // destination size
    PXDsplRect image_rect{0, 0, 0, 0};  // empty: the whole image
    PXDsplRect tile{0, 0, 0, 0};        // empty: the whole destination
    uint32_t dithering = 4;             // keep the image's depth
    int32_t antialias = 0;
    int32_t antialias_value1 = 50;
    int64_t budget = -1;
    bool mask = false;
    uint8_t key[3] = {0, 0, 0};  // blue, green, red
    win::HDC dc = nullptr;       // the device prepare asks about (null: the screen)
    PX_status_callback callback = nullptr;
    void* callback_data = nullptr;
};

// Everything a run made; released at the end of its scope.
struct run {
    HIORRA image = nullptr;
    PXDsplGroup group{};
    PXDsplStageState state{};
    PXDsplScaleRecord scale{};
    PXDsplBuffer* buffer = nullptr;
    PXDsplBuffer* mask = nullptr;
    int64_t prepared = 0, arranged = 0, created = 0, rendered = 0, masked = 0;
    PXDsplRect tile{0, 0, 0, 0};
    run() = default;
    run(const run&) = delete;
    run& operator=(const run&) = delete;
    ~run();
};

// Runs the stage of the image; check the results in `r`.
void stage_run(HIORRA image, const options& o, run& r);

// The run's buffer painted through the device output into a stand-in window the size of the
// tile, whose client area is saved as PNG.
bool paint_png(run& r, const std::string& path);

// A 1-bit mask buffer of that size, palette black and white.
PXDsplBuffer* mask_buffer_create(int64_t width, int64_t rows);

// The buffer as a BMP file (its rows, depth and palette as they are).
bool bmp_write(const PXDsplBuffer* buffer, const std::string& path);

// The red, green, blue bytes of an image file ImageMagick reads, rows from the top; `operations`
// go between the input and the output ("-sample 20x10!").
std::vector<uint8_t> magick_rgb(const std::string& file, const std::string& operations = "");

// Point samples of an image file of sw x sh pixels at w x h, as the stages take them: destination
// row i from the bottom takes source row floor(i x sh / h) from the bottom, column x source column
// floor(x x sw / w). From ImageMagick's -sample at integer ratios, else from its decoded pixels.
std::vector<uint8_t> sampled(const std::string& file, int64_t sw, int64_t sh, int64_t w, int64_t h,
                             const std::string& crop = "");

// The buffer's pixels as red, green, blue bytes, rows from the top (through its palette).
std::vector<uint8_t> buffer_rgb(const PXDsplBuffer* buffer);

std::string scratch(const std::string& name);

// A packed device-independent bitmap (header, colour table, rows) given a file header, as
// ImageMagick reads it: red, green, blue bytes from the top; empty when it cannot be read.
std::vector<uint8_t> packed_dib_rgb(const std::vector<uint8_t>& dib);
// The image as its packed-bitmap export, through packed_dib_rgb.
std::vector<uint8_t> exported_rgb(HIORRA image);

// The largest difference of two byte strings of one size; 256 when the sizes differ.
int worst_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace dspl_stage_test
