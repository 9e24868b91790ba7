// Neighbourhood filters of standard and run-ends DIBs: the sliding row window every filter runs in
// (PXIPFilterOptions), the kernel record, and the operations built on them: matrix convolution
// and sharpening, box smoothing, Gaussian blur and unsharp masking, rank filters, edge maps,
// erosion and dilation. The frame, drop shadow and colour count (ip_decorate.cpp,
// ip_color_count.cpp) are declared here too, with the entries of all of them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ip_frame.h"
#include "ip_rect.h"
#include "ip_row_accessor.h"

class PXDIB;
class PXPixel;

// A kernel: width x height int64 cells row by row and the factor applied to every cell.
struct PXIPKernel {
    int64_t width = 0;
    int64_t height = 0;
    double normaliser = 1.0;
    std::vector<int64_t> matrix;  // height rows of width cells; empty for a header-only kernel

    PXIPKernel() = default;
    // A zero matrix of the size cut to the DIB (cells = false: the header only).
    PXIPKernel(int64_t width, int64_t height, double normaliser, const PXDIB* dib, bool cells = true);
    // The central width x height block of a caller's matrix of source_width x source_height cells,
    // the size first cut to the DIB (only the kept cells are read, so a huge matrix costs nothing).
    static PXIPKernel from_matrix(const int64_t* cells, int64_t source_width, int64_t source_height, double normaliser,
                                  const PXDIB* dib);
    int64_t& at(int64_t row, int64_t column) { return matrix[static_cast<std::size_t>(row * width + column)]; }
    int64_t at(int64_t row, int64_t column) const { return matrix[static_cast<std::size_t>(row * width + column)]; }
};

// A side of a window held to an image dimension: floor(d / 2) * 2 + 1 when the dimension is
// smaller than the side.
int64_t ORb_IP_kernel_side_cut(int64_t side, int64_t dimension);

// The sliding window of working rows around the output row. Buffer pixel p of a window row is
// image column p - floor(kernel width / 2); the margins mirror without repeating the edge pixel.
// Rows above the image take row 2 top - r, rows below it row height - 2. Every row of the DIB is
// read once: a row the window already holds is copied from it.
class PXIPFilterOptions : public PXIPRect, public PXIPCSOptions {
public:
    PXIPFilterOptions(PXDIB* dib, PXIPKernel* kernel, int32_t colorspace, const std::vector<int64_t>* channels,
                      const PXIPArea& area);
    virtual ~PXIPFilterOptions();

    virtual void prepare();
    virtual void advance(int64_t y);
    virtual void apply(int64_t y) = 0;
    // Every row of the rectangle; the status callback after each (a 0 answer puts the rectangle's
    // rows back and raises -2113). Returns the DIB.
    virtual PXDIB* run();

    int64_t margin_samples = 0;  // floor(kernel width / 2) x working channel count
    uint8_t* output = nullptr;   // the current output row (pixel left of row y)
    int64_t is_signed = 0;
    PXIPKernel* kernel = nullptr;
    std::vector<uint8_t*> window;  // kernel height rows
    int64_t row_buffer_size = 0;

    int64_t half_width() const { return kernel->width / 2; }
    int64_t half_height() const { return kernel->height / 2; }
    int64_t rect_width() const { return PXIPRect::width; }
    int64_t dib_width() const { return PXIPCSOptions::width; }
    // Window row i at image column 0 (margins before and after).
    template <class T>
    const T* row_at(int64_t i) const {
        return reinterpret_cast<const T*>(window[static_cast<std::size_t>(i)] + half_width() * working_pixel_size);
    }
    // The working channel is one of the listed channels.
    bool listed(int64_t channel) const { return listed_[static_cast<std::size_t>(channel)]; }
    bool all_listed() const { return std::find(listed_.begin(), listed_.end(), false) == listed_.end(); }

private:
    std::vector<std::vector<uint8_t>> buffers_;
    std::vector<int64_t> held_;  // the image row each window row holds
    std::vector<bool> listed_;
    int64_t source_row(int64_t r) const;
    void load(std::size_t slot, int64_t r);
};

// Calls f with a value of the working sample type: uint8_t, int16_t / uint16_t (by the DIB's signed
// flag), uint32_t.
template <class F>
void ORb_IP_with_sample(int64_t sample_size, int64_t is_signed, F&& f) {
    switch (sample_size) {
        case 1: f(uint8_t{}); break;
        case 2:
            if (is_signed)
                f(int16_t{});
            else
                f(uint16_t{});
            break;
        default: f(uint32_t{}); break;
    }
}

