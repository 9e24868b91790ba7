// Image processing: the rectangle that processing calls take, and the palette services (an
// image's palette and its entries, palette files in six forms).
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pxdib.h>
#include <pxcore/pximage.h>

PX_EXTERN_C_BEGIN

// A rectangle of an image, corners inclusive. Processing calls take NULL for the whole image.
typedef struct YT_RECT {
    int64_t left;
    int64_t top;
    int64_t right;
    int64_t bottom;
} YT_RECT;

// Palette file forms: raw 3-byte blue-green-red (1), raw 4-byte blue-green-red-reserved (2),
// raw 3-byte red-green-blue (3), raw 4-byte red-green-blue-reserved (4), text (5), Halo (6).
#define PX_PALETTE_RAW_BGR 1
#define PX_PALETTE_RAW_BGRX 2
#define PX_PALETTE_RAW_RGB 3
#define PX_PALETTE_RAW_RGBX 4
#define PX_PALETTE_TEXT 5
#define PX_PALETTE_HALO 6

// The image's palette, all entries (4 bytes each). Images of 9 to 16 or 24 bits per pixel have
// none (-3101). The caller's array holds at least the palette's entry count.
PX_API PX_status PX_palette_get(HIORRA image, PXRGBQuad* entries);
PX_API PX_status PX_palette_set(HIORRA image, const PXRGBQuad* entries);
// One entry as three bytes blue, green, red; set clears the entry's reserved byte. An index not
// below the entry count gives -3320.
PX_API PX_status PX_palette_entry_get(HIORRA image, uint8_t* blue_green_red, uint32_t index);
PX_API PX_status PX_palette_entry_set(HIORRA image, const uint8_t* blue_green_red, uint32_t index);
// Loads a palette file into at most 256 entries. raw_order non-zero: a raw file holds blue,
// green, red; 0: red, green, blue. Reports the entries stored and the form found.
PX_API PX_status PX_palette_load(const char* name, PXRGBQuad* entries, int32_t* count, int32_t raw_order,
                                 uint32_t* form);
// Writes count entries (0 to 256) in the given form.
PX_API PX_status PX_palette_save(const char* name, const PXRGBQuad* entries, int32_t count, uint32_t form);

// Geometry. Interpolation methods: 0 none (truncated position), 1 box average, 2 bilinear,
// 3 nearest neighbour, 4 padding (no scaling, background to the right and below), 5 grey scale,
// 6 preserve white, 7 preserve black (5 to 7 for 1-bit images), 8 bicubic, 9 canvas (the old
// image at x = value, y = 0). Background colours are one byte per channel in the image's channel
// order (blue first for RGB unless "DIB.PIX_ACCESS_USE_LEGACY_MODE" is set).
PX_API PX_status PX_IP_resize(HIORRA image, int64_t width, int64_t height, uint32_t method);
PX_API PX_status PX_IP_resize_ex(HIORRA image, int64_t width, int64_t height, uint32_t method, int32_t reserved,
                                 uint32_t value);
PX_API PX_status PX_IP_resize_bkgrnd(HIORRA image, int64_t width, int64_t height, uint32_t method,
                                     const uint8_t* background);
PX_API PX_status PX_IP_resize_bkgrnd_ex(HIORRA image, int64_t width, int64_t height, uint32_t method,
                                        const uint8_t* background, int32_t reserved, uint32_t value);
// The old image at (x, y) on a canvas of the new size filled with the background.
PX_API PX_status PX_IP_resize_canvas(HIORRA image, int64_t width, int64_t height, int64_t x, int64_t y,
                                     const uint8_t* background);
// A new image of the size; the source is unchanged. A vector page gives its rendering.
PX_API PX_status PX_IP_thumbnail_create(HIORRA image, HIORRA* thumbnail, int64_t width, int64_t height,
                                        uint32_t method);
PX_API PX_status PX_IP_thumbnail_create_ex(HIORRA image, HIORRA* thumbnail, int64_t width, int64_t height,
                                           uint32_t method, int32_t reserved, uint32_t value);
// Rotation by any angle in degrees; mode 0 keeps the size, otherwise the image grows to the
// rotated bounds.
PX_API PX_status PX_IP_rotate_any_angle(HIORRA image, double angle, uint32_t mode);
PX_API PX_status PX_IP_rotate_any_angle_bkgrnd(HIORRA image, double angle, uint32_t mode, const uint8_t* background);
PX_API PX_status PX_IP_rotate_any_angle_ex(HIORRA image, double angle, uint32_t mode, const uint8_t* background,
                                           int32_t method);
