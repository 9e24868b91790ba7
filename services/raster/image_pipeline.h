#pragma once
// The page conversion: load one page through the imaging library, normalise it for the
// destination, turn it upright, make its pixels square and write PNG, JPEG or TIFF through the
// library or a one-page PDF through cairo; and the steps the scale and tile routes share.

#include <pxcore/pxcore.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "framework/logger.h"
#include "framework/request_handler_result.h"
#include "pdf_output.h"

namespace pixelpress {

// Destination format words: the library's format identifier in the low 16 bits, its
// compression code in the high 16.
inline constexpr std::uint32_t format_word_jpeg = 21;
inline constexpr std::uint32_t format_word_png = 33;
inline constexpr std::uint32_t format_word_tiff = 0x80028;  // TIFF with LZW
inline constexpr std::uint32_t format_word_pdf = 0xE0038;   // drawn through cairo, never by the library

// The library's colour-space words and flags the conversion steps test pages against.
inline constexpr std::int32_t cs_rgb = PX_COLORSPACE_RGB;
inline constexpr std::int32_t cs_grey = PX_COLORSPACE_GY;
inline constexpr std::int32_t cs_indexed = PX_COLORSPACE_INDEXED;
inline constexpr std::int32_t cs_alpha = PX_COLORSPACE_ALPHA;
inline constexpr std::int32_t cs_premultiplied = PX_COLORSPACE_PALPHA;
inline constexpr std::int32_t cs_extra = PX_COLORSPACE_EXTRA;
// The library's resolution unit for inches.
inline constexpr std::int32_t unit_inch = 3;
// The unpacked pixel format of PX_DIB_raster_get: one byte a pixel for a 1-bit page.
inline constexpr std::int32_t pixel_format_unpacked = 2;

// The most pixels (width times height) a page may have for the service to decode it: the
// configuration's "maxImagePixels". One page of that size holds 300 MB as 8-bit RGB, 800 MB as
// 16-bit RGB with alpha.
inline constexpr std::int64_t default_max_image_pixels = 100'000'000;
// Set once at start-up, before any request runs; read by every request.
void set_max_image_pixels(std::int64_t pixels);
std::int64_t max_image_pixels();

// The most bytes a page may take once decoded: the configuration's "maxImageBytes". The pixel
// bound alone lets a 100-megapixel page of 16-bit RGB with alpha take 800 MB, and a PDF page
// about 1 GB with cairo's surface beside it.
inline constexpr std::int64_t default_max_image_bytes = std::int64_t{1} << 30;
// Set once at start-up, before any request runs; read by every request.
void set_max_image_bytes(std::int64_t bytes);
std::int64_t max_image_bytes();

// cairo's image surface of a page painted into a PDF: four bytes a pixel.
inline constexpr std::int64_t pdf_surface_bytes_per_pixel = 4;

// 0 when page `page` (from 1) of the file is within max_image_pixels() and its raster, with
// `extra_bytes_per_pixel` more for each pixel (a surface held beside the page), within
// max_image_bytes(); otherwise the library's size error (-401, the page's width and height) is
// recorded on the calling thread's stack and 1 returned, before anything of the page's size is
// made. A page the library cannot describe passes: its load answers for it.
std::int32_t check_page_size(const std::string& path, std::int32_t page, std::int64_t extra_bytes_per_pixel = 0);

// "png", "jpeg", "tiff", "pdf" exactly; 0 for anything else.
std::uint32_t format_id_from_name(const std::string* name);

// The page's resolution in dots per inch; 72 on both axes when it is unknown or not positive.
// Throws imaging_error when the library cannot read it.
void image_resolution_dpi(HIORRA image, double& x_dpi, double& y_dpi);

// Turns the page upright from its stored orientation (2 to 8) and marks it 1. 0 or the library's
// failure value.
std::int32_t apply_orientation(HIORRA image);

// Moves a PNG or TIFF destination's alpha channel into a one-channel image of its own (left null
// when there is none or for other formats); the page keeps its colour channels. 0 or a failure.
std::int32_t split_alpha_channel(HIORRA image, std::uint32_t format_word, HIORRA& alpha);
// Puts the alpha image back after the colour channels, at the page's depth; the alpha image
// stays the caller's.
std::int32_t restore_alpha_channel(HIORRA image, HIORRA alpha);

// Copies the page into a new cairo surface (ARGB32 for premultiplied alpha or an opacity below
// 1, else RGB24), samples scaled by the opacity. Throws imaging_error or server_error
// "colorSpaceNotYetSupportedForWatermarks".
std::unique_ptr<cairo_raster_surface> image_to_surface(HIORRA image, double opacity);
// Writes the surface's pixels back into the page (same size and colour space).
void surface_to_image(HIORRA image, const cairo_raster_surface& surface);

// 0 on success. PNG, JPEG and TIFF through the library, replacing the file; PDF through cairo.
std::int32_t save_page(HIORRA image, const std::string& path, std::uint32_t format_word);
std::int32_t save_pdf_page(HIORRA image, const std::string& path);

// The whole conversion of one page (counted from 0) to the destination; the reply in `result`.
void convert_image_page(qvx_service::request_handler_result& result, const std::string& source,
                        const std::string& destination, const std::string& format_name, int page_number, bool append,
                        qvx_service::logger::task_logger& task, const std::optional<std::string>& watermarks);

// Owns one image handle and deletes it when it leaves scope.
class page_image {
public:
    page_image() = default;
    explicit page_image(HIORRA handle) : handle_(handle) {}
    page_image(const page_image&) = delete;
    page_image& operator=(const page_image&) = delete;
    ~page_image() { reset(); }

    HIORRA get() const { return handle_; }
    HIORRA* out() { return &handle_; }
    // Deletes the image now; the library's result (0 on success, also for no image).
    std::int32_t reset() {
        HIORRA handle = handle_;
        handle_ = nullptr;
        return handle ? PX_image_delete(handle) : 0;
    }

private:
    HIORRA handle_ = nullptr;
};

}  // namespace pixelpress