// The window loops, on pointers that never overlap (so they compile to vector code):
// acc[j] += weight x source[j] for j < count.
template <class A, class T>
void ORb_IP_weighted_add(A* __restrict acc, const T* __restrict source, A weight, int64_t count) {
    for (int64_t j = 0; j < count; ++j) acc[j] += weight * static_cast<A>(source[j]);
}
// acc[j] = min (or max) of acc[j] and source[j].
template <bool Minimum, class T>
void ORb_IP_extreme_into(T* __restrict acc, const T* __restrict source, int64_t count) {
    for (int64_t j = 0; j < count; ++j) {
        if constexpr (Minimum)
            acc[j] = source[j] < acc[j] ? source[j] : acc[j];
        else
            acc[j] = source[j] > acc[j] ? source[j] : acc[j];
    }
}

// The Gaussian passes over 8-bit samples in vector code (ip_filter_vector.cpp): acc[j] = sum of
// weights[i] x rows[i][j]; sums[j] = sum of weights[t] x acc[j + t step].
void ORb_IP_gauss_vertical8(const uint8_t* const* rows, const int32_t* weights, int64_t taps, int64_t count,
                            int32_t* acc);
void ORb_IP_gauss_horizontal32(const int32_t* acc, const int32_t* weights, int64_t taps, int64_t step, int64_t count,
                               int32_t* sums);
// out[j] = sums[j] / 1000000 toward zero, limited to 0 .. 255.
void ORb_IP_gauss_divide8(const int32_t* sums, int64_t count, uint8_t* out);

// Matrix convolution: output forms 0 to 3, the source added when add_source is set.
PXDIB* ORb_IP_convolve_matrix_std(PXDIB* dib, const int64_t* matrix, int64_t width, int64_t height, double normaliser,
                                  int32_t form, int32_t add_source, int32_t colorspace,
                                  const std::vector<int64_t>* channels, const PXIPArea& area);
// The convolution of a kernel already cut to the DIB.
PXDIB* ORb_IP_convolve_kernel_std(PXDIB* dib, PXIPKernel& kernel, int32_t form, int32_t add_source, int32_t colorspace,
                                  const std::vector<int64_t>* channels, const PXIPArea& area);
// Levels 1 to 7; any other level changes nothing (null).
PXDIB* ORb_IP_sharpen_std(PXDIB* dib, int32_t level, int32_t colorspace, const std::vector<int64_t>* channels,
                          const PXIPArea& area);
PXDIB* ORb_IP_smooth_std(PXDIB* dib, int32_t size_code, int32_t colorspace, const std::vector<int64_t>* channels,
                         const PXIPArea& area);
PXDIB* ORb_IP_gaussian_blur_std(PXDIB* dib, double radius, int32_t colorspace, const std::vector<int64_t>* channels,
                                const PXIPArea& area);
PXDIB* ORb_IP_unsharp_mask_std(PXDIB* dib, double radius, int64_t amount, int64_t threshold, int32_t colorspace,
                               const std::vector<int64_t>* channels, const PXIPArea& area);
// The Gaussian weights of a radius (2 n + 1 of them, n = floor(3 radius + 0.5), total 1000).
std::vector<int64_t> ORb_IP_gauss_weights(double radius);
// Rank type 1 minimum, 2 maximum, any other the median (the upper middle value of an even count).
PXDIB* ORb_IP_rank_filter_std(PXDIB* dib, int64_t width, int64_t height, int32_t rank, int32_t colorspace,
                              const std::vector<int64_t>* channels, const PXIPArea& area);
// The 3 x 3 majority filter of a run-ends DIB over the inclusive rectangle (an empty, one-row or
// one-column rectangle becomes the whole DIB and is written back); a neighbour row beyond the
// rectangle is the row itself, column -1 is 1 and the column beyond the right edge repeats the
// edge. Returns the new DIB; -401 for a DIB under 2 rows.
PXDIB* ORb_IP_despeckle_runends(PXDIB* source, YT_RECT* rect);
// Types 1 Prewitt, 2 Roberts, 3 Sobel, 4 to 9 fixed kernels; other types change nothing.
PXDIB* ORb_IP_edge_map_std(PXDIB* dib, int32_t type, int32_t colorspace, const std::vector<int64_t>* channels,
                           const PXIPArea& area);
// The kernels of edge map types 4 to 9 for a DIB (cut to it), with their normaliser x / sum.
PXIPKernel ORb_IP_edge_kernel(int32_t type, const PXDIB* dib, double factor);
// Grey-level morphology of standard DIBs and binary morphology of run-ends DIBs with a size x size
// structuring matrix (cells of 0 are not part of the element).
PXDIB* ORb_IP_erode_std(PXDIB* dib, const int64_t* matrix, int64_t size, int32_t colorspace,
                        const std::vector<int64_t>* channels, const PXIPArea& area);