// Direction 0 mirrors left-right, any other value top-bottom.
PX_API PX_status PX_IP_flip(HIORRA image, uint32_t direction);
// Keeps the rectangle (corners inclusive, cut to the image).
PX_API PX_status PX_IP_crop(HIORRA image, const YT_RECT* rect);
// Converts the image to grey (one grey channel).
PX_API PX_status PX_IP_convert_to_gray(HIORRA image);
// Promotes the image: type 1 4-bit palette, 2 8-bit palette, 3 RGB, any other CMYK (8 bits per
// channel); alpha and extra channels are kept.
PX_API PX_status PX_IP_color_promote(HIORRA image, int32_t type);
// Exchanges red and blue; a palette image changes only its palette.
PX_API PX_status PX_IP_swap_red_blue(HIORRA image);
// Reduces the image to black (0) and white (1): a pixel is white when its value reaches the
// threshold; mode 0 luminance, 1 the mean of red, green and blue, 2 their weighted mean.
PX_API PX_status PX_IP_color_reduce_to_bitonal(HIORRA image, int32_t mode, uint32_t threshold, uint32_t red_weight,
                                               uint32_t green_weight, uint32_t blue_weight);
// Colour reduction to a palette image. Octree: the palette is built from the image's colours
// (colours 8 to 256; at most 16 gives 4 bits per pixel, else 8), mapped with error diffusion; a
// caller palette of 8 to 256 three-byte entries (blue, green, red) is the result's palette instead,
// and every colour the octree keeps must be one of its entries (-600). direct_lookup 0 with at most
// 16 colours refines each pixel's choice by probing brighter and darker neighbours.
PX_API PX_status PX_IP_color_reduce_octree(HIORRA image, uint32_t direct_lookup, uint32_t colors,
                                           uint32_t palette_count, const uint8_t* palette);
// Error diffusion to 1 bit (white where the value reaches the threshold) or to 4 bits onto 16
// palette entries (NULL: the default 16-colour palette).
PX_API PX_status PX_IP_color_reduce_diffuse(HIORRA image, uint32_t bits, uint32_t threshold, const PXRGBQuad* palette);
// Ordered dither to 1 bit (16 x 16 matrix) or to 4 bits (8 x 8) onto 16 entries (NULL: default).
PX_API PX_status PX_IP_color_reduce_bayer(HIORRA image, uint32_t bits, const PXRGBQuad* palette);
// A clustered-dot halftone screen to 1 bit; the argument has no effect.
PX_API PX_status PX_IP_color_reduce_halftone(HIORRA image, uint32_t reserved);
// Median cut over 15-bit colour cells (colours 16 to 256); box_mapping non-zero maps every cell to
// its own box, otherwise to the nearest box colour.
PX_API PX_status PX_IP_color_reduce_median_cut(HIORRA image, uint32_t box_mapping, uint32_t colors);
// The most frequent 15-bit colour cells (colours 16 to 256); the first argument has no effect.
PX_API PX_status PX_IP_color_reduce_popularity(HIORRA image, uint32_t reserved, uint32_t colors);

// Blending the source into the target in place, pixel (x, y) with pixel (x, y), over the
// rectangle (NULL: all) and the source's extent. Percentage (held to 0..100) of the channels the
// flags choose: target = source p/100 + target (1 - p/100).
PX_API PX_status PX_IP_blend_percent(HIORRA target, HIORRA source, double percent, int32_t flags, const YT_RECT* rect);
// Percentages (entries held to 0..100) per level: RGB targets take 256-entry tables per channel,
// indexed by the mean of the target pixel; grey and palette targets one table of 2^bits entries,
// indexed by the target sample. A NULL table leaves its channel.
PX_API PX_status PX_IP_blend_with_LUT(HIORRA target, HIORRA source, const uint8_t* table0, const uint8_t* table1,
                                      const uint8_t* table2, const YT_RECT* rect);
// A new page (the caller deletes it) holding the alpha of image against reference (NULL: black):
// precision non-zero gives the mean relative difference on 0..255 in an 8-bit grey-palette image,
// 0 a 1-bit image, 1 where every channel differs by at least half of the larger value.
PX_API PX_status PX_IP_alpha_create(HIORRA image, HIORRA reference, uint32_t precision, HIORRA* alpha);

// One pixel converted in place to another representation, as a one-pixel image would be: to a
// colour space with channel count and depths (palette destinations through the octree against
// the destination palette), or to the representation of an image. reserved must not be NULL.
PX_API PX_status PX_IP_pixel_format_convert(PXPixel* pixel, int32_t source_colorspace, void* reserved,
                                            const PXRGBQuad* source_palette, int32_t destination_colorspace,
                                            int64_t destination_channels, const int64_t* destination_depths,
                                            const PXRGBQuad* destination_palette);
