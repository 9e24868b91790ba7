// The row accessor of processing: rows of one DIB handed out in a working colour model and depth
// and written back, with the channels the working form lacks carried through unchanged.
//
// Without conversion (the working model and depth are the DIB's own) a standard DIB's row is
// handed out in place and written through the pointer; run-ends rows are handed out unpacked, one
// byte 0 or 1 per pixel. With conversion every span is read from the DIB, converted into the one
// working row buffer, and converted back on put; run-ends rows pass through their unpacked form in
// both directions (read: the byte is a 1-bit sample of the DIB's model; write: the working colour
// is converted to the DIB's model at 1 bit).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/px_colorspace.h"

class PXDIB;
class PXPalette;
class PXIPFormConverter;

class PXIPCSOptions {
public:
    // colorspace: the working model (low byte) with flag bits; channels: the working channels to
    // process (NULL: all of the model; a longer list is cut to the working model's channel count); depth: working bits
    // per sample, 0 for the DIB's storage bits (raised to 16 below 9 when converting). An invalid working colour space
    // raises -401. A null DIB makes an empty accessor.
    PXIPCSOptions(PXDIB* dib, int32_t colorspace, const std::vector<int64_t>* channels, int64_t depth);
    ~PXIPCSOptions();
    PXIPCSOptions(const PXIPCSOptions&) = delete;
    PXIPCSOptions& operator=(const PXIPCSOptions&) = delete;

    // count pixels of row y from column x in working form (valid until the next call); NULL
    // without DIB. Spans outside the DIB raise -401.
    uint8_t* row_get(int64_t y, int64_t x, int64_t count);
    // Writes count working pixels back; carried channels come from the latest row_get.
    void row_put(int64_t y, int64_t x, int64_t count, const void* buffer);
    // row_put of the accessor's own row buffer.
    void row_flush(int64_t y, int64_t x, int64_t count);
    // Copies the span row_get returns into destination (count x working pixel size bytes).
    void row_copy(int64_t y, int64_t x, int64_t count, void* destination);
    // The working colour space, or the DIB's own without conversion; NULL without DIB.
    const PXColorSpace* working_color_space() const;
    // Releases converters and buffers (the destructor does it too).
    void free();

    bool converts() const { return converter_in_ != nullptr; }

    PXDIB* dib = nullptr;
    int64_t width = 0;
    int64_t height = 0;
    int64_t dib_pixel_size = 0;
    int64_t working_pixel_size = 0;
    int64_t working_sample_size = 0;
    int64_t first_carried = 0;
    int64_t last_carried = 0;
    bool carry = false;
    // Grey with more than 16 bits per sample.
    bool deep_grey = false;
    std::vector<int64_t> working_depths;
    std::vector<int64_t> channels;
    // 2^depth - 1 per working channel, 4294967295 for 32-bit channels.
    std::vector<int64_t> max_values;
    int64_t working_channel_count = 0;

private:
    std::unique_ptr<PXColorSpace> working_cs_;
    std::unique_ptr<PXIPFormConverter> converter_in_;
    std::unique_ptr<PXIPFormConverter> converter_out_;
    std::unique_ptr<PXPalette> working_palette_;
    std::vector<uint8_t> row_buffer_;
    std::vector<uint8_t> unpacked_row_;
    std::vector<uint8_t> raw_input_;
    std::vector<uint8_t> raw_output_;

    int64_t span(int64_t y, int64_t x, int64_t count) const;
    void carried_copy(int64_t count);
};

// Flat forms.
uint8_t* PXIPCSOptions_row_get(PXIPCSOptions* accessor, int64_t y, int64_t x, int64_t count);
void PXIPCSOptions_row_put(PXIPCSOptions* accessor, int64_t y, int64_t x, int64_t count, const void* buffer);
void PXIPCSOptions_row_flush(PXIPCSOptions* accessor, int64_t y, int64_t x, int64_t count);
void PXIPCSOptions_row_copy(PXIPCSOptions* accessor, int64_t y, int64_t x, int64_t count, void* destination);
const PXColorSpace* PXIPCSOptions_colorspace_get(const PXIPCSOptions* accessor);
void PXIPCSOptions_free(PXIPCSOptions* accessor);