PXDIB* ORb_IP_dilate_std(PXDIB* dib, const int64_t* matrix, int64_t size, int32_t colorspace,
                         const std::vector<int64_t>* channels, const PXIPArea& area);

// A frame of width k in one colour (a pixel in the DIB's sample layout): mode 1 on a new DIB
// enlarged by k on every side, any other mode over the DIB's outer pixels.
PXDIB* ORb_IP_draw_frame_std(PXDIB* dib, int64_t k, int32_t mode, const uint8_t* colour);
// A new DIB with a soft shadow band fading from the background to the shadow colour and the image
// placed in it away from the light; the DIB itself when the shadow width is 0 or less.
PXDIB* ORb_IP_drop_shadow_std(PXDIB* dib, int64_t shadow_width, int64_t distance, double angle, const PXPixel* shadow,
                              const PXPixel* background);

// The distinct colours of a set of keys (fixed-size byte strings); its memory grows with the keys
// found.
class PXIPColorSet {
public:
    explicit PXIPColorSet(int64_t key_size);
    // True when the key was new.
    bool insert(const uint8_t* key);
    int64_t count() const { return count_; }

private:
    int64_t count_ = 0;
    int64_t key_size_;
    std::vector<uint8_t> keys_;
    std::vector<int64_t> slots_;  // index + 1 of a key, 0 free
    uint64_t hash(const uint8_t* key) const;
    void grow();
};
// The distinct colours (colour channels only) of the rectangle.
int64_t ORb_IP_color_count_get_std(PXDIB* dib, int32_t colorspace, const std::vector<int64_t>* channels,
                                   const PXIPArea& area);

// The arguments of the entries, carried to the implementations in PXIPCall::args.
struct PXIPFilterArgs {
    int32_t code = 0;  // level, size code, edge type, rank type, output form or frame mode
    int32_t add_source = 0;
    double value = 0;  // radius, normaliser or angle
    int64_t width = 0;
    int64_t height = 0;
    int64_t amount = 0;
    int64_t threshold = 0;
    const int64_t* matrix = nullptr;
    const uint8_t* colour = nullptr;
    const PXPixel* shadow = nullptr;
    const PXPixel* background = nullptr;
    int64_t* count = nullptr;
};

// The entries: the caller's rectangle (NULL: the whole image), the operation's arguments; each
// returns the thread's error count.
int32_t iPX_IP_sharpen(HIORRA image, const YT_RECT* rect, int32_t level);
int32_t iPX_IP_smooth(HIORRA image, const YT_RECT* rect, int32_t size_code);
int32_t iPX_IP_gaussian_blur(HIORRA image, const YT_RECT* rect, double radius);
int32_t iPX_IP_unsharp_mask(HIORRA image, const YT_RECT* rect, double radius, int64_t amount, int64_t threshold,
                            uint32_t flags);
int32_t iPX_IP_edge_map(HIORRA image, const YT_RECT* rect, int32_t type);
int32_t iPX_IP_convolve_matrix(HIORRA image, const YT_RECT* rect, const int64_t* matrix, int64_t width, int64_t height,
                               double normaliser, uint32_t flags, int32_t form, int32_t add_source);
// Rank 0 median, 1 minimum, 2 maximum.
int32_t iPX_IP_rank_filter(const char* operation, HIORRA image, const YT_RECT* rect, int64_t width, int64_t height,
                           int32_t rank);
int32_t iPX_IP_despeckle(HIORRA image, const YT_RECT* rect);
int32_t iPX_IP_erode(HIORRA image, const YT_RECT* rect, const int64_t* matrix, int64_t size);
int32_t iPX_IP_dilate(HIORRA image, const YT_RECT* rect, const int64_t* matrix, int64_t size);
int32_t iPX_IP_draw_frame(HIORRA image, int64_t width, int32_t mode, const uint8_t* colour);
int32_t iPX_IP_drop_shadow(HIORRA image, int64_t shadow_width, int64_t distance, double angle, const PXPixel* shadow,
                           const PXPixel* background);
int32_t iPX_IP_color_count_get(HIORRA image, const YT_RECT* rect, int64_t* count);

// The implementations of the operation table's rows.
PXDIB* ORb_IP_sharpen_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_smooth_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_gaussian_blur_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_unsharp_mask_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_edge_map_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_convolve_matrix_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_rank_filter_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_despeckle_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_erode_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_dilate_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_draw_frame_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_drop_shadow_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_color_count_get_row(const PXIPOperation& op, PXIPWork& work);
void ORb_IP_gaussian_check(const PXIPCall& call);
void ORb_IP_frame_check(const PXIPCall& call);
void ORb_IP_drop_shadow_check(const PXIPCall& call);
void ORb_IP_kernel_check(const PXIPCall& call);