PX_API PX_status PX_IP_pixel_format_convert_to_image_format(PXPixel* pixel, int32_t source_colorspace, void* reserved,
                                                            const PXRGBQuad* source_palette, HIORRA image);

// Type 1 a quarter turn clockwise, 2 a half turn, 3 three quarters; other types change nothing.
PX_API PX_status PX_IP_rotate_multiple_90(HIORRA image, uint32_t type);
// As above; a non-zero option exchanges the horizontal and vertical resolution after a quarter
// or three-quarter turn.
PX_API PX_status PX_IP_rotate_multiple_90_opt(HIORRA image, uint32_t type, int32_t swap_resolution);
// The size of the image turned by angle degrees (mode 0: its own size).
PX_API PX_status PX_IP_rotate_compute_size(HIORRA image, double angle, uint32_t mode, int64_t* width, int64_t* height);
// Statistics of an area (rect NULL: the whole image) of the channels the selector's flags pick:
// type 1 minimum, 2 maximum, 3 mean (truncated), 4 the value at the area's centre. buffer is a
// PXPixel (PX_pixel_create), set up by the call with one value per channel of the working form.
PX_API PX_status PX_IP_area_info_get(HIORRA image, const YT_RECT* rect, void* buffer, uint32_t selector, uint32_t type);

// Tone. mode 1 changes the pixels; any other mode changes only the palette (an image without one
// is refused with -3101). flags choose the channels (0: the image's colour channels).
// Contrast g and brightness b: x becomes x g + mid (1 - g) + b, clamped (g 1, b 0: unchanged).
PX_API PX_status PX_IP_contrast_adjust(HIORRA image, const YT_RECT* rect, double contrast, double brightness,
                                       int32_t mode);
PX_API PX_status PX_IP_contrast_adjust_ex(HIORRA image, const YT_RECT* rect, double contrast, double brightness,
                                          int32_t mode, uint32_t flags);
// Each sample x becomes max - x.
PX_API PX_status PX_IP_contrast_invert(HIORRA image, const YT_RECT* rect, int32_t mode, uint32_t flags);
// Each sample x becomes (x / max)^power x max.
PX_API PX_status PX_IP_contrast_gamma(HIORRA image, const YT_RECT* rect, double power, int32_t mode, uint32_t flags);
// The range of the whole image's samples spread over the channel's range.
PX_API PX_status PX_IP_contrast_stretch(HIORRA image, const YT_RECT* rect, int32_t mode, uint32_t flags);
// Histogram equalisation over the whole image's samples (8- and 16-bit samples).
PX_API PX_status PX_IP_contrast_equalize(HIORRA image, const YT_RECT* rect, int32_t mode, uint32_t flags);
// Pixels whose selected samples add up to more than threshold x their count are inverted.
PX_API PX_status PX_FX_solarize(HIORRA image, uint32_t threshold);
// 8-bit samples of channels 0, 1, 2 through 256-entry tables (null: channel unchanged); a palette
// image maps its palette.
PX_API PX_status PX_IP_transform_with_LUT(HIORRA image, const YT_RECT* rect, const uint8_t* red, const uint8_t* green,
                                          const uint8_t* blue, uint32_t flags);
// One table per channel of 2^bits entries (bytes for 8-bit samples, 16-bit words for 9 to 16);
// sizes gives each table's entries, count the number of tables.
PX_API PX_status PX_IP_transform_with_LUT_ex(HIORRA image, const YT_RECT* rect, const void* const* tables,
                                             const uint32_t* sizes, int32_t count, uint32_t flags);

// Pixel arithmetic: codes 1 add, 2 subtract, 3 multiply, 4 divide, 5 and, 6 or, 7 exclusive or,
// 8 add less half the maximum, 9 not source, 10 copy; results held to the channel's range. The
// source is converted to the target's form first.
PX_API PX_status PX_IP_arithmetic(HIORRA target, HIORRA source, int32_t code);
// The source rectangle (NULL: all of it) at (0, 0); under the target's active region only there.
PX_API PX_status PX_IP_arithmetic_rect(HIORRA target, HIORRA source, const YT_RECT* rect, int32_t code);
// The source rectangle at (x, y); a source with an active region is merged through its mask placed
// at (x, y), else a target with one through its own.
PX_API PX_status PX_IP_merge(HIORRA target, HIORRA source, const YT_RECT* rect, int64_t x, int64_t y, int32_t code);

// Neighbourhood filters over a rectangle (NULL: the whole image; under an active region, the
// region alone where noted). Windows reach past the image's edges by mirroring.
// Sharpening, levels 1 (gentle) to 7; other levels change nothing. Under an active region.
PX_API PX_status PX_IP_sharpen(HIORRA image, const YT_RECT* rect, int32_t level);
// The mean of a box: size 0 1 x 1, 1 3 x 3, 2 5 x 5, 3 7 x 7, any other 9 x 9.
PX_API PX_status PX_IP_smooth(HIORRA image, const YT_RECT* rect, int32_t size);
// Gaussian blur of the radius (sigma); a kernel (2 round(3 radius) + 1 taps) larger than the image
// gives -3320, a negative radius -401.
PX_API PX_status PX_IP_gaussian_blur(HIORRA image, const YT_RECT* rect, double radius);
// Unsharp masking: differences from the Gaussian blur of the radius scaled by amount percent, those
// within the threshold left alone; flags choose the channels. Leaves the error stack as it is.
PX_API PX_status PX_IP_unsharp_mask(HIORRA image, const YT_RECT* rect, double radius, int64_t amount, int64_t threshold,
                                    uint32_t flags);
// Type 1 Prewitt, 2 Roberts, 3 Sobel gradient magnitudes; 4 Laplacian, 5 horizontal and 6 vertical
// edges, 7 and 8 diagonal edges, 9 Laplacian of Gaussian; other types change nothing.
PX_API PX_status PX_IP_edge_map(HIORRA image, const YT_RECT* rect, int32_t type);
// Convolution with a width x height matrix (row by row, cut to the image) times the normaliser.
// form 0 limits results to the range, 1 takes magnitudes, 2 wraps negatives, 3 centres on the
// middle of the range; add_source adds the source sample.
PX_API PX_status PX_IP_convolve_matrix(HIORRA image, const YT_RECT* rect, const int64_t* matrix, int64_t width,
                                       int64_t height, double normaliser, uint32_t flags, int32_t form,
                                       int32_t add_source);
// Rank filters of a width x height neighbourhood: the median (the upper middle of an even count),
// the minimum and the maximum.
PX_API PX_status PX_IP_median(HIORRA image, const YT_RECT* rect, int64_t width, int64_t height);
PX_API PX_status PX_IP_minimum(HIORRA image, const YT_RECT* rect, int64_t width, int64_t height);
PX_API PX_status PX_IP_maximum(HIORRA image, const YT_RECT* rect, int64_t width, int64_t height);
// The 3 x 3 median; on 1-bit pages every rank filter is this 3 x 3 majority.
PX_API PX_status PX_IP_despeckle(HIORRA image, const YT_RECT* rect);
// The skew angle in degrees of a 1-bit page (0 when the page does not tell it), and the page
// turned upright by it when the angle's magnitude is above threshold and below 89 degrees.
PX_API PX_status PX_IP_deskew_angle_find(HIORRA image, double* angle);
PX_API PX_status PX_IP_deskew_auto(HIORRA image, double threshold, uint32_t rotate_mode);
// Tilt of one grey channel of 8, 16 or 32 bits over an area (NULL: the whole image): the plane
// a x' + b y' + c fitted about the area's centre, the fitted plane taken off (its level c too
// when subtract_constant is not 0), a plane of slopes a and b added.
PX_API PX_status PX_IP_find_tilt(HIORRA image, const YT_RECT* area, double* a, double* b, double* c);
PX_API PX_status PX_IP_remove_tilt(HIORRA image, const YT_RECT* area, int32_t subtract_constant);
PX_API PX_status PX_IP_add_tilt(HIORRA image, const YT_RECT* area, double a, double b);
// Edge detection of an 8-bit grey image into 255 on edges and 0 elsewhere, types 1 to 3 (other
// types change nothing).
PX_API PX_status PX_IP_edge_detection(HIORRA image, const YT_RECT* rect, int32_t type);
// Geometric despeckle of an 8-bit grey image: iterations rounds of one-level steps towards the
// neighbours, flattening isolated specks and keeping edges.
PX_API PX_status PX_IP_geom_despeckle(HIORRA image, const YT_RECT* rect, int64_t iterations);
// Local contrast enhancement of an 8-bit grey image over odd windows: each pixel moved from its
// window's mean by scale (0 .. 1) times the image's mean over the window's standard deviation,
// the deviation held to at least minimum_deviation (above 0).
PX_API PX_status PX_IP_enhance_local(HIORRA image, const YT_RECT* area, int64_t window_width, int64_t window_height,
                                     double scale, double minimum_deviation);
// Pseudocolour of an 8-bit grey image, turned Indexed: palette entries 0 .. min(count, threshold
// - 1) take the low colour, threshold .. 255 the high colour (colours are blue, green, red); or a
// palette of red i, green bands i and blue gradients in bands. The hue in degrees of one colour.
PX_API PX_status PX_IP_pseudocolor_limits(HIORRA image, const uint8_t* low, const uint8_t* high, uint8_t count,
                                          uint8_t threshold);
PX_API PX_status PX_IP_pseudocolor_small_grads(HIORRA image, int32_t bands);
PX_API PX_status PX_IP_RGB_to_hue(const uint8_t* colour, double* hue);
// Channels of images named by legacy colour-space constants (0 RGB ... 10 grey ...): the first
// channels of up to four images combined into a new image (then converted, _ex), an image
// converted, an image separated into grey images of its colour channels (outputs may be NULL).
PX_API PX_status PX_IP_color_combine(HIORRA* result, HIORRA first, HIORRA second, HIORRA third, HIORRA fourth,
                                     int32_t colorspace);
PX_API PX_status PX_IP_color_combine_ex(HIORRA* result, HIORRA first, HIORRA second, HIORRA third, HIORRA fourth,
                                        int32_t colorspace, int32_t converted);
PX_API PX_status PX_IP_color_convert(HIORRA image, int32_t colorspace);
PX_API PX_status PX_IP_color_separate(HIORRA image, HIORRA* first, HIORRA* second, HIORRA* third, HIORRA* fourth,
                                      int32_t colorspace);
// Erosion and dilation of grey, palette and 1-bit images with a size x size matrix: a grey sample
// becomes the minimum of (neighbour - cell) or the maximum of (neighbour + cell) over the non-zero
// cells; a 1-bit pixel the AND or OR of its neighbours. Opening is erosion then dilation, closing
// dilation then erosion.
PX_API PX_status PX_IP_erode(HIORRA image, const YT_RECT* rect, const int64_t* matrix, int64_t size);
PX_API PX_status PX_IP_dilate(HIORRA image, const YT_RECT* rect, const int64_t* matrix, int64_t size);
PX_API PX_status PX_IP_open(HIORRA image, const YT_RECT* rect, const int64_t* matrix, int64_t size);
PX_API PX_status PX_IP_close(HIORRA image, const YT_RECT* rect, const int64_t* matrix, int64_t size);
// A frame width pixels wide in one colour (one byte per channel, blue first for RGB unless
// "DIB.PIX_ACCESS_USE_LEGACY_MODE" is set): mode 1 around the image, which grows by 2 width on each
// axis; any other mode over its outer pixels (at most half the image).
PX_API PX_status PX_IP_draw_frame(HIORRA image, int64_t width, int32_t mode, const uint8_t* colour);
// A larger image with a soft shadow band (2 min(width, image width / 4, image height / 4) pixels)
// fading from the background to the shadow pixel, the image moved distance pixels away from the
// light at angle degrees. Both pixels (PX_pixel_create) match the image's channels and bits.
PX_API PX_status PX_IP_drop_shadow(HIORRA image, int64_t shadow_width, int64_t distance, double angle,
                                   const PXPixel* shadow, const PXPixel* background);
// The number of distinct colours (alpha aside) in the rectangle; a palette image counts indices.
PX_API PX_status PX_IP_color_count_get(HIORRA image, const YT_RECT* rect, int64_t* count);

// Histogram of a rectangle (NULL: the whole image; under an active region, the region alone) into
// count bins (2 to 65535), every step-th row from the top: selector 16 (or 0) counts the mean of
// red, green and blue (a grey image's sample), other selectors their channel flags (1 red, 2 green,
// 4 blue, ...). Samples are masked to the bins' power of two; bins are added to.
PX_API PX_status PX_IP_histo_tabulate(HIORRA image, uint32_t* bins, uint32_t count, const YT_RECT* rect, uint32_t step,
                                      uint32_t selector);
// Clears count bins (at most 256).
PX_API PX_status PX_IP_histo_clear(uint32_t* bins, uint32_t count);
// Areas found from a seed pixel: the bounding box's left and top in the image and a new 1-bit
// mask page of the box's size (1 inside the area), which the caller deletes.
typedef struct PXIPAreaResult {
    int64_t left;
    int64_t top;
    HIORRA mask;
} PXIPAreaResult;
// A pixel test gets the storage bits per sample (1 for 1-bit pages, whose pixel is one byte 0 or
// 1), the channel count, the caller's data and the pixel's samples; 0 takes the pixel into the
// area. A per-pixel function gets the same and may change the samples.
typedef int32_t (*PXIPPixelTest)(int64_t bits, int64_t channels, void* data, const uint8_t* pixel);
typedef void (*PXIPPixelFunction)(int64_t bits, int64_t channels, void* data, uint8_t* pixel);
// Calls function for every pixel, row by row (within the image's active region, if any).
PX_API PX_status PX_IP_process_area(HIORRA image, void* data, PXIPPixelFunction function, const YT_RECT* rect);
// The seed with every pixel that passes test and joins it through row or column neighbours that
// pass (the seed itself is not tested).
PX_API PX_status PX_IP_detect_area(HIORRA image, int64_t x, int64_t y, void* data, PXIPPixelTest test,
                                   const YT_RECT* rect, PXIPAreaResult* out);
// As above, the test: every sample within tolerance (a fraction of the sample range) of the seed's.
PX_API PX_status PX_IP_detect_area_with_threshold(HIORRA image, int64_t x, int64_t y, double tolerance,
                                                  const YT_RECT* rect, PXIPAreaResult* out);
// As above on RGB and CMYK images, the test: red at least (green + blue) x factor.
PX_API PX_status PX_IP_detect_redeye_area(HIORRA image, int64_t x, int64_t y, double factor, const YT_RECT* rect,
                                          PXIPAreaResult* out);
// Lowers the red of the pixels that pass the red-eye test, by strength.
PX_API PX_status PX_IP_remove_redeye(HIORRA image, double factor, double strength, const YT_RECT* rect);

// Effects. Those with a rectangle work on it (NULL: the whole image) and under the image's region;
// the others cover the whole image, or the bounds of its region. Random draws are seeded with the
// time of the call and never touch a process-wide generator.
// Box smoothing: type 1 3 x 3, type 2 5 x 5, any other type changes nothing.
PX_API PX_status PX_FX_blur(HIORRA image, const YT_RECT* rect, int32_t type);
// Noise on the channels the mask selects (0: RGB): type 0 uniform, others Gaussian of the deviation;
// about one sample in density gets it.
PX_API PX_status PX_FX_noise(HIORRA image, const YT_RECT* rect, uint16_t type, double strength, int32_t density,
                             double deviation, uint16_t channel_mask);
// Darkens pixels beyond radius from (x, y), reaching intensity (8-bit units) at radius + width.
PX_API PX_status PX_FX_spotlight(HIORRA image, const YT_RECT* rect, int64_t x, int64_t y, int64_t radius,
                                 int32_t intensity, int64_t width);
// levels (at least 2) values per selected channel.
PX_API PX_status PX_FX_posterize(HIORRA image, const YT_RECT* rect, uint16_t levels, uint16_t channel_mask);
// Adds the watermark (placed at the image's corner) around middle grey: sample + mark - max / 2.
PX_API PX_status PX_FX_watermark(HIORRA image, const YT_RECT* rect, HIORRA watermark);
// As the watermark, with the texture tiled over the rectangle from its corner.
PX_API PX_status PX_FX_texture(HIORRA image, const YT_RECT* rect, HIORRA texture);
// Pixels whose hue lies within hue +- range degrees (and whose intensity reaches blend_value) take
// the background image's pixel; smoothing softens the edge of the range.
PX_API PX_status PX_FX_chroma_key(HIORRA image, const YT_RECT* rect, HIORRA background, double hue, double range,
                                  int32_t smoothing, int32_t blend_value);
// Directions 1 to 8; any other direction turns the rectangle middle grey.
PX_API PX_status PX_FX_emboss(HIORRA image, const YT_RECT* rect, double depth, int32_t direction);
// A blur trailing length / 2 pixels to one side along direction 1 to 8 (others change nothing).
PX_API PX_status PX_FX_motion(HIORRA image, const YT_RECT* rect, int32_t length, int32_t direction);
PX_API PX_status PX_FX_stitch(HIORRA image, const YT_RECT* rect, int32_t direction, double depth);
// Blocks of block_size (2 to 50) turned: type 1 a quarter turn, 2 a half turn, 3 transposed, 4 at
// random; other values are refused with -401.
PX_API PX_status PX_FX_twist(HIORRA image, const YT_RECT* rect, int32_t type, int32_t block_size);
// Pixels swapped at random inside overlapping blocks (at most the image's shorter side).
PX_API PX_status PX_FX_diffuse(HIORRA image, const YT_RECT* rect, int32_t block_size);
// Cells of the mean (mode 0), minimum (1), maximum (2) or centre (3) colour: filled (shape 0) or a
// disc of radius on the background colour (shape 1; one byte per channel). Other shapes and cells
// of 0 are refused with -401.
PX_API PX_status PX_FX_pixelate(HIORRA image, const YT_RECT* rect, int64_t cell_width, int64_t cell_height,
                                int32_t mode, int32_t shape, uint16_t radius, const uint8_t* background);
// Four copies shifted by about offset / 2 laid over each other at a quarter each.
PX_API PX_status PX_FX_fragment(HIORRA image, int32_t offset);
// Every sample the most frequent value of its channel in a size x size window.
PX_API PX_status PX_FX_oilify(HIORRA image, int32_t size);
// Pixels displaced by Gaussian offsets of the spreads, smoothed by smoothness / 16.
PX_API PX_status PX_FX_spatter(HIORRA image, int64_t spread_x, int64_t spread_y, int64_t smoothness);
// Lights: the first channel_count channels multiplied by 1 + amplitude x a wave of frequency
// (cycles per pixel), phase (radians) and decay (per pixel), along angle (degrees) or about the
// centre {x, y}; the free kinds take one period of the wave from profile.
PX_API PX_status PX_FX_directional_light(HIORRA image, float angle, int64_t channel_count, const float* amplitudes,
                                         float frequency, float phase, float decay);
PX_API PX_status PX_FX_radial_light(HIORRA image, const int64_t* centre, int64_t channel_count, const float* amplitudes,
                                    float frequency, float phase, float decay);
PX_API PX_status PX_FX_free_directional_light(HIORRA image, float angle, int64_t profile_count, const float* profile,
                                              int64_t channel_count, const float* amplitudes, float frequency,
                                              float phase, float decay);
PX_API PX_status PX_FX_free_radial_light(HIORRA image, const int64_t* centre, int64_t profile_count,
                                         const float* profile, int64_t channel_count, const float* amplitudes,
                                         float frequency, float phase, float decay);
// An old photograph: saturation and contrast scaled (1 keeps them), grain of noise, scratches
// (about scratch_density of them, of scratch_strength) and a tint per channel.
PX_API PX_status PX_FX_aging(HIORRA image, float saturation, float noise, float contrast, float scratch_strength,
                             int64_t scratch_density, const float* tint, int64_t tint_count);

// Image encryption: scrambles the samples of the rectangle (NULL: the whole image) with a key text,
// and restores them with the same key; the image stays a valid image of the same form in between.
// This is a reversible scramble, NOT protection: anyone who knows the scheme can undo it without
// the key. A NULL or empty key, or one whose bytes (as signed values) average 0 or less, is refused
// with -401; integer is accepted and changes nothing. The key is never recorded.
PX_API PX_status PX_IP_encrypt(HIORRA image, const YT_RECT* rect, int32_t integer, const char* key);
PX_API PX_status PX_IP_decrypt(HIORRA image, const YT_RECT* rect, int32_t integer, const char* key);
// Round dots of dot_radius (below 2: no change) in the colour of the pixel under their centre, on a
// copy of the image or on the background colour (a pixel of the image's form, or NULL): mode 0 flat
// dots with a soft rim of soft_width, mode 1 cones where the higher one wins, other modes soft
// cones. The same arguments give the same picture.
PX_API PX_status PX_FX_pointillist(HIORRA image, int64_t dot_radius, int64_t mode, int64_t soft_width,
                                   const PXPixel* background);
// A lens flare from the light at (light_x, light_y) through the centre of an RGB image (others are
// refused with -3210): type 1, 2, 3 or any other value (0) chooses the lens; negative brightness and
// halo intensity count as 0, values that are not finite are refused with -401. Only lightens; the
// same arguments give the same picture.
PX_API PX_status PX_FX_lens_flare(HIORRA image, int64_t light_x, int64_t light_y, double brightness,
                                  double halo_intensity, int32_t type);
// Mosaic tiles: grout lines drawn into the rectangle (NULL: the whole image), grout and tiles tinted,
// then a relief. Any record may be NULL for its defaults (shown after each field).
typedef struct PXIPMosaicTile {
    float opacity;    // 0.2
    PXPixel* colour;  // NULL: black; a pixel of the image's form
} PXIPMosaicTile;
typedef struct PXIPMosaicLayout {
    int32_t type;       // 0 a grid, 1 rays and rings of one-degree steps, 2 rays and polygon rings
    int64_t spacing_x;  // 32: columns of the grid; for rays the angle, in hundredths of a radian
    int64_t spacing_y;  // 32: rows of the grid; for rings their spacing
    int64_t centre_x;   // 100: centre of rays and rings, from the rectangle's corner
    int64_t centre_y;   // 100
} PXIPMosaicLayout;
typedef struct PXIPMosaicGrout {
    int64_t vertical_width;    // 0: vertical lines (grid) or rays
    int64_t horizontal_width;  // 0: horizontal lines (grid) or rings
    int64_t jitter;            // 0: random waviness of the lines
    float opacity;             // 0.3
    PXPixel* colour;           // NULL: black
} PXIPMosaicGrout;
typedef struct PXIPMosaicRelief {
    int32_t on;         // 1
    int32_t direction;  // 8: light from 1 to 8 (others: none)
    float threshold;    // 0.0: pixels darker than this fraction of white stay flat
    int32_t thin;       // 0: 1 for a one-pixel relief
    float strength;     // 1.0
} PXIPMosaicRelief;
PX_API PX_status PX_FX_mosaic_tiles(HIORRA image, const PXIPMosaicTile* tile, const PXIPMosaicLayout* layout,
                                    const PXIPMosaicGrout* grout, const PXIPMosaicRelief* relief, const YT_RECT* rect);

// Distortions. Each maps the pixels of the rectangle (NULL: the whole image) around a centre
// through a radius-to-displacement table, in place; interpolate != 0 samples bilinearly (refused
// with -3210 on palette images that are not grey), and points mapped beyond the image take the
// background pixel (PX_pixel_create, matching the image's channels and bits) or, without one, the
// nearest pixel. Amounts that are not finite are refused with -401, and so are positions beyond
// 2^31 in magnitude.
typedef struct PXIPPoint {
    int64_t x;
    int64_t y;
} PXIPPoint;
// Pulls pixels within radius towards the centre (strength > 0) or pushes them out (< 0).
PX_API PX_status PX_FX_pinch(HIORRA image, PXIPPoint centre, int64_t radius, float strength, int32_t interpolate,
                             const PXPixel* background, const YT_RECT* rect);
// Rings about the centre: amplitude (in 100 pixels), frequency in cycles per pixel (times the
// radius), phase in radians and damping per radius.
PX_API PX_status PX_FX_radial_wave(HIORRA image, PXIPPoint centre, float amplitude, float frequency, float phase,
                                   float damping, int32_t interpolate, const PXPixel* background, const YT_RECT* rect);
// Waves along lines at angle radians.
PX_API PX_status PX_FX_directional_wave(HIORRA image, float angle, float amplitude, float frequency, float phase,
                                        float damping, int32_t interpolate, const PXPixel* background,
                                        const YT_RECT* rect);
// A cylinder about the row (horizontal != 0) or column at position, depth pixels deep (negative
// depths hollow), radius pixels from the axis.
PX_API PX_status PX_FX_cylinder(HIORRA image, int64_t position, int64_t radius, int64_t depth, int32_t horizontal,
                                int32_t interpolate, const PXPixel* background, const YT_RECT* rect);
// A sphere of radius about the centre, depth pixels deep (negative depths hollow).
PX_API PX_status PX_FX_sphere(HIORRA image, PXIPPoint centre, int64_t radius, int64_t depth, int32_t interpolate,
                              const PXPixel* background, const YT_RECT* rect);
// An elliptic paraboloid of the two semi-axes; curvature 0 changes nothing.
PX_API PX_status PX_FX_parabola(HIORRA image, PXIPPoint centre, float curvature, int64_t semi_axis_x,
                                int64_t semi_axis_y, int32_t interpolate, const PXPixel* background,
                                const YT_RECT* rect);
// The image mapped into the quadrilateral whose corners p1, p2, p3, p4 are where its top-left,
// top-right, bottom-left and bottom-right corners land (inverse bilinear, nearest pixel). Points
// outside take the background, or without one keep the image's pixel. Run-ends images are refused
// with -3210.
PX_API PX_status PX_FX_perspective(HIORRA image, PXIPPoint p1, PXIPPoint p2, PXIPPoint p3, PXIPPoint p4,
                                   const PXPixel* background, const YT_RECT* rect);
// Row (rows != 0) or column i shifted by values[i] times its length, for the first count lines.
// Vacated pixels: mode 0 the line's own, 1 the background (0 without one), 2 the edge pixel (values
// held to -1 .. 1), 3 wrapped around; other modes as 2. blend != 0 shifts by fractions of a pixel.
PX_API PX_status PX_FX_shear(HIORRA image, const float* values, int64_t count, int32_t mode, int32_t blend,
                             int32_t rows, const PXPixel* background);
// Ripples: pixels displaced by two periodic profiles (free-hand, in a frame turned by angle
// degrees), by the gradient of a texture image's first channel (a bump map), or by one of six
// ready-made kinds: 0 tiles (the same jittered tiles on every call), 1 diamonds, 2 pyramids,
// 3 rings (textures of size_x x size_y, at least 1), 4 and 5 sawtooth profiles along the axes and
// at 45 degrees; flag inverts. Other types change nothing. smoothing softens the offsets.
PX_API PX_status PX_FX_ripple_freehand(HIORRA image, float amplitude, const float* profile_x, int64_t count_x,
                                       const float* profile_y, int64_t count_y, int64_t period_x, int64_t phase_x,
                                       int64_t period_y, int64_t phase_y, float smoothing, float angle);
PX_API PX_status PX_FX_ripple_texture(HIORRA image, HIORRA texture, float strength, float scale, int64_t offset_x,
                                      int64_t offset_y, float smoothing, int32_t invert);
PX_API PX_status PX_FX_ripple(HIORRA image, float strength, int64_t size_x, int64_t size_y, int32_t type,
                              float smoothing, int32_t flag);

PX_EXTERN_C_END
